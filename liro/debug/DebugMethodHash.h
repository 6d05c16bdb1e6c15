// The 16 bytes that identify a method in the debug tables: the MD5 digest of its full method name,
// the same digest that names the library's string constants. Computed at compile time only.
#pragma once

#include <stdint.h>

namespace liro::debug {

struct MethodHash {
    uint8_t Bytes[16];
};

namespace md5 {

inline constexpr uint32_t kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// floor(2^32 * |sin(i + 1)|).
inline constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr uint32_t RotateLeft(uint32_t value, uint32_t count) { return (value << count) | (value >> (32 - count)); }

// Byte i of the padded message: the text, 0x80, zeros, then the bit length (little-endian) in
// the last 8 bytes of the last 64-byte block.
constexpr uint8_t PaddedByte(const char* text, uint64_t length, uint64_t paddedLength, uint64_t i) {
    if (i < length) return static_cast<uint8_t>(text[i]);
    if (i == length) return 0x80;
    if (i >= paddedLength - 8) return static_cast<uint8_t>((length * 8) >> (8 * (i - (paddedLength - 8))));
    return 0;
}

}  // namespace md5

constexpr MethodHash Md5(const char* text) {
    uint64_t length = 0;
    while (text[length] != '\0') ++length;
    const uint64_t paddedLength = ((length + 8) / 64 + 1) * 64;
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (uint64_t block = 0; block < paddedLength; block += 64) {
        uint32_t words[16] = {};
        for (uint32_t j = 0; j < 64; ++j) {
            const uint32_t byte = md5::PaddedByte(text, length, paddedLength, block + j);
            words[j / 4] |= byte << (8 * (j % 4));
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        for (uint32_t i = 0; i < 64; ++i) {
            uint32_t f = 0;
            uint32_t g = 0;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            f = f + a + md5::kSine[i] + words[g];
            a = d;
            d = c;
            c = b;
            b = b + md5::RotateLeft(f, md5::kShift[i]);
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }
    MethodHash hash{};
    for (uint32_t i = 0; i < 16; ++i) hash.Bytes[i] = static_cast<uint8_t>(state[i / 4] >> (8 * (i % 4)));
    return hash;
}

// Byte i of a text of lowercase hexadecimal digits, first byte first.
constexpr uint8_t HexByte(const char* hex, uint32_t i) {
    const auto digit = [](char c) { return static_cast<uint8_t>(c >= 'a' ? c - 'a' + 10 : c - '0'); };
    return static_cast<uint8_t>((digit(hex[2 * i]) << 4) | digit(hex[2 * i + 1]));
}

namespace md5 {

constexpr bool Spells(const MethodHash& hash, const char* hex) {
    for (uint32_t i = 0; i < 16; ++i)
        if (hash.Bytes[i] != HexByte(hex, i)) return false;
    return true;
}

// RFC 1321's test texts (one block; padding that spills into a second block; two blocks of text),
// and one of the library's exported string names.
static_assert(Spells(Md5(""), "d41d8cd98f00b204e9800998ecf8427e"));
static_assert(Spells(Md5("abc"), "900150983cd24fb0d6963f7d28e17f72"));
static_assert(Spells(Md5("message digest"), "f96b697d7cb7938d525a2f31aaf161d0"));
static_assert(Spells(Md5("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
                     "d174ab98d277d9f5a5611c2c9f419d9f"));
static_assert(Spells(Md5("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
                     "57edf4a22be3c955ac49da2e2107b67a"));
static_assert(Spells(Md5("System.IndexOutOfRangeException"), "bca76bd2569b1934f947dae6241907f3"));

}  // namespace md5

}  // namespace liro::debug
