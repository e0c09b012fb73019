/*
 * Implements vector, quaternion, easing and noise functions that fall back to a fixed result where
 * a division or an inverse cosine would break down. Most interpolation goes through Clamp01, which
 * also absorbs a NaN factor, and rotation code leans on NormalizeQuat, which turns unusable
 * quaternions into the identity. Angles cross the interface in degrees and are converted to
 * radians just around the trigonometry. No function keeps state between calls; SmoothDamp carries
 * its motion in the caller's velocity, so the same variable must be passed on each step.
 */
#include "platform/core/math.h"

#include <algorithm>
#include <cmath>

namespace cagebreak {

namespace {
constexpr float kEpsilon = 1e-5f;
constexpr float kRadToDeg = 57.29577951308232f;
constexpr float kDegToRad = 0.017453292519943295f;
} // namespace

Vec3 Normalize(Vec3 v) {
    float len = glm::length(v);
    // The fallback is an exact zero vector, which AngleAxis and LookRotationOr compare against to
    // detect a missing direction.
    return len > kEpsilon ? v / len : Vec3(0);
}

Vec2 Normalize(Vec2 v) {
    float len = glm::length(v);
    return len > kEpsilon ? v / len : Vec2(0);
}

float Magnitude(Vec3 v) {
    return glm::length(v);
}
float Distance(Vec3 a, Vec3 b) {
    return glm::length(a - b);
}

Vec3 ClampMagnitude(Vec3 v, float maxLength) {
    float len = glm::length(v);
    if (len > maxLength && len > 0) {
        return v * (maxLength / len);
    }
    return v;
}

float Angle(Vec3 from, Vec3 to) {
    float denom = std::sqrt(glm::dot(from, from) * glm::dot(to, to));
    if (denom < 1e-15f) {
        return 0;
    }
    // Rounding can push the cosine of parallel vectors slightly past 1, where acos would return
    // NaN.
    float d = std::clamp(glm::dot(from, to) / denom, -1.0f, 1.0f);
    return std::acos(d) * kRadToDeg;
}

// The sign comes from which side of the axis the cross product falls on: from +Z to +X about +Y
// gives +90. Parallel and opposite vectors have no cross product and keep the positive value.
float SignedAngle(Vec3 from, Vec3 to, Vec3 axis) {
    float unsignedAngle = Angle(from, to);
    float s = glm::dot(axis, glm::cross(from, to));
    return s < 0 ? -unsignedAngle : unsignedAngle;
}

float Angle(Quat a, Quat b) {
    // q and -q are the same rotation, so the sign of the dot product is dropped. Dots within 1e-6
    // of 1 count as equal, which makes angles below roughly 0.16 degrees read as 0.
    float d = std::min(std::abs(glm::dot(NormalizeQuat(a), NormalizeQuat(b))), 1.0f);
    return d > 1.0f - 1e-6f ? 0.0f : 2.0f * std::acos(d) * kRadToDeg;
}

float Clamp01(float v) {
    // std::clamp would pass NaN through, since each comparison with it is false.
    if (std::isnan(v)) {
        return 0;
    }
    return std::clamp(v, 0.0f, 1.0f);
}

Vec3 Lerp(Vec3 a, Vec3 b, float t) {
    return LerpUnclamped(a, b, Clamp01(t));
}
Vec3 LerpUnclamped(Vec3 a, Vec3 b, float t) {
    return a + (b - a) * t;
}

Vec3 Slerp(Vec3 a, Vec3 b, float t) {
    t = Clamp01(t);
    float la = glm::length(a);
    float lb = glm::length(b);
    if (la < kEpsilon || lb < kEpsilon) {
        return Lerp(a, b, t);
    }
    Vec3 na = a / la;
    Vec3 nb = b / lb;
    float d = std::clamp(glm::dot(na, nb), -1.0f, 1.0f);
    // Near 0 or 180 degrees the rotation axis is undefined: blend linearly.
    if (d > 1.0f - 1e-6f || d < -1.0f + 1e-6f) {
        return Lerp(a, b, t);
    }
    float theta = std::acos(d) * t;
    // rel is the unit vector perpendicular to na in the plane of both inputs, so turning by theta
    // is a plain cosine and sine mix. For a = (1,0,0), b = (0,3,0) and t = 0.5, the direction is
    // at 45 degrees and the length is 2, giving about (1.41, 1.41, 0).
    Vec3 rel = Normalize(nb - na * d);
    Vec3 dir = na * std::cos(theta) + rel * std::sin(theta);
    return dir * (la + (lb - la) * t);
}

Vec3 MoveTowards(Vec3 current, Vec3 target, float maxDelta) {
    Vec3 d = target - current;
    float len = glm::length(d);
    // Returning the target itself avoids stepping past it and dividing by a zero length.
    if (len <= maxDelta || len < 1e-9f) {
        return target;
    }
    return current + d / len * maxDelta;
}

Vec3 ProjectOnPlane(Vec3 v, Vec3 normal) {
    float sq = glm::dot(normal, normal);
    if (sq < 1e-15f) {
        return v;
    }
    // Dividing by the squared length means the normal need not be unit length.
    return v - normal * (glm::dot(v, normal) / sq);
}

float LerpFloat(float a, float b, float t) {
    return a + (b - a) * Clamp01(t);
}

float InverseLerp(float a, float b, float v) {
    if (a == b) {
        return 0;
    }
    // Also works for a descending range: a = 10, b = 0, v = 2.5 gives -7.5 / -10 = 0.75.
    return Clamp01((v - a) / (b - a));
}

float MoveTowards(float current, float target, float maxDelta) {
    if (std::abs(target - current) <= maxDelta) {
        return target;
    }
    return current + (target > current ? maxDelta : -maxDelta);
}

// Starting from 0 at rest with target 10, smoothTime 1 and deltaTime 0.1, omega is 2 and exp about
// 0.819. The result is about 0.17 and velocity becomes about 3.28. A zero or negative deltaTime
// leaves velocity untouched.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime, float maxSpeed) {
    // Critically damped spring, integrated with the usual rational approximation of exp.
    smoothTime = std::max(0.0001f, smoothTime);
    if (deltaTime <= 0) {
        return current;
    }
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float originalTo = target;
    float maxChange = maxSpeed * smoothTime;
    change = std::clamp(change, -maxChange, maxChange);
    // The working target moves to match the clamped distance, which is why originalTo is kept for
    // the overshoot test.
    target = current - change;
    float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * exp;
    float output = target + (change + temp) * exp;
    // Never overshoot the target.
    if ((originalTo - current > 0.0f) == (output > originalTo)) {
        output = originalTo;
        velocity = (output - originalTo) / deltaTime;
    }
    return output;
}

Quat EulerToQuat(Vec3 e) {
    Quat qy = glm::angleAxis(e.y * kDegToRad, Vec3(0, 1, 0));
    Quat qx = glm::angleAxis(e.x * kDegToRad, Vec3(1, 0, 0));
    Quat qz = glm::angleAxis(e.z * kDegToRad, Vec3(0, 0, 1));
    // The rightmost factor acts on a vector first: roll, then pitch, then yaw. QuatToEuler relies
    // on this same order.
    return qy * qx * qz;
}

namespace {
float Wrap360(float a) {
    if (!std::isfinite(a)) {
        return 0;
    }
    a = std::fmod(a, 360.0f);
    if (a < 0) {
        a += 360.0f;
    }
    // A tiny negative angle plus 360 can round to exactly 360, which must become 0 to stay inside
    // the half-open range.
    if (a >= 360.0f) {
        a -= 360.0f;
    }
    return a;
}
} // namespace

Vec3 QuatToEuler(Quat q) {
    q = NormalizeQuat(q);
    glm::mat3 m = glm::mat3_cast(q);
    // m = Ry * Rx * Rz; column-major: m[col][row].
    float sx = std::clamp(-m[2][1], -1.0f, 1.0f);
    float x = std::asin(sx);
    float y, z;
    // Near a pitch of 90 degrees up or down, yaw and roll turn about the same axis and the usual
    // matrix terms shrink to nearly zero.
    if (std::abs(sx) < 0.99999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: put all the remaining rotation into yaw.
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0;
    }
    return Vec3(Wrap360(x * kRadToDeg), Wrap360(y * kRadToDeg), Wrap360(z * kRadToDeg));
}

Quat AngleAxis(float degrees, Vec3 axis) {
    Vec3 n = Normalize(axis);
    if (n == Vec3(0)) {
        return IdentityQuat();
    }
    return glm::angleAxis(degrees * kDegToRad, n);
}

Quat LookRotationOr(Vec3 forward, Quat keep, Vec3 up) {
    Vec3 f = Normalize(forward);
    if (f == Vec3(0)) {
        return keep;
    }
    Vec3 r = glm::cross(up, f);
    if (glm::length(r) < kEpsilon) {
        // Looking straight along `up`: pick any right vector perpendicular to forward.
        r = glm::cross(Vec3(0, 0, 1), f);
        if (glm::length(r) < kEpsilon) {
            r = glm::cross(Vec3(1, 0, 0), f);
        }
    }
    // r and f are now perpendicular unit vectors, so u is unit length too and the three columns
    // form a valid rotation matrix.
    r = Normalize(r);
    Vec3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f);
    return NormalizeQuat(glm::quat_cast(m));
}

Quat LookRotation(Vec3 forward, Vec3 up) {
    return LookRotationOr(forward, IdentityQuat(), up);
}

Quat NormalizeQuat(Quat q) {
    float len = std::sqrt(glm::dot(q, q));
    if (len < 1e-12f || !std::isfinite(len)) {
        return IdentityQuat();
    }
    return q / len;
}

Quat Lerp(Quat a, Quat b, float t) {
    t = Clamp01(t);
    // Flipping b keeps the rotation it stands for but blends along the shorter arc.
    if (glm::dot(a, b) < 0) {
        b = -b;
    }
    return NormalizeQuat(a * (1 - t) + b * t);
}

Quat Slerp(Quat a, Quat b, float t) {
    t = Clamp01(t);
    a = NormalizeQuat(a);
    b = NormalizeQuat(b);
    float d = glm::dot(a, b);
    if (d < 0) {
        b = -b;
        d = -d;
    }
    // Nearly equal rotations would make the division by sin(theta) below unstable.
    if (d > 1.0f - 1e-6f) {
        return Lerp(a, b, t);
    }
    float theta = std::acos(std::min(d, 1.0f));
    float s = std::sin(theta);
    return NormalizeQuat(a * (std::sin((1 - t) * theta) / s) + b * (std::sin(t * theta) / s));
}

// Turns the fraction of the arc that maxDegrees covers: 30 of 90 degrees gives t = 1/3. Since
// Angle reads very small differences as 0, the last step lands exactly on the target.
Quat RotateTowards(Quat from, Quat to, float maxDegrees) {
    float angle = Angle(from, to);
    if (angle < 1e-4f) {
        return to;
    }
    return Slerp(from, to, std::min(1.0f, maxDegrees / angle));
}

Vec3 RotateAround(Vec3 point, Vec3 pivot, Vec3 axis, float degrees) {
    return pivot + AngleAxis(degrees, axis) * (point - pivot);
}

// From 350 to 10 the raw difference is -340, which becomes 20. A difference of -180 becomes 180.
float DeltaAngle(float current, float target) {
    float d = std::fmod(target - current, 360.0f);
    if (d > 180.0f) {
        d -= 360.0f;
    } else if (d <= -180.0f) {
        d += 360.0f;
    }
    return d;
}

namespace {

// Ken Perlin's reference permutation, repeated.
constexpr unsigned char kPerm[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

int P(int i) {
    // The mask wraps any index into the table, so callers can add offsets without range checks.
    return kPerm[i & 255];
}
float Fade(float t) {
    // Runs from 0 to 1 with zero slope at both ends, so neighbouring noise cells join without a
    // crease.
    return t * t * t * (t * (t * 6 - 15) + 10);
}
float Grad(int hash, float x, float y) {
    switch (hash & 7) {
    case 0:
        return x + y;
    case 1:
        return -x + y;
    case 2:
        return x - y;
    case 3:
        return -x - y;
    case 4:
        return x;
    case 5:
        return -x;
    case 6:
        return y;
    default:
        return -y;
    }
}

} // namespace

// Blends the gradient values of the four surrounding lattice corners. At whole-number coordinates
// the offsets and blend weights are 0, so the result is exactly 0.5.
float PerlinNoise(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return 0.5f;
    }
    double fx = std::floor(static_cast<double>(x));
    double fy = std::floor(static_cast<double>(y));
    // Masking keeps negative cells continuous, as -1 maps to 255, and makes the pattern repeat
    // every 256 units.
    int xi = static_cast<int>(static_cast<long long>(fx) & 255);
    int yi = static_cast<int>(static_cast<long long>(fy) & 255);
    float xf = static_cast<float>(x - fx);
    float yf = static_cast<float>(y - fy);
    float u = Fade(xf);
    float v = Fade(yf);
    int aa = P(P(xi) + yi);
    int ab = P(P(xi) + yi + 1);
    int ba = P(P(xi + 1) + yi);
    int bb = P(P(xi + 1) + yi + 1);
    float x1 = glm::mix(Grad(aa, xf, yf), Grad(ba, xf - 1, yf), u);
    float x2 = glm::mix(Grad(ab, xf, yf - 1), Grad(bb, xf - 1, yf - 1), u);
    float n = glm::mix(x1, x2, v); // in [-1, 1] for these gradients
    return std::clamp((n + 1.0f) * 0.5f, 0.0f, 1.0f);
}

} // namespace cagebreak
