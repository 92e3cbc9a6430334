/*
 * Seals record texts with AES-256-GCM and opens them again. A sealed record is the nonce, then the
 * ciphertext, as long as the text, then the tag; both directions compute their offsets from that
 * layout. The overloads without a key fetch the station's key and pass it to the ones that do the
 * work. Keys are derived from a passphrase, once per process for the built-in and once for the
 * configured one. Failures come back as results, and no partial output is handed out.
 */
#include "host/record_crypto.hpp"

#include <algorithm>
#include <climits>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "base/utf8.hpp"
#include "host/station_settings.hpp"

// The build supplies the default passphrase (CMake cache variable SCAN_JSON_ENCRYPTION_SECRET); only
// this file sees it. A station may set its own (station_settings.hpp); neither is written anywhere.
#ifndef SCAN_JSON_ENCRYPTION_SECRET
#error "SCAN_JSON_ENCRYPTION_SECRET must be defined by the build"
#endif

namespace lumora::host {
namespace {

// AES-GCM may encrypt at most 2^39 - 256 bits under one nonce.
constexpr std::uint64_t kMaxPlaintextBytes = (std::uint64_t(1) << 36) - 32;
// EVP takes lengths as int: feed long texts in pieces.
constexpr std::size_t kPieceBytes = std::size_t(1) << 30;

// A wrong key and a damaged file both show up as a tag mismatch, so the message has to name both.
const char kDecryptFailure[] =
    "failed to decrypt scan json (wrong SCAN_JSON_ENCRYPTION_SECRET, or the file is corrupted): ";

// Frees the context on each way out of the functions below, early failures included.
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Runs the cipher over `in` into `out` (same length: GCM is a stream mode).
bool update_in_pieces(EVP_CIPHER_CTX* ctx, bool encrypt, std::string_view in, unsigned char* out) {
    // A text of 2.5 GiB goes through as 1, 1 and 0.5 GiB; a piece of 2^30 bytes still fits an int.
    // An empty text skips the loop and succeeds.
    for (std::size_t done = 0; done < in.size();) {
        const std::size_t piece = std::min(kPieceBytes, in.size() - done);
        int written = 0;
        const auto* src = reinterpret_cast<const unsigned char*>(in.data() + done);
        const int ok = encrypt ? EVP_EncryptUpdate(ctx, out + done, &written, src, static_cast<int>(piece))
                               : EVP_DecryptUpdate(ctx, out + done, &written, src, static_cast<int>(piece));
        // Each piece must come out at full length, or the next one would be written at the wrong
        // offset.
        if (ok != 1 || static_cast<std::size_t>(written) != piece) return false;
        done += piece;
    }
    return true;
}

}  // namespace

// The same passphrase gives the same key, which is how records are read back after a restart.
// Changing this derivation would make existing records unreadable.
RecordKey record_key_from_passphrase(std::string_view passphrase) {
    RecordKey key{};
    SHA256(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), key.data());
    return key;
}

const RecordKey& build_record_key() {
    static const RecordKey key = record_key_from_passphrase(SCAN_JSON_ENCRYPTION_SECRET);
    return key;
}

// Unreadable settings are an error, not a reason to fall back to the built-in key: records sealed
// under that key could not be opened with the station's own.
Result<RecordKey> station_record_key() {
    const auto& settings = station_settings();
    if (!settings) return settings.failure();
    if (!settings->record_passphrase) return build_record_key();
    // Derived on the first call that gets here and kept until the process ends.
    static const RecordKey configured = record_key_from_passphrase(*settings->record_passphrase);
    return configured;
}

Result<std::string> seal_record(std::string_view plaintext) {
    auto key = station_record_key();
    if (!key) return key.failure();
    return seal_record(plaintext, *key);
}

Result<std::string> open_record(std::string_view file_bytes) {
    auto key = station_record_key();
    if (!key) return key.failure();
    return open_record(file_bytes, *key);
}

// The result is longer than the text by the nonce and the tag, and differs from call to call even
// for equal texts, because the nonce is drawn anew.
Result<std::string> seal_record(std::string_view plaintext, const RecordKey& key) {
    if (plaintext.size() > kMaxPlaintextBytes) {
        return fail("failed to encrypt json: the text is longer than the cipher's limit of 2^36 bytes");
    }
    std::string out(kRecordNonceBytes + plaintext.size() + kRecordTagBytes, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    // The nonce is written straight to the front of the output. GCM loses its protection when a
    // nonce repeats under one key, so without random bytes nothing is sealed.
    if (RAND_bytes(bytes, static_cast<int>(kRecordNonceBytes)) != 1) {
        return fail("failed to encrypt json: no random nonce available");
    }
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int tail = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and then key and nonce
    // are set, since the nonce is read at that length. The tag exists only after the final step.
    // That step adds no bytes in GCM, so pointing it at the tag's place is harmless and `tail`
    // stays unused.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kRecordNonceBytes), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes) != 1 ||
        !update_in_pieces(ctx.get(), true, plaintext, bytes + kRecordNonceBytes) ||
        EVP_EncryptFinal_ex(ctx.get(), bytes + kRecordNonceBytes + plaintext.size(), &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kRecordTagBytes),
                            bytes + kRecordNonceBytes + plaintext.size()) != 1) {
        return fail("failed to encrypt json: the cipher failed");
    }
    return out;
}

Result<std::string> open_record(std::string_view file_bytes, const RecordKey& key) {
    // This check and the tag check below keep the slices in range: substr throws past the end, and
    // the unsigned subtraction for the ciphertext length would wrap around. A record of just nonce
    // and tag passes both and opens as an empty text.
    if (file_bytes.size() < kRecordNonceBytes) {
        return fail("stored scan json is too short to be valid \u2014 missing nonce");
    }
    const std::string_view nonce = file_bytes.substr(0, kRecordNonceBytes);
    const std::string_view rest = file_bytes.substr(kRecordNonceBytes);
    if (rest.size() < kRecordTagBytes) {
        return fail(std::string(kDecryptFailure) + "the ciphertext is shorter than the 16-byte tag");
    }
    const std::string_view ciphertext = rest.substr(0, rest.size() - kRecordTagBytes);
    // Copied because the control call takes a non-const pointer.
    std::string tag(rest.substr(ciphertext.size()));

    // Decrypt into a private buffer; nothing leaves this function before the tag verified.
    std::string plaintext(ciphertext.size(), '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int tail = 0;
    // Mirrors the set-up in seal_record. The expected tag is handed over here but compared only by
    // the final step, so success at this point says nothing yet about the content.
    const bool set_up =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kRecordNonceBytes), nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(),
                           reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
        update_in_pieces(ctx.get(), false, ciphertext, reinterpret_cast<unsigned char*>(plaintext.data())) &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kRecordTagBytes), tag.data()) == 1;
    if (!set_up) return fail(std::string(kDecryptFailure) + "the cipher failed");
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plaintext.data()) + plaintext.size(),
                            &tail) != 1) {
        return fail(std::string(kDecryptFailure) + "the authentication tag does not match");
    }
    // The tag proves that the bytes are those that were sealed, not that they are text; sealing
    // does not check that.
    if (const auto bad = first_invalid_utf8(plaintext)) {
        return fail("decrypted scan json is not valid utf8: invalid utf-8 sequence at byte " + std::to_string(*bad));
    }
    return plaintext;
}

}  // namespace lumora::host
