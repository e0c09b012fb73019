#pragma once
// A windowless world with the null renderer (1280 x 720), input and the UI, and
// helpers to press, drag and release pointers.

#include "platform/input/input.h"
#include "platform/render/renderer.h"
#include "platform/ui/theme.h"

#include <gtest/gtest.h>

namespace cagebreak::testing {

class UiFixture : public ::testing::Test {
protected:
    UiFixture() {
        RendererOptions o;
        o.null = true;
        InstallRenderer(world, o);
        input = &InstallInput(world);
        ui = &InstallUi(world);
        canvas = &theme::CreateCanvas(world, "Canvas");
    }

    void Frame() { world.Frame(1.0 / 60); }
    void Down(Vec2 p, int finger = kMousePointerId) {
        input->Queue(finger == kMousePointerId ? InputEvent::MouseDown(MouseButton::Left, p)
                                               : InputEvent::TouchDown(finger, p));
    }
    void Move(Vec2 p, int finger = kMousePointerId) {
        input->Queue(finger == kMousePointerId ? InputEvent::MouseMove(p) : InputEvent::TouchMove(finger, p));
    }
    void Up(Vec2 p, int finger = kMousePointerId) {
        input->Queue(finger == kMousePointerId ? InputEvent::MouseUp(MouseButton::Left, p)
                                               : InputEvent::TouchUp(finger, p));
    }
    // Down and up at one point, each in its own frame.
    void Tap(Vec2 p) {
        Down(p);
        Frame();
        Up(p);
        Frame();
    }
    // A button of `size` with its centre at canvas point `centre` (canvas = screen here).
    Button& MakeButton(GameObject& parent, const char* name, Vec2 centre, Vec2 size = Vec2(200, 100)) {
        return theme::CreateButton(parent, name, name, theme::Layout::At(Vec2(0), centre, size));
    }

    World world;
    InputSystem* input = nullptr;
    UiSystem* ui = nullptr;
    GameObject* canvas = nullptr;
};

} // namespace cagebreak::testing
