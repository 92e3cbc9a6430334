/*
 * Parses minisign public keys and checks signature texts against a message with libsodium. Both
 * entry points first reduce their input to plain text lines and Base64-decoded bytes, whether a
 * file arrives as text or wrapped in Base64. Verification then has two stages under the same key:
 * the signature over the message or its digest, and the global signature that ties the trusted
 * comment to that first signature. Nothing is kept between calls except the result of initialising
 * libsodium.
 */
#include "shell/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <sodium.h>

#include "host/base64.hpp"

namespace lumora::shell {
namespace {

// Drops one trailing '\r' per line and skips empty lines, so CRLF endings and a final newline do
// not change the counts the callers compare with 2 and 4. "a\r\n\nb\n" gives {"a", "b"}.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // At start == size the search finds nothing, the empty rest is skipped, and start becomes size
    // + 1, which ends the loop.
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

// Spaces and tabs are removed anywhere in the text; line breaks are left in and reach the decoder.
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

// sodium_init returns 0 the first time and 1 when already initialised, so both count as ready. The
// static runs it once even with several threads, and a failure stays for the life of the process.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    std::string key_line;
    // A bare key line decodes to 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the key.
    // A wrapped file decodes to more and falls through to the next branch.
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
    // Decoded here for both routes, so the length and the "Ed" mark are checked in one place; the
    // length test must come first because the bytes are indexed after it.
    auto bytes = decode(key_line);
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return fail("updater public key is not a minisign public key");
    }
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

Status verify_minisign(const MinisignPublicKey& key, std::string_view signature, std::string_view message) {
    if (!sodium_ready()) return fail("signature check unavailable");
    auto text = file_text(signature);
    if (!text) return fail("the update's signature is not a minisign signature");
    auto lines = lines_of(*text);
    if (lines.size() != 4 || !starts_with(lines[0], "untrusted comment:") ||
        !starts_with(lines[2], "trusted comment: ")) {
        return fail("the update's signature is not a minisign signature");
    }
    auto sig = decode(lines[1]);
    auto global = decode(lines[3]);
    // 74 bytes are the 2-byte algorithm, the 8-byte key id and a 64-byte signature. The global
    // signature has no header, hence 64.
    if (!sig || sig->size() != 74 || !global || global->size() != 64) {
        return fail("the update's signature is not a minisign signature");
    }
    const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
    const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
    if (!prehashed && !legacy) return fail("the update's signature uses an unknown algorithm");
    // Compared before any signature check so that a signature made with another key gets its own
    // message.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
        return fail("the update is signed with a different key");
    }
    const std::uint8_t* signature_bytes = sig->data() + 10;

    int verified;
    if (prehashed) {
        // The digest must be the full 64 bytes, and unkeyed (null key, length 0), because those
        // exact bytes are what was signed.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const std::uint8_t*>(message.data()),
                           message.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature_bytes, digest.data(), digest.size(), key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature_bytes, reinterpret_cast<const std::uint8_t*>(message.data()),
                                               message.size(), key.key.data());
    }
    if (verified != 0) return fail("the update's signature does not verify");

    // The global signature covers the signature and the trusted comment.
    const std::string trusted = lines[2].substr(std::strlen("trusted comment: "));
    // The covered bytes are the 64 signature bytes without their 10-byte header, then the comment
    // without its prefix. Any other byte here makes the check fail.
    std::vector<std::uint8_t> covered(signature_bytes, signature_bytes + 64);
    covered.insert(covered.end(), trusted.begin(), trusted.end());
    if (crypto_sign_verify_detached(global->data(), covered.data(), covered.size(), key.key.data()) != 0) {
        return fail("the update's trusted comment signature does not verify");
    }
    return ok_status();
}

}  // namespace lumora::shell
