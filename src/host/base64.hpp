// Standard Base64 (RFC 4648 alphabet with "+" and "/", padded, no line breaks).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::host {

std::string base64_encode(const std::uint8_t* data, std::size_t size);
inline std::string base64_encode(const std::vector<std::uint8_t>& bytes) {
    return base64_encode(bytes.data(), bytes.size());
}
inline std::string base64_encode(std::string_view bytes) {
    return base64_encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Strict decoding: the length must be a multiple of 4, padding is required, and only the alphabet
// (with "=" at the end) may appear. None for anything else.
std::optional<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text);

}  // namespace lumora::host
