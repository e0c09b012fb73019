#pragma once
// A turntable's input: dragging the preview turns the stand about the world's up axis,
// a tap fires the preview hero's "Shoot" trigger. Sits on a transparent graphic over the
// preview (the shop's and the home screen's).

#include "platform/core/handle.h"
#include "platform/ui/ui.h"

namespace cagebreak {

class Animator;

class RotaObject : public Component, public DragHandler, public PointerClickHandler {
public:
    Handle<GameObject> baseHero; // the turntable
    float speedRota = 0.5f;      // degrees per pixel of drag
    Handle<Animator> animator;   // the preview now shown; set by whoever shows a hero

    void OnDrag(const PointerEvent& e) override;
    void OnPointerClick(const PointerEvent& e) override;
};

} // namespace cagebreak
