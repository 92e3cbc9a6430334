/*
 * Parses minisign public keys and signature files and checks signatures with libsodium. Both
 * parsers can unwrap a Base64-encoded file, split it into lines and cut the decoded bytes at fixed
 * offsets. A check compares key ids first and then runs Ed25519, over the file or its digest and
 * over the signature plus trusted comment. `verify_minisign` does all of this for a message in
 * memory. A caller that streams the file feeds a `MinisignDigest` and must call
 * `verify_trusted_comment` itself, as the digest's `verify` leaves the comment unchecked.
 */
#include "shell/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/base64.hpp"

namespace lumora::shell {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kMaxSignatureText = 64 * 1024;

// Drops empty lines and one trailing carriage return per line, so "a\r\n\nb\n" gives "a" and "b".
// The parsers compare exact line counts and rely on this for files that end in a newline.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
    std::string trimmed(text);
    trimmed.erase(std::remove_if(trimmed.begin(), trimmed.end(), [](char c) { return c == ' ' || c == '\t'; }),
                  trimmed.end());
    return host::base64_decode_strict(trimmed);
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The text itself when it already is a minisign file, else its Base64 decoding.
std::optional<std::string> file_text(std::string_view text) {
    if (starts_with(text, "untrusted comment:")) return std::string(text);
    auto bytes = decode(text);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool sodium_ready() {
    // sodium_init returns 0 the first time, 1 when already set up and -1 on failure. The static
    // runs it once, also when several threads arrive together.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The key id is a label that neither signature covers, so a match is no proof; the check gives a
// clearer error than a failed signature would.
Status check_key_id(const MinisignPublicKey& key, const MinisignSignature& signature) {
    if (signature.key_id != key.key_id) return fail("the update is signed with a different key");
    return ok_status();
}

// `message` is what was signed: the digest for a prehashed signature, the whole file for a legacy
// one.
Status check_file_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                            const std::uint8_t* message, std::size_t size) {
    if (crypto_sign_verify_detached(signature.signature.data(), message, size, key.key.data()) != 0) {
        return fail("the update's signature does not verify");
    }
    return ok_status();
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    std::string key_line;
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key. The bare line is tried first because
    // `file_text` would decode it as if it were a whole encoded file.
    if (auto bytes = decode(text); bytes && bytes->size() == 42) {
        key_line = std::string(text);
    } else if (auto file = file_text(text)) {
        auto lines = lines_of(*file);
        if (lines.size() != 2 || !starts_with(lines[0], "untrusted comment:")) {
            return fail("updater public key is not a minisign public key");
        }
        key_line = lines[1];
    } else {
        return fail("updater public key is not a minisign public key");
    }
    auto bytes = decode(key_line);
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return fail("updater public key is not a minisign public key");
    }
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    const auto not_minisign = [] { return fail("the update's signature is not a minisign signature"); };
    // Checked before decoding, so that oversized text is not copied or split.
    if (text.size() > kMaxSignatureText) return not_minisign();
    auto file = file_text(text);
    if (!file) return not_minisign();
    auto lines = lines_of(*file);
    // The four lines are the untrusted comment, the file signature, the trusted comment and the
    // global signature.
    if (lines.size() != 4 || !starts_with(lines[0], "untrusted comment:") || !starts_with(lines[2], kTrustedPrefix)) {
        return not_minisign();
    }
    auto sig = decode(lines[1]);
    auto global = decode(lines[3]);
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature. The fixed-size copies below
    // rely on these checks.
    if (!sig || sig->size() != 74 || !global || global->size() != 64) return not_minisign();
    MinisignSignature parsed;
    const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
    const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
    if (!prehashed && !legacy) return fail("the update's signature uses an unknown algorithm");
    parsed.prehashed = prehashed;
    std::copy_n(sig->begin() + 2, 8, parsed.key_id.begin());
    std::copy_n(sig->begin() + 10, 64, parsed.signature.begin());
    // Spaces inside and after the comment stay, since the global signature covers them too.
    parsed.trusted_comment = lines[2].substr(kTrustedPrefix.size());
    std::copy_n(global->begin(), 64, parsed.global_signature.begin());
    return parsed;
}

Status verify_trusted_comment(const MinisignPublicKey& key, const MinisignSignature& signature) {
    if (!sodium_ready()) return fail("signature check unavailable");
    if (auto id = check_key_id(key, signature); !id) return id;
    // The signed bytes are the 64 of the file signature followed by the comment without its
    // prefix: a 20-byte comment makes 84. This ties the comment to one file signature, but the
    // file itself still needs its own check.
    std::vector<std::uint8_t> covered(signature.signature.begin(), signature.signature.end());
    covered.insert(covered.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), covered.data(), covered.size(),
                                    key.key.data()) != 0) {
        return fail("the update's trusted comment signature does not verify");
    }
    return ok_status();
}

// The first field with the name wins. In "version:0.2.0" the colon is at position 7 and the value
// starts at 8. "version:" gives an empty string rather than none, and "versions:1" does not match
// "version".
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name) {
    std::size_t start = 0;
    while (start < comment.size()) {
        // For the last field find_first_of gives npos, which min turns into the end of the text.
        const auto end = std::min(comment.find_first_of(" \t", start), comment.size());
        const std::string_view field = comment.substr(start, end - start);
        if (field.size() > name.size() && starts_with(field, name) && field[name.size()] == ':') {
            return std::string(field.substr(name.size() + 1));
        }
        start = end + 1;
    }
    return std::nullopt;
}

MinisignDigest::MinisignDigest() {
    // A constructor cannot return a failure, so the result is dropped here and `verify` asks
    // again.
    sodium_ready();
    // No key and the longest output, 64 bytes. The length enters the hash, so the final call must
    // ask for the same one.
    crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void MinisignDigest::update(const void* data, std::size_t size) {
    crypto_generichash_update(&state_, static_cast<const std::uint8_t*>(data), size);
}

Status MinisignDigest::verify(const MinisignPublicKey& key, const MinisignSignature& signature) {
    if (!sodium_ready()) return fail("signature check unavailable");
    if (!signature.prehashed) return fail("the update's signature is not prehashed");
    if (auto id = check_key_id(key, signature); !id) return id;
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    // This ends the hash state, so a second `verify` cannot work; the refusals above leave the
    // state untouched.
    crypto_generichash_final(&state_, digest.data(), digest.size());
    return check_file_signature(key, signature, digest.data(), digest.size());
}

Status verify_minisign(const MinisignPublicKey& key, std::string_view signature_text, std::string_view message) {
    if (!sodium_ready()) return fail("signature check unavailable");
    auto signature = parse_minisign_signature(signature_text);
    if (!signature) return signature.failure();
    if (auto id = check_key_id(key, *signature); !id) return id;
    const Status file = [&] {
        if (!signature->prehashed) {
            return check_file_signature(key, *signature, reinterpret_cast<const std::uint8_t*>(message.data()),
                                        message.size());
        }
        MinisignDigest digest;
        digest.update(message.data(), message.size());
        return digest.verify(key, *signature);
    }();
    if (!file) return file;
    // Needed as well, because the file signature does not cover the comment.
    return verify_trusted_comment(key, *signature);
}

}  // namespace lumora::shell
