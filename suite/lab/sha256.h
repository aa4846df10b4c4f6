// sha256.h - SHA-256 of a byte string, as a plain function (the archive names folders by it).
#pragma once
#include <array>        // std::array
#include <cstddef>      // size_t
#include <cstdint>      // uint8_t, uint32_t, uint64_t
#include <string>       // std::string
#include <string_view>  // std::string_view

// A running hash: feed it bytes in any pieces, then finish it once.
struct sha256_state {
    std::array<uint32_t, 8> h;
    std::array<uint8_t, 64> block;
    size_t used;           // bytes waiting in block
    uint64_t total;        // bytes fed so far
};

void sha256_init(sha256_state &s);
void sha256_feed(sha256_state &s, std::string_view bytes);
std::array<uint8_t, 32> sha256_finish(sha256_state &s);

// The digest of bytes as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
std::string hex_text(const std::array<uint8_t, 32> &digest);
