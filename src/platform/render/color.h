#pragma once
// Colours: straight (not premultiplied) RGBA in [0, 1], written in sRGB as designers pick
// them. The lit shader converts to linear light itself.

#include <algorithm>
#include <cstdint>

namespace cagebreak {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}

    // 0xRRGGBB, opaque.
    static constexpr Color Hex(uint32_t rgb, float alpha = 1) {
        return Color(static_cast<float>((rgb >> 16) & 0xff) / 255.f, static_cast<float>((rgb >> 8) & 0xff) / 255.f,
                     static_cast<float>(rgb & 0xff) / 255.f, alpha);
    }
    constexpr Color WithAlpha(float alpha) const { return Color(r, g, b, alpha); }
    constexpr Color Scaled(float k) const { return Color(r * k, g * k, b * k, a); }
    // Blends toward white (k > 0) or black (k < 0) by |k|.
    constexpr Color Lighter(float k) const {
        return k >= 0 ? Color(r + (1 - r) * k, g + (1 - g) * k, b + (1 - b) * k, a)
                      : Color(r * (1 + k), g * (1 + k), b * (1 + k), a);
    }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

inline Color LerpColor(const Color& x, const Color& y, float t) {
    t = std::clamp(t, 0.f, 1.f);
    return Color(x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t);
}

// RGBA8 packed as 0xAABBGGRR (the byte order of an RGBA8 texture and of ImGui).
inline uint32_t PackRgba8(const Color& c) {
    auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return byte(c.r) | (byte(c.g) << 8) | (byte(c.b) << 16) | (byte(c.a) << 24);
}

namespace colors {
inline constexpr Color White{1, 1, 1, 1};
inline constexpr Color Black{0, 0, 0, 1};
inline constexpr Color Clear{0, 0, 0, 0};
inline constexpr Color Red = Color::Hex(0xe8423f);
inline constexpr Color Green = Color::Hex(0x4cc35a);
inline constexpr Color Blue = Color::Hex(0x3d8bf2);
inline constexpr Color Yellow = Color::Hex(0xffd23f);
inline constexpr Color Orange = Color::Hex(0xff8c2e);
inline constexpr Color Purple = Color::Hex(0x9b5de5);
inline constexpr Color Gray = Color::Hex(0x8a8f98);
} // namespace colors

} // namespace cagebreak
