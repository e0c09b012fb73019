#pragma once
// Vector and rotation helpers with defined results on degenerate input.
//
// Axes: +X right, +Y up, +Z forward. Euler angles are in degrees and compose as
// yaw (Y), then pitch (X), then roll (Z): R = Ry * Rx * Rz, read back in [0, 360).

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace cagebreak {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

namespace vec {
inline constexpr Vec3 Zero{0, 0, 0};
inline constexpr Vec3 One{1, 1, 1};
inline constexpr Vec3 Up{0, 1, 0};
inline constexpr Vec3 Down{0, -1, 0};
inline constexpr Vec3 Forward{0, 0, 1};
inline constexpr Vec3 Back{0, 0, -1};
inline constexpr Vec3 Right{1, 0, 0};
inline constexpr Vec3 Left{-1, 0, 0};
} // namespace vec

inline Quat IdentityQuat() {
    return Quat(1, 0, 0, 0);
}

// A half-line: mouse aiming, ray casts. `direction` is unit length.
struct Ray {
    Vec3 origin{0};
    Vec3 direction{0, 0, 1};
    Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

// Unit vector, or zero for a vector too short to have a direction.
Vec3 Normalize(Vec3 v);
Vec2 Normalize(Vec2 v);
float Magnitude(Vec3 v);
float Distance(Vec3 a, Vec3 b);
// Length clamped to maxLength, direction kept.
Vec3 ClampMagnitude(Vec3 v, float maxLength);
// Unsigned angle in degrees, 0 when either vector is zero.
float Angle(Vec3 from, Vec3 to);
// Signed angle around axis in degrees.
float SignedAngle(Vec3 from, Vec3 to, Vec3 axis);
// Angle in degrees between two rotations.
float Angle(Quat a, Quat b);

Vec3 Lerp(Vec3 a, Vec3 b, float t); // t clamped to [0, 1]
Vec3 LerpUnclamped(Vec3 a, Vec3 b, float t);
// Spherical interpolation of directions (magnitudes interpolated linearly); t clamped.
// Falls back to a linear blend near 0 or 180 degrees.
Vec3 Slerp(Vec3 a, Vec3 b, float t);
Vec3 MoveTowards(Vec3 current, Vec3 target, float maxDelta);
Vec3 ProjectOnPlane(Vec3 v, Vec3 normal);

float Clamp01(float v);
float LerpFloat(float a, float b, float t); // t clamped
float InverseLerp(float a, float b, float v);
float MoveTowards(float current, float target, float maxDelta);
// Critically damped smoothing toward target; `velocity` is kept by the caller.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                 float maxSpeed = 1e30f);

// Rotations.
Quat EulerToQuat(Vec3 eulerDegrees);
Vec3 QuatToEuler(Quat q); // each angle in [0, 360)
Quat AngleAxis(float degrees, Vec3 axis);
// Rotation whose forward is `forward` and whose up is as close to `up` as possible.
// A zero forward gives the identity (callers that must keep their rotation use the overload).
Quat LookRotation(Vec3 forward, Vec3 up = vec::Up);
// Like LookRotation but returns `keep` for a zero (or vertical-without-up) forward.
Quat LookRotationOr(Vec3 forward, Quat keep, Vec3 up = vec::Up);
Quat Slerp(Quat a, Quat b, float t); // t clamped; shortest path; lerp fallback near 0 deg
Quat Lerp(Quat a, Quat b, float t);  // normalised linear interpolation; t clamped
Quat RotateTowards(Quat from, Quat to, float maxDegrees);
Quat NormalizeQuat(Quat q); // identity for a zero quaternion
// Rotates point around pivot by angle degrees about axis.
Vec3 RotateAround(Vec3 point, Vec3 pivot, Vec3 axis, float degrees);
// Signed difference of two angles in degrees, in (-180, 180].
float DeltaAngle(float current, float target);

// Two-dimensional Perlin noise in [0, 1].
float PerlinNoise(float x, float y);

} // namespace cagebreak
