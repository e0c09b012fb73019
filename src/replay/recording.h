#pragma once
// A match recording: what a replay needs to play a match again to the same state. The
// world's seed and the run's settings, the content version the match was played with,
// and per frame its length, the wall-clock reading the match timer used, what the
// player's controls consumed (after the platform's input layer: stick and axis values,
// button edges, mouse rays as the world points they hit) and the HUD buttons clicked.
//
// The file format is our own, little-endian, version kFormatVersion:
//
//   magic "CBRECORD" (8 bytes), u16 format version, u16 header bytes that follow,
//   header:  u64 seed, i32 match time (-1: the tuning value), u8 settings bits,
//            f64 wall clock before the first frame, u16 length + content version text
//   u32 frame count, then each frame:
//            f64 length, f64 wall clock, u8 parts (bit 0 controls, bit 1 clicks),
//            controls: u16 button bits + 11 f32 (key axes, mouse hit point, the two
//            on-screen sticks, the pad's two sticks),
//            clicks: u8 count, each u8 length + the button's object path
//   u64 FNV-1a of every byte before it.
//
// ReadRecording is a pure function over bytes, so it can be fuzzed: every count and
// size is checked against what is left before anything is reserved.

#include "platform/core/math.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace cagebreak::replay {

inline constexpr char kMagic[8] = {'C', 'B', 'R', 'E', 'C', 'O', 'R', 'D'};
inline constexpr uint16_t kFormatVersion = 1;
// Longest texts kept: a content version, a button's object path.
inline constexpr size_t kMaxTextLength = 255;
inline constexpr size_t kMaxClicksPerFrame = 16;
// A day of frames at 60 a second: longer counts are refused as damaged.
inline constexpr uint32_t kMaxFrames = 60u * 60u * 60u * 24u;

// Button bits of Controls::buttons.
enum ControlButton : uint16_t {
    kTouchMode = 1 << 0, // the on-screen sticks are in use
    kRightDown = 1 << 1, // mouse right: pressed, held, released this frame
    kRightHeld = 1 << 2,
    kRightUp = 1 << 3,
    kAimHit = 1 << 4,   // the mouse ray hit something: aimPoint holds where
    kLeftFire = 1 << 5, // mouse left held, not on a HUD widget
    kItemKey = 1 << 6,  // H, Space, C pressed this frame
    kRollKey = 1 << 7,
    kRescueKey = 1 << 8,
    kAimStickHeld = 1 << 9, // the on-screen aiming stick is pressed
    kAimStickUp = 1 << 10,  // ... and was released (not yet handled)
    kPadConnected = 1 << 11,
    kPadRoll = 1 << 12, // pad A, X, Y pressed this frame
    kPadItem = 1 << 13,
    kPadRescue = 1 << 14,
    kAllButtons = (1 << 15) - 1,
};

struct Controls {
    uint16_t buttons = 0;
    Vec2 keyAxes{0}; // "Horizontal", "Vertical"
    Vec3 aimPoint{0};
    Vec2 moveStick{0}; // the on-screen sticks' coordinates, inside the unit disk
    Vec2 aimStick{0};
    Vec2 padLeft{0}; // the pad's sticks as the device gives them (y down)
    Vec2 padRight{0};

    bool operator==(const Controls&) const = default;
};

struct Frame {
    double length = 0;                // unscaled seconds
    double wallClock = 0;             // the reading every wall-clock read of this frame got
    std::optional<Controls> controls; // absent: the HUD read nothing this frame
    std::vector<std::string> clicks;  // object paths of the buttons clicked, in order

    bool operator==(const Frame&) const = default;
};

// Settings bits of Recording::settings.
enum RecordedSetting : uint8_t {
    kAutoConfirm = 1 << 0, // the tutorial and the banner confirmed themselves
    kColorBlind = 1 << 1,
    kAllSettings = (1 << 2) - 1,
};

struct Recording {
    uint64_t seed = 1;
    int32_t matchTime = -1; // seconds; -1: the tuning value
    uint8_t settings = 0;
    double wallClockStart = 0;
    std::string contentVersion;
    std::vector<Frame> frames;

    bool operator==(const Recording&) const = default;
};

// The recording as bytes; texts and click lists longer than the limits are cut to them.
std::vector<std::byte> WriteRecording(const Recording& recording);

struct ReadError {
    std::string message;
};

// The recording in `bytes`, or what is wrong with them (never throws, never reads past
// the span).
std::variant<Recording, ReadError> ReadRecording(std::span<const std::byte> bytes);

// Refuses a recording of other content: nothing when `recording` plays with `contentVersion`.
std::optional<std::string> CheckContentVersion(const Recording& recording, const std::string& contentVersion);

} // namespace cagebreak::replay
