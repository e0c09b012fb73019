#pragma once
// What the player's controls read in one frame, after the platform's input layer: the
// values the HUD turns into moves, aims and shots. The HUD fills one every frame it
// drives the hero and hands it to the world's PlayerControlsTap (when one is installed)
// before acting on it, so a recorder can keep it and a replay can replace it. Nothing in
// it depends on the window: the mouse ray is kept as the world point it hit.

#include "platform/core/math.h"
#include "platform/core/world.h"

#include <functional>

namespace cagebreak {

struct PlayerControls {
    bool touchMode = false; // the on-screen sticks, else mouse and keyboard
    // Mouse and keyboard.
    Vec2 keyAxes{0}; // "Horizontal", "Vertical"
    bool rightDown = false;
    bool rightHeld = false;
    bool rightUp = false;
    bool aimHit = false; // with the right button held, the mouse ray hit aimPoint
    Vec3 aimPoint{0};
    bool leftFire = false; // the left button held, pressed somewhere off the HUD
    bool itemKey = false;  // H, Space and C pressed this frame
    bool rollKey = false;
    bool rescueKey = false;
    // Touch: the sticks' coordinates inside the unit disk (x right, y up).
    Vec2 moveStick{0};
    bool aimStickHeld = false;
    bool aimStickUp = false; // a release of the aiming stick not handled yet
    Vec2 aimStick{0};
    // The first gamepad: its sticks as the device reports them (y down) and A, X, Y
    // pressed this frame.
    bool padConnected = false;
    Vec2 padLeft{0};
    Vec2 padRight{0};
    bool padRoll = false;
    bool padItem = false;
    bool padRescue = false;

    bool operator==(const PlayerControls&) const = default;
};

// Sees, and may replace, each frame's controls before the HUD acts on them.
class PlayerControlsTap final : public System {
public:
    std::function<void(PlayerControls&)> consume;
};

} // namespace cagebreak
