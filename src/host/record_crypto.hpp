// Sealing and opening of record files: AES-256-GCM with a fresh 12-byte nonce, laid out as
// nonce (12 bytes) | ciphertext (as long as the plaintext) | tag (16 bytes), no header, no
// associated data. The key is the SHA-256 digest of the station's passphrase: the setting
// record_passphrase (station_settings.hpp), read when the program runs, or by default the passphrase
// fixed when the program was built, which every earlier record was written with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lumora::host {

using RecordKey = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kRecordNonceBytes = 12;
inline constexpr std::size_t kRecordTagBytes = 16;

// SHA-256 of the passphrase's bytes, used directly as the AES-256 key.
RecordKey record_key_from_passphrase(std::string_view passphrase);

// The key of this build (from its build-time passphrase): the default of every station.
const RecordKey& build_record_key();

// The key this station uses: from its configured passphrase, else the build's. Fails with the
// settings' message when the station's settings cannot be read (records are then neither written
// under a key the station was not set up with, nor opened).
Result<RecordKey> station_record_key();

// Text → file bytes; fails only with "failed to encrypt json: {}".
Result<std::string> seal_record(std::string_view plaintext, const RecordKey& key);
// The same under the station's key.
Result<std::string> seal_record(std::string_view plaintext);

// File bytes → text, or the too-short, decryption or UTF-8 message.
Result<std::string> open_record(std::string_view file_bytes, const RecordKey& key);
// The same under the station's key.
Result<std::string> open_record(std::string_view file_bytes);

}  // namespace lumora::host
