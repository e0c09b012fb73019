#pragma once
// An on-screen stick of the touch controls: a background (this object) and a handle
// (`stick`) that follows the finger within `dragRadius` canvas units and glides back to
// the centre on the fixed steps after release.
//
// A movement stick jumps under the finger and returns to its laid-out place at release;
// an aiming stick (`isRota`) stays put and tints its background while pushed far. The
// HUD polls `MoveInput`, `pressed` and `pointerUp` (which it clears itself, so each
// release is handled once).
//
// Layout expectations: the stick lives under a screen Canvas, carries a CanvasGroup and a
// raycast-target Graphic; the handle is anchored at the stick's centre, so its anchored
// position is its offset from the centre in canvas units. Positions here are canvas
// units, never pixels: pointer positions are converted with RectTransform::ScreenToLocal
// and SetPivotScreenPosition, so the stick feels the same at every window size.
//
// One pointer owns a pressed stick (finger or mouse): other fingers landing on it, moving
// or lifting elsewhere leave it alone, so two sticks work with two thumbs at once.

#include "hud/alpha_controll.h"
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/math.h"
#include "platform/render/color.h"
#include "platform/ui/theme.h"
#include "platform/ui/ui.h"

namespace cagebreak {

class Image;
class Transform;

class EasyJoystick : public Component, public PointerDownHandler, public DragHandler, public PointerUpHandler {
public:
    Handle<RectTransform> stick; // the handle
    float returnRate = 15;       // share of the remaining offset removed per second after release
    float dragRadius = 65;       // canvas units
    AlphaControll colorAlpha;
    UiEvent<EasyJoystick&, Vec2> OnStartJoystickMovement;
    UiEvent<EasyJoystick&, Vec2> OnJoystickMovement;
    UiEvent<EasyJoystick&> OnEndJoystickMovement;
    bool _returnHandle = false;
    bool pressed = false;
    bool isEnabled = true;
    Handle<RectTransform> _canvas; // found on the first frame
    Vec3 globalStickPos{0};        // the finger's last point, canvas units (z 0)
    Vec2 stickOffset{0};
    Handle<CanvasGroup> canvasGroup;
    bool pointerUp = false; // a release the HUD has not handled yet; the HUD clears it
    bool isRota = false;
    Handle<Image> imgBgr;
    Color idleColor;
    Color dragColor;
    Vec3 defaulPos{0}; // the laid-out anchored position (canvas units, z 0), taken on the first frame

    // Offsets longer than this tint an aiming stick with dragColor.
    static constexpr float kDragTintDistance = 60;

    // The handle's offset over dragRadius, inside the unit disk; x right, y up.
    Vec2 Coordinates() const;
    // The stick as a ground direction: screen right is world x, screen up world z.
    Vec3 MoveInput() const;
    // Turns `transformToRotate` toward the stick's direction by a fraction frame time x
    // speed of the way (1 or more lands on it); a centred stick leaves it alone.
    void Rotate(Transform& transformToRotate, float speed) const;
    // The same turn toward stick coordinates `c`, by `fraction` of the way.
    static void RotateAlong(Transform& transformToRotate, Vec2 c, float fraction);
    bool IsPressed() const { return pressed; }
    void Enable(bool enable) { isEnabled = enable; }

    void Start() override;
    void FixedUpdate() override;
    void OnDisable() override;
    void OnPointerDown(const PointerEvent& e) override;
    void OnDrag(const PointerEvent& e) override;
    void OnPointerUp(const PointerEvent& e) override;

private:
    static constexpr int kNoPointer = -1000;

    Vec2 HandleOffsetFor(Vec2 screen);
    void EndPress();

    int pointerId_ = kNoPointer;
};

// The look of a stick built by CreateJoystick; sizes in canvas units.
struct JoystickLook {
    float size = 180;      // the background disc
    float handleSize = 84; // the handle disc
    float dragRadius = 65; // how far the handle travels
    float touchZone = 0;   // larger than size: an invisible square of this side that takes the touch
    Color background{1, 1, 1, 0.35f};
    Color handle{1, 1, 1, 0.9f};
    Color idleColor{1, 1, 1, 0.35f};       // aiming stick pushed 60 units or less
    Color dragColor{1, 0.42f, 0.2f, 0.6f}; // aiming stick pushed further
};

// A stick under `parent` (a screen canvas or a node in one): a background disc with a
// CanvasGroup, an optional touch zone, and the handle, wired to a new EasyJoystick. The
// layout's position is the stick's centre; its size is the look's.
EasyJoystick& CreateJoystick(GameObject& parent, const std::string& name, const theme::Layout& layout, bool isRota,
                             const JoystickLook& look = {});

} // namespace cagebreak
