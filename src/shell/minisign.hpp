// Checking minisign signatures with libsodium (Ed25519), both the legacy form ("Ed": the file
// itself is signed) and the prehashed form ("ED": its BLAKE2b-512 digest is signed), including the
// global signature over the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "omr/result.hpp"

namespace lumora::shell {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// Accepts the public key as the Base64 form of the two-line ".pub" file (the build setting), as the
// two-line file text itself, or as the bare Base64 key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Verifies `signature` (the ".minisig" file text, or its Base64 form) for `message`.
Status verify_minisign(const MinisignPublicKey& key, std::string_view signature, std::string_view message);

}  // namespace lumora::shell
