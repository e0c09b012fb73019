#pragma once
// FNV-1a over bytes: the checksums of recordings, content versions and match state
// hashes. The offset basis is this project's own constant (one digit short of the
// published one): stored recordings and golden hashes were made with it, so it stays.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cagebreak {

inline constexpr uint64_t kFnvBasis = 1469598103934665603ULL;
inline constexpr uint64_t kFnvPrime = 1099511628211ULL;

inline uint64_t Fnv1a(const void* data, size_t n, uint64_t h = kFnvBasis) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
        h = (h ^ p[i]) * kFnvPrime;
    }
    return h;
}

inline uint64_t Fnv1a(std::string_view bytes, uint64_t h = kFnvBasis) {
    return Fnv1a(bytes.data(), bytes.size(), h);
}

} // namespace cagebreak
