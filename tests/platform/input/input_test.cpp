/*
 * Checks how queued input events turn into the state a frame can read. Each test queues events on
 * an InputSystem installed into a World, runs a frame and then reads keys, axes, mouse, touches or
 * typed text. That frame between queueing and reading is what brings the events in. Down and up
 * edges last for one frame, while held state stays until the release.
 */
#include "platform/input/input.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

class InputTest : public ::testing::Test {
protected:
    InputTest() : input(InstallInput(world)) {}
    void Frame() { world.Frame(1.0 / 60); }
    // Declared before input because members are initialised in declaration order and InstallInput
    // needs a constructed World.
    World world;
    InputSystem& input;
};

TEST_F(InputTest, APressIsSeenInExactlyOneFrame) {
    input.Queue(InputEvent::KeyDown(Key::H));
    Frame();
    EXPECT_TRUE(input.GetKeyDown(Key::H));
    EXPECT_TRUE(input.GetKey(Key::H));
    Frame();
    Frame();
    EXPECT_FALSE(input.GetKeyDown(Key::H)) << "held, not pressed again";
    EXPECT_TRUE(input.GetKey(Key::H));
    input.Queue(InputEvent::KeyDown(Key::H)); // a repeated down while held
    Frame();
    EXPECT_FALSE(input.GetKeyDown(Key::H));
    input.Queue(InputEvent::KeyUp(Key::H));
    Frame();
    EXPECT_TRUE(input.GetKeyUp(Key::H));
    EXPECT_FALSE(input.GetKey(Key::H));
    Frame();
    EXPECT_FALSE(input.GetKeyUp(Key::H));
    // Pressed and released between two frames: still one press.
    input.Queue(InputEvent::KeyDown(Key::Space));
    // Both edges show in the same frame, while GetKey gives the state after the last event, so it
    // is false.
    input.Queue(InputEvent::KeyUp(Key::Space));
    Frame();
    EXPECT_TRUE(input.GetKeyDown(Key::Space));
    EXPECT_TRUE(input.GetKeyUp(Key::Space));
    EXPECT_FALSE(input.GetKey(Key::Space));
    Frame();
    EXPECT_FALSE(input.GetKeyDown(Key::Space));
}

TEST_F(InputTest, AxesAreRawMinusOneZeroOne) {
    struct Case {
        std::vector<Key> held;
        float horizontal, vertical;
    };
    // Opposite keys cancel (A with D gives 0), two keys for one direction still give 1, not 2, and
    // a diagonal is not normalised (D with S gives 1 and -1).
    const Case cases[] = {
        {{}, 0, 0},           {{Key::D}, 1, 0},          {{Key::A}, -1, 0},
        {{Key::Left}, -1, 0}, {{Key::A, Key::D}, 0, 0},  {{Key::W}, 0, 1},
        {{Key::Down}, 0, -1}, {{Key::W, Key::Up}, 0, 1}, {{Key::D, Key::S}, 1, -1},
    };
    for (const Case& c : cases) {
        for (Key k : c.held) {
            input.Queue(InputEvent::KeyDown(k));
        }
        Frame();
        EXPECT_EQ(input.GetAxisRaw("Horizontal"), c.horizontal);
        EXPECT_EQ(input.GetAxisRaw("Vertical"), c.vertical);
        EXPECT_EQ(input.GetAxis("Horizontal"), c.horizontal) << "no gamepad: the keys alone";
        for (Key k : c.held) {
            // Releasing the keys and running a frame keeps one case's held keys out of the next.
            input.Queue(InputEvent::KeyUp(k));
        }
        Frame();
    }
    // An axis name the system does not know reads as 0.
    EXPECT_EQ(input.GetAxisRaw("Sideways"), 0);
}

TEST_F(InputTest, MouseButtonsHaveDownHeldAndUpEdges) {
    input.Queue(InputEvent::MouseMove(Vec2(100, 50)));
    input.Queue(InputEvent::MouseDown(MouseButton::Right, Vec2(100, 50)));
    Frame();
    EXPECT_TRUE(input.GetMouseButtonDown(MouseButton::Right));
    EXPECT_TRUE(input.GetMouseButton(MouseButton::Right));
    EXPECT_FALSE(input.GetMouseButton(MouseButton::Left));
    EXPECT_EQ(input.mousePosition(), Vec2(100, 50));
    Frame();
    EXPECT_FALSE(input.GetMouseButtonDown(MouseButton::Right));
    EXPECT_TRUE(input.GetMouseButton(MouseButton::Right));
    // The release carries its own position, so the pointer goes from (100, 50) to (110, 60) with
    // no MouseMove.
    input.Queue(InputEvent::MouseUp(MouseButton::Right, Vec2(110, 60)));
    Frame();
    EXPECT_TRUE(input.GetMouseButtonUp(MouseButton::Right));
    EXPECT_FALSE(input.GetMouseButton(MouseButton::Right));
    EXPECT_EQ(input.mousePosition(), Vec2(110, 60));
    EXPECT_TRUE(input.pointerEvents().empty()) << "only the left button is a UI pointer";
}

TEST_F(InputTest, TouchesReportPhasesAndDeltas) {
    input.Queue(InputEvent::TouchDown(0, Vec2(10, 10)));
    input.Queue(InputEvent::TouchDown(1, Vec2(500, 10)));
    Frame();
    ASSERT_EQ(input.touchCount(), 2);
    EXPECT_EQ(input.touches()[0].phase, TouchPhase::Began);
    // Finger 0 gets no event this frame but must still be listed, as Stationary. Finger 1's delta
    // is (520 - 500, 30 - 10) = (20, 20).
    input.Queue(InputEvent::TouchMove(1, Vec2(520, 30)));
    Frame();
    ASSERT_EQ(input.touchCount(), 2);
    EXPECT_EQ(input.touches()[0].phase, TouchPhase::Stationary);
    EXPECT_EQ(input.touches()[1].phase, TouchPhase::Moved);
    EXPECT_EQ(input.touches()[1].deltaPosition, Vec2(20, 20));
    input.Queue(InputEvent::TouchUp(0, Vec2(10, 10)));
    Frame();
    ASSERT_EQ(input.touchCount(), 2);
    EXPECT_EQ(input.touches()[0].phase, TouchPhase::Ended);
    Frame();
    EXPECT_EQ(input.touchCount(), 1) << "an ended touch is reported for one frame";
    // Finger 1 has moved down to index 0, so an index into touches() does not identify a finger
    // from frame to frame.
    EXPECT_EQ(input.touches()[0].fingerId, 1);
}

TEST_F(InputTest, MouseAsTouchTurnsTheLeftButtonIntoFingerZero) {
    input.SetMouseAsTouch(true);
    input.Queue(InputEvent::MouseDown(MouseButton::Left, Vec2(40, 40)));
    Frame();
    ASSERT_EQ(input.touchCount(), 1);
    EXPECT_EQ(input.touches()[0].fingerId, 0);
    // One press gives both a touch and a pointer event, each with id 0.
    ASSERT_EQ(input.pointerEvents().size(), 1u);
    EXPECT_EQ(input.pointerEvents()[0].id, 0);
    input.Queue(InputEvent::MouseMove(Vec2(60, 40)));
    // Move and release arrive in one frame: the phase is Ended, yet the delta still covers the
    // move, 60 - 40 = 20.
    input.Queue(InputEvent::MouseUp(MouseButton::Left, Vec2(60, 40)));
    Frame();
    EXPECT_EQ(input.touches()[0].phase, TouchPhase::Ended);
    EXPECT_EQ(input.touches()[0].deltaPosition, Vec2(20, 0));
}

TEST_F(InputTest, ScriptedInputQueuesEventsAtTheirFrames) {
    ScriptedInput script;
    // Frame numbers match frameCount, which is 1 after the first Frame(), so this press is seen in
    // the third pass of the loop.
    script.TapKey(3, Key::C);
    script.At(5, InputEvent::Typed("hi"));
    input.AddSource(script);
    std::vector<uint64_t> pressed;
    std::string typed;
    // Six frames go one past the last scripted event at frame 5. Text reported for more than one
    // frame would make typed read "hihi".
    for (int i = 0; i < 6; ++i) {
        Frame();
        if (input.GetKeyDown(Key::C)) {
            pressed.push_back(world.time().frameCount);
        }
        typed += input.inputString();
    }
    EXPECT_EQ(pressed, (std::vector<uint64_t>{3}));
    EXPECT_EQ(typed, "hi");
    EXPECT_TRUE(script.done());
}

TEST_F(InputTest, InputIsSampledAtTimeScaleZero) {
    // Scale 0 stops game time but not the frame's input step, so a key can still be read during a
    // pause.
    world.SetTimeScale(0);
    input.Queue(InputEvent::KeyDown(Key::Escape));
    Frame();
    EXPECT_TRUE(input.GetKeyDown(Key::Escape));
}

} // namespace
} // namespace cagebreak
