#pragma once
// A windowless HUD canvas with a movement stick (bottom left) and an aiming stick
// (bottom right), driven by real pointer events through the input and UI systems.

#include "hud/easy_joystick.h"
#include "platform/input/input.h"
#include "platform/render/renderer.h"
#include "platform/ui/theme.h"
#include "platform/ui/widgets.h"

#include <gtest/gtest.h>

namespace cagebreak::testing {

inline constexpr Color kIdleTint{0.2f, 0.2f, 0.2f, 1};
inline constexpr Color kDragTint{1, 0.3f, 0.1f, 1};

struct StickRig {
    // The screen size sets the pixels per canvas unit (1280 x 720 is one).
    explicit StickRig(int width = 1280, int height = 720) {
        RendererOptions o;
        o.null = true;
        o.width = width;
        o.height = height;
        InstallRenderer(world, o);
        input = &InstallInput(world);
        InstallUi(world, UiOptions{UiDrawMode::None});
        GameObject& canvas = theme::CreateCanvas(world, "Hud");
        move = &MakeStick(canvas, "MoveStick", Vec2(0, 0), Vec2(220, 200), false);
        aim = &MakeStick(canvas, "AimStick", Vec2(1, 0), Vec2(-220, 200), true);
        Frame(); // first frames and the first layout
    }

    EasyJoystick& MakeStick(GameObject& canvas, const char* name, Vec2 anchor, Vec2 position, bool rota) {
        GameObject& bg = theme::CreateNode(canvas, name, theme::Layout::At(anchor, position, Vec2(180)));
        Image& image = bg.AddComponent<Image>();
        bg.AddComponent<CanvasGroup>();
        GameObject& handle = theme::CreateNode(bg, "Handle", theme::Layout::Center(Vec2(80)));
        handle.AddComponent<Image>().raycastTarget = false;
        auto& j = bg.AddComponent<EasyJoystick>();
        j.stick = Handle<RectTransform>(handle.GetComponent<RectTransform>());
        j.isRota = rota;
        j.imgBgr = Handle<Image>(&image);
        j.idleColor = kIdleTint;
        j.dragColor = kDragTint;
        return j;
    }

    // 0.02 s frames: one fixed step each, as a phone at 50 fps.
    void Frame() { world.Frame(0.02); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            Frame();
        }
    }
    void Down(Vec2 p, int finger = 0) { input->Queue(InputEvent::TouchDown(finger, p)); }
    void Move(Vec2 p, int finger = 0) { input->Queue(InputEvent::TouchMove(finger, p)); }
    void Up(Vec2 p, int finger = 0) { input->Queue(InputEvent::TouchUp(finger, p)); }

    static RectTransform& Rect(EasyJoystick& j) { return *j.GetComponent<RectTransform>(); }
    static Vec2 HandleOffset(EasyJoystick& j) { return j.stick.get()->anchoredPosition; }
    // The stick's centre on screen and a point `units` canvas units away from it.
    static Vec2 Centre(EasyJoystick& j) { return Rect(j).pivotScreenPosition(); }
    static Vec2 At(EasyJoystick& j, Vec2 units) { return Centre(j) + units * Rect(j).pixelsPerUnit(); }

    World world;
    InputSystem* input = nullptr;
    EasyJoystick* move = nullptr;
    EasyJoystick* aim = nullptr;
};

} // namespace cagebreak::testing
