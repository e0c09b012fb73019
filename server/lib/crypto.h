#pragma once
// Hashing and randomness for credentials: SHA-256, HMAC-SHA-256, OS random bytes and a
// constant-time comparison. Self-contained so the server needs no crypto library.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace cagebreak::server {

using Digest = std::array<uint8_t, 32>;

Digest Sha256(std::string_view data);
Digest HmacSha256(std::string_view key, std::string_view data);

std::string ToHex(const uint8_t* bytes, size_t size);
inline std::string ToHex(const Digest& d) {
    return ToHex(d.data(), d.size());
}

// Fills `out` from the kernel's random source (getrandom). Returns false only if the
// kernel refuses, which callers treat as a server error.
bool RandomBytes(uint8_t* out, size_t size);

// A URL-safe token of `bytes` random bytes as lowercase hex; empty on failure.
std::string RandomToken(size_t bytes);

// Compares without an early exit, so the time taken does not reveal a common prefix.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

} // namespace cagebreak::server
