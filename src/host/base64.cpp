/*
 * Converts between bytes and Base64 text with OpenSSL's block functions, feeding them in chunks
 * because they take int lengths. Encoding sizes its output up front and appends chunk after chunk.
 * Decoding first checks length, alphabet and leftover bits itself, and only then lets OpenSSL
 * convert the text.
 */
#include "host/base64.hpp"

#include <algorithm>

#include <openssl/evp.h>

namespace lumora::host {
namespace {

bool in_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// OpenSSL's block codec takes int lengths; work in chunks well below that limit (multiples of 3 and 4).
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A multiple of 3 encodes without padding, so "=" can appear only after the last chunk. A full
// chunk of 50331648 bytes gives 67108864 characters.
constexpr std::size_t kEncodeChunk = 3 * (1u << 24);
constexpr std::size_t kDecodeChunk = 4 * (1u << 24);

}  // namespace

std::string base64_encode(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.resize(4 * ((size + 2) / 3));
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < size; offset += kEncodeChunk) {
        const std::size_t n = std::min(kEncodeChunk, size - offset);
        written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                            data + offset, static_cast<int>(n)));
    }
    out.resize(written);
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    // With "ab=c" this counts one "=" although the text does not end in it; the loop below then
    // meets that "=" and refuses the text.
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (!in_alphabet(text[i])) return std::nullopt;
    }
    // Canonical form only: the bits that padding leaves over must be zero.
    if (padding > 0) {
        const char last = text[text.size() - padding - 1];
        const auto value = static_cast<unsigned>(std::string_view(kAlphabet).find(last));
        // Two "=" leave 4 unused bits and one leaves 2. "QQ==" passes since Q is 16 and 16 & 15 is
        // 0; "QR==" fails since 17 & 15 is 1.
        if ((value & (padding == 2 ? 0x0F : 0x03)) != 0) return std::nullopt;
    }
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < text.size(); offset += kDecodeChunk) {
        const std::size_t n = std::min(kDecodeChunk, text.size() - offset);
        const int got = EVP_DecodeBlock(out.data() + written, reinterpret_cast<const unsigned char*>(text.data() + offset),
                                        static_cast<int>(n));
        if (got < 0) return std::nullopt;
        written += static_cast<std::size_t>(got);
    }
    // The block decoder counts padding as zero bytes.
    out.resize(written - padding);
    return out;
}

}  // namespace lumora::host
