#include "hud/easy_joystick.h"

#include "platform/core/game_object.h"
#include "platform/core/transform.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"

#include <algorithm>
#include <limits>

namespace cagebreak {

namespace {

// A touch zone moves with its stick; while the stick is held the zone must not swallow
// other fingers' taps on the buttons it now covers.
class ZoneWhileIdle : public Component, public HitTestFilter {
public:
    Handle<EasyJoystick> joystick;
    bool IsHitValid(Vec2) const override {
        const EasyJoystick* j = joystick.get();
        return j == nullptr || !j->pressed;
    }
};

} // namespace

Vec2 EasyJoystick::Coordinates() const {
    const RectTransform* handle = stick.get();
    if (handle == nullptr) {
        return Vec2(0);
    }
    Vec2 offset = handle->anchoredPosition;
    if (glm::length(offset) >= dragRadius) {
        return Normalize(offset);
    }
    return offset / dragRadius;
}

Vec3 EasyJoystick::MoveInput() const {
    Vec2 c = Coordinates();
    return Vec3(c.x, 0, c.y);
}

void EasyJoystick::Rotate(Transform& transformToRotate, float speed) const {
    RotateAlong(transformToRotate, Coordinates(), world().time().dt() * speed);
}

void EasyJoystick::RotateAlong(Transform& transformToRotate, Vec2 c, float fraction) {
    if (glm::dot(c, c) < 1e-10f) {
        return;
    }
    Quat goal = LookRotation(Vec3(c.x, 0, c.y), vec::Up);
    // Slerp at t = 1 is only close to the goal; a full step must land on it exactly.
    transformToRotate.SetRotation(fraction >= 1 ? goal : Slerp(transformToRotate.rotation(), goal, fraction));
}

void EasyJoystick::Start() {
    canvasGroup = Handle<CanvasGroup>(GetComponent<CanvasGroup>());
    _returnHandle = true;
    RectTransform* self = GetComponent<RectTransform>();
    if (self != nullptr) {
        self->pivot = Vec2(0.5f);
    }
    if (RectTransform* handle = stick.get()) {
        if (handle->gameObject().parent() != &gameObject()) {
            handle->gameObject().SetParent(&gameObject(), false);
        }
        // The offset is the anchored position only when the anchor is our centre.
        handle->anchorMin = handle->anchorMax = Vec2(0.5f);
    }
    _canvas = {};
    for (GameObject* o = &gameObject(); o != nullptr; o = o->parent()) {
        if (o->GetComponent<Canvas>() != nullptr) {
            _canvas = Handle<RectTransform>(o->GetComponent<RectTransform>());
            break;
        }
    }
    if (self != nullptr) {
        defaulPos = Vec3(self->anchoredPosition, 0);
    }
}

Vec2 EasyJoystick::HandleOffsetFor(Vec2 screen) {
    RectTransform* handle = stick.get();
    if (handle == nullptr) {
        return Vec2(0);
    }
    RectTransform* self = GetComponent<RectTransform>();
    // Without a canvas (or before the first layout) the finger has no place on it.
    if (self != nullptr && _canvas.get() != nullptr && self->pixelsPerUnit() > 0) {
        Vec2 local = self->ScreenToLocal(screen);
        UiRect r = self->rect();
        globalStickPos = Vec3(r.min + self->pivot * r.size() + local, 0);
        handle->anchoredPosition = local;
    }
    Vec2 offset = handle->anchoredPosition;
    float radius = std::max(dragRadius, 0.f);
    if (glm::length(offset) > radius) {
        offset = Normalize(offset) * radius;
        handle->anchoredPosition = offset;
    }
    return offset;
}

void EasyJoystick::OnPointerDown(const PointerEvent& e) {
    if (pressed && e.pointerId != pointerId_) {
        return; // another finger already holds this stick
    }
    RectTransform* self = GetComponent<RectTransform>();
    if (!isRota && self != nullptr && _canvas.get() != nullptr) {
        self->SetPivotScreenPosition(e.position);
    }
    _returnHandle = false;
    pressed = true;
    pointerId_ = e.pointerId;
    stickOffset = HandleOffsetFor(e.position);
    if (RectTransform* handle = stick.get()) {
        handle->anchoredPosition = stickOffset;
    }
    if (OnStartJoystickMovement.listenerCount() > 0) {
        OnStartJoystickMovement.Invoke(*this, Coordinates());
    }
}

void EasyJoystick::OnDrag(const PointerEvent& e) {
    if (!pressed || e.pointerId != pointerId_) {
        return;
    }
    stickOffset = HandleOffsetFor(e.position);
    if (RectTransform* handle = stick.get()) {
        handle->anchoredPosition = stickOffset;
    }
    if (OnJoystickMovement.listenerCount() > 0) {
        OnJoystickMovement.Invoke(*this, Coordinates());
    }
}

void EasyJoystick::OnPointerUp(const PointerEvent& e) {
    if (!pressed || e.pointerId != pointerId_) {
        return;
    }
    pointerUp = true;
    _returnHandle = true;
    pressed = false;
    pointerId_ = kNoPointer;
    if (OnEndJoystickMovement.listenerCount() > 0) {
        OnEndJoystickMovement.Invoke(*this);
    }
    EndPress();
}

void EasyJoystick::EndPress() {
    _returnHandle = true;
    pressed = false;
    pointerId_ = kNoPointer;
    if (!isRota) {
        if (RectTransform* self = GetComponent<RectTransform>()) {
            self->anchoredPosition = Vec2(defaulPos);
        }
    }
}

void EasyJoystick::OnDisable() {
    // A hidden stick never hears its finger lift; let go now rather than stay held,
    // without reporting a release the player did not make.
    if (pressed) {
        EndPress();
    }
}

void EasyJoystick::FixedUpdate() {
    if (_returnHandle) {
        if (RectTransform* handle = stick.get()) {
            Vec2 offset = handle->anchoredPosition;
            if (glm::length(offset) > std::numeric_limits<float>::denorm_min()) {
                // More than the whole offset in one step would overshoot past the centre.
                float share = std::clamp(returnRate * static_cast<float>(Time::kFixedDeltaTime), 0.f, 1.f);
                handle->anchoredPosition = offset - offset * share;
            } else {
                // The length underflows long before the components do; centre exactly.
                handle->anchoredPosition = Vec2(0);
                _returnHandle = false;
            }
        } else {
            _returnHandle = false;
        }
    }
    CanvasGroup* group = canvasGroup.get();
    if (isEnabled) {
        if (isRota) {
            if (Image* bg = imgBgr.get()) {
                const RectTransform* handle = stick.get();
                float length = handle != nullptr ? glm::length(handle->anchoredPosition) : 0.f;
                bg->color = length > kDragTintDistance ? dragColor : idleColor;
            }
        }
        if (group != nullptr) {
            group->alpha = pressed ? colorAlpha.pressedAlpha : colorAlpha.idleAlpha;
            group->blocksRaycasts = true;
            group->interactable = true;
        }
    } else if (group != nullptr) {
        group->alpha = 0;
        group->blocksRaycasts = false;
        group->interactable = false;
    }
}

EasyJoystick& CreateJoystick(GameObject& parent, const std::string& name, const theme::Layout& layout, bool isRota,
                             const JoystickLook& look) {
    theme::Layout l = layout;
    l.size = Vec2(look.size);
    l.pivot = Vec2(0.5f); // the layout's position is the stick's centre, as its first frame makes it
    GameObject& bg = theme::CreateNode(parent, name, l);
    Image& image = bg.AddComponent<Image>(Sprite::MakeCircle(), look.background);
    bg.AddComponent<CanvasGroup>();
    auto& j = bg.AddComponent<EasyJoystick>();
    if (look.touchZone > look.size) {
        // Drawn below the handle and invisible.
        GameObject& zone = theme::CreateNode(bg, name + "Zone", theme::Layout::Center(Vec2(look.touchZone)));
        zone.AddComponent<Image>(Sprite::Solid(), Color(0, 0, 0, 0));
        zone.AddComponent<ZoneWhileIdle>().joystick = Handle<EasyJoystick>(&j);
    }
    GameObject& handle = theme::CreateNode(bg, name + "Handle", theme::Layout::Center(Vec2(look.handleSize)));
    handle.AddComponent<Image>(Sprite::MakeCircle(), look.handle).raycastTarget = false;
    j.stick = Handle<RectTransform>(handle.GetComponent<RectTransform>());
    j.dragRadius = look.dragRadius;
    j.isRota = isRota;
    j.imgBgr = Handle<Image>(&image);
    j.idleColor = look.idleColor;
    j.dragColor = look.dragColor;
    return j;
}

} // namespace cagebreak
