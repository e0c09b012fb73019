/*
 * Lets the viewer of a replay switch between the follow camera and free flight. Start puts up the
 * hint line, and Update flips the mode on F, then moves the follow camera's own transform from the
 * held keys while free.
 */
#include "app/replay_camera.h"

#include "hud/camera_controller.h"
#include "match/arena_manager.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/theme.h"

namespace cagebreak::app {

void ReplayCamera::Start() {
    GameObject& canvas = theme::CreateCanvas(world(), "ReplayHint", 50);
    Text& t = theme::CreateText(canvas, "Hint", kHint, theme::Layout::At(Vec2(0.5f, 0), Vec2(0, 6), Vec2(1100, 40)), 24,
                                theme::kGold, true);
    t.outline = 2;
    label_ = Handle<Text>(&t);
}

void ReplayCamera::Update() {
    InputSystem* in = GetInput(world());
    ArenaManager* am = ArenaManager::Instance();
    CameraController* follow = am != nullptr ? am->cameraController.get() : nullptr;
    if (in == nullptr || follow == nullptr) {
        return;
    }
    if (in->GetKeyDown(Key::F)) {
        free_ = !free_;
        // Switched off during free flight, so the follow camera does not pull the rig back to its
        // target.
        follow->SetEnabled(!free_);
        if (Text* t = label_.get()) {
            t->SetText(free_ ? kFreeHint : kHint);
        }
    }
    if (!free_) {
        return;
    }
    // Opposite keys cancel out, and holding both keys of one direction still counts as 1. Height
    // has one key each way, so it is passed twice.
    auto axis = [in](Key plus, Key plus2, Key minus, Key minus2) {
        return (in->GetKey(plus) || in->GetKey(plus2) ? 1.f : 0.f) -
               (in->GetKey(minus) || in->GetKey(minus2) ? 1.f : 0.f);
    };
    Vec3 move(axis(Key::D, Key::Right, Key::A, Key::Left), axis(Key::E, Key::E, Key::Q, Key::Q),
              axis(Key::W, Key::Up, Key::S, Key::Down));
    float speed = kSpeed * (in->GetKey(Key::LeftShift) || in->GetKey(Key::RightShift) ? 3.f : 1.f);
    // Real seconds: the free camera flies while the match is frozen too.
    Transform& rig = follow->transform();
    // With Shift held, a frame of 0.1 s moves the rig 14 * 3 * 0.1 = 4.2 units along each pressed
    // axis.
    rig.SetPosition(rig.position() + move * (speed * static_cast<float>(world().time().unscaledDeltaTime)));
}

} // namespace cagebreak::app
