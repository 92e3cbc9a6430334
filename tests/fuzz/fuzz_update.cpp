// The updater's view of what an update server sends: the release description, and the minisign
// signature it carries (parsed, its trusted comment checked and read, the file signature checked
// over the rest of the input), all against a fixed public key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/minisign.hpp"
#include "shell/updater.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumora::shell;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The key that signed the seeds (tests/fuzz/seeds/update), so that the seeds reach every check.
    static const auto key = parse_minisign_public_key("RWTHaVNwS+hJ4zlLgalnR+1pfj0pRk6fdlPzZEmLBQFP3XveMM73TfdD");

    // The description as a whole; when it names a download, its signature goes the install's way.
    auto release = parse_release_description(input, "linux-x86_64", "0.1.9");
    if (release && *release) {
        if (auto signature = parse_minisign_signature((*release)->signature)) {
            (void)check_signed_release(*key, *signature, **release, "0.1.9");
        }
    }

    // The input as a signature file followed, after a NUL, by the signed bytes.
    const auto split = input.find('\0');
    const std::string_view signature_text = input.substr(0, split);
    const std::string_view message = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    (void)parse_minisign_public_key(signature_text);
    if (auto signature = parse_minisign_signature(signature_text)) {
        (void)trusted_comment_field(signature->trusted_comment, "version");
        (void)verify_trusted_comment(*key, *signature);
        MinisignDigest digest;
        digest.update(message.data(), message.size());
        (void)digest.verify(*key, *signature);
    }
    (void)verify_minisign(*key, signature_text, message);
    return 0;
}
