/*
 * Pins the base64 encoder to the padded standard alphabet and the strict decoder to that one
 * canonical form, then checks that the two invert each other.
 */
#include "host/base64.hpp"

#include <gtest/gtest.h>

namespace lumora::host {
namespace {

TEST(Base64, EncodesPaddedStandardAlphabet) {
    EXPECT_EQ(base64_encode(std::string_view("")), "");
    EXPECT_EQ(base64_encode(std::string_view("A")), "QQ==");
    EXPECT_EQ(base64_encode(std::string_view("AB")), "QUI=");
    EXPECT_EQ(base64_encode(std::string_view("\xfb\xff")), "+/8=");
}

TEST(Base64, StrictDecodingRefusesLooseForms) {
    EXPECT_EQ(base64_decode_strict("QUI="), (std::vector<std::uint8_t>{'A', 'B'}));
    EXPECT_EQ(base64_decode_strict(""), std::vector<std::uint8_t>{});
    // QR== and QUJ= have correct length and padding but leave non-zero spare bits: R is 010001,
    // and its last four bits belong to no byte.
    for (const char* bad : {"QUI", "QQ", "Q===", "QU=I", "QU I", "QR==", "QUJ=", "Q-I=", "QUI=QUI="}) {
        EXPECT_FALSE(base64_decode_strict(bad).has_value()) << bad;
    }
}

TEST(Base64, RoundTripsAllByteValues) {
    std::vector<std::uint8_t> bytes(1000);
    // 7 is odd, so any 256 consecutive indexes give every byte value once.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t n : {0u, 1u, 2u, 3u, 998u, 1000u}) {
        std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + n);
        EXPECT_EQ(base64_decode_strict(base64_encode(part)), part) << n;
    }
}

}  // namespace
}  // namespace lumora::host
