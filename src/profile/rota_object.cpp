#include "profile/rota_object.h"

#include "platform/anim/animator.h"

namespace cagebreak {

void RotaObject::OnDrag(const PointerEvent& e) {
    GameObject* base = baseHero.get();
    if (base == nullptr) {
        return;
    }
    // About the world's up axis through the stand itself: only its rotation changes.
    Transform& t = base->transform();
    t.SetRotation(AngleAxis(-(e.delta.x * speedRota), vec::Up) * t.rotation());
}

void RotaObject::OnPointerClick(const PointerEvent& e) {
    if (!e.IsTap()) {
        return;
    }
    if (Animator* a = animator.get()) {
        a->SetTrigger("Shoot");
    }
}

} // namespace cagebreak
