// Checking minisign signatures with libsodium (Ed25519): the signature file is parsed once, its
// global signature over the trusted comment can be checked before the signed file is at hand (so
// that what the comment says, the release's version, is known before a download starts), and the
// prehashed form ("ED": the BLAKE2b-512 digest of the file is signed) is checked while the file
// streams by, without holding it. The legacy form ("Ed": the whole file itself is signed) is parsed
// but can only be checked over bytes held in memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sodium.h>

#include "base/result.hpp"

namespace lumora::shell {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// One ".minisig" file.
struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// Accepts the public key as the Base64 form of the two-line ".pub" file (the build setting), as the
// two-line file text itself, or as the bare Base64 key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Parses the ".minisig" file text, or its Base64 form.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The key id and the global signature over the signature and the trusted comment: once this passes,
// the trusted comment is the signer's.
Status verify_trusted_comment(const MinisignPublicKey& key, const MinisignSignature& signature);

// The value of a "NAME:VALUE" field of a trusted comment whose fields are separated by spaces or
// tabs, as in "timestamp:1767225600 file:lumora-desktop version:0.2.0"; none when absent.
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name);

// The BLAKE2b-512 digest of a file fed in pieces, for a prehashed signature.
class MinisignDigest {
public:
    MinisignDigest();
    void update(const void* data, std::size_t size);
    // Checks the prehashed signature over the bytes fed so far (call once).
    Status verify(const MinisignPublicKey& key, const MinisignSignature& signature);

private:
    crypto_generichash_state state_{};
};

// Verifies `signature` (the ".minisig" file text, or its Base64 form) for `message` held whole:
// key, file signature (either form) and trusted comment.
Status verify_minisign(const MinisignPublicKey& key, std::string_view signature, std::string_view message);

}  // namespace lumora::shell
