#pragma once
// Input: keys, axes, mouse, touches and gamepads, sampled once per frame in the input
// step (frame step 4) from queued raw events. The window feeds SDL's events; tests and
// windowless runs feed a ScriptedInput. Nothing here reads a device directly, so a
// frame's input is exactly the events queued before it.
//
// Screen positions are drawable pixels, origin bottom-left, y up.

#include "platform/core/math.h"
#include "platform/core/world.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cagebreak {

enum class Key : uint16_t {
    Unknown = 0,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Num0,
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    Space,
    Escape,
    Enter,
    Backspace,
    Tab,
    Delete,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    LeftShift,
    RightShift,
    LeftCtrl,
    RightCtrl,
    LeftAlt,
    RightAlt,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Count
};

enum class MouseButton : int { Left = 0, Right = 1, Middle = 2 };
inline constexpr int kMouseButtonCount = 3;

enum class TouchPhase { Began, Moved, Stationary, Ended };

struct Touch {
    int fingerId = 0; // small and stable while the finger is down (0, 1, ...)
    Vec2 position{0};
    Vec2 deltaPosition{0};
    TouchPhase phase = TouchPhase::Began;
};

enum class GamepadButton : int {
    A,
    B,
    X,
    Y,
    Back,
    Start,
    LeftShoulder,
    RightShoulder,
    DpadUp,
    DpadDown,
    DpadLeft,
    DpadRight,
    Count
};
enum class GamepadAxis : int { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger, Count };

// A pointer for the UI: the mouse's left button (id kMousePointerId) or one finger.
inline constexpr int kMousePointerId = -1;
enum class PointerPhase { Down, Move, Up };
struct PointerSample {
    int id = kMousePointerId;
    PointerPhase phase = PointerPhase::Down;
    Vec2 position{0};
};

// A raw event, applied at the next input step.
struct InputEvent {
    enum class Type {
        KeyDown,
        KeyUp,
        MouseMove,
        MouseDown,
        MouseUp,
        MouseWheel,
        TouchDown,
        TouchMove,
        TouchUp,
        Text,
        GamepadConnected,
        GamepadDisconnected,
        GamepadButtonDown,
        GamepadButtonUp,
        GamepadAxisMotion
    };
    Type type = Type::KeyDown;
    Key key = Key::Unknown;
    int button = 0; // mouse or gamepad button, gamepad axis
    int finger = 0; // touch finger id
    Vec2 position{0};
    float value = 0; // wheel delta, axis value in [-1, 1]
    std::string text;

    static InputEvent KeyDown(Key k) { return InputEvent{Type::KeyDown, k, 0, 0, {}, 0, {}}; }
    static InputEvent KeyUp(Key k) { return InputEvent{Type::KeyUp, k, 0, 0, {}, 0, {}}; }
    static InputEvent MouseMove(Vec2 p) { return InputEvent{Type::MouseMove, Key::Unknown, 0, 0, p, 0, {}}; }
    static InputEvent MouseDown(MouseButton b, Vec2 p) {
        return InputEvent{Type::MouseDown, Key::Unknown, static_cast<int>(b), 0, p, 0, {}};
    }
    static InputEvent MouseUp(MouseButton b, Vec2 p) {
        return InputEvent{Type::MouseUp, Key::Unknown, static_cast<int>(b), 0, p, 0, {}};
    }
    static InputEvent TouchDown(int finger, Vec2 p) {
        return InputEvent{Type::TouchDown, Key::Unknown, 0, finger, p, 0, {}};
    }
    static InputEvent TouchMove(int finger, Vec2 p) {
        return InputEvent{Type::TouchMove, Key::Unknown, 0, finger, p, 0, {}};
    }
    static InputEvent TouchUp(int finger, Vec2 p) {
        return InputEvent{Type::TouchUp, Key::Unknown, 0, finger, p, 0, {}};
    }
    static InputEvent Typed(std::string t) { return InputEvent{Type::Text, Key::Unknown, 0, 0, {}, 0, std::move(t)}; }
};

class InputSystem;

// Something that queues events at each input step (scripted input, replays).
class InputSource {
public:
    virtual ~InputSource() = default;
    // Called at the start of each input step with the frame number being sampled.
    virtual void Poll(InputSystem& input, uint64_t frame) = 0;
};

class InputSystem : public System {
public:
    explicit InputSystem(World& world) : world_(world) {}

    // Frame step 4: applies every queued event and updates the per-frame edges.
    void Input() override;

    void Queue(InputEvent e) { queue_.push_back(std::move(e)); }
    // Sources are polled in the order added; the caller keeps them alive.
    void AddSource(InputSource& source) { sources_.push_back(&source); }
    void RemoveSource(InputSource& source);

    // --- Keys -------------------------------------------------------------------------
    bool GetKey(Key k) const { return held_[Index(k)]; }
    bool GetKeyDown(Key k) const { return down_[Index(k)]; } // pressed this frame
    bool GetKeyUp(Key k) const { return up_[Index(k)]; }     // released this frame
    bool anyKeyDown() const;

    // "Horizontal" (A/D, Left/Right) and "Vertical" (S/W, Down/Up): raw -1, 0 or 1 from
    // the keyboard. GetAxis adds the gamepad's left stick when no key is held. Unknown
    // names read 0 (logged once).
    float GetAxisRaw(std::string_view axis) const;
    float GetAxis(std::string_view axis) const;

    // --- Mouse --------------------------------------------------------------------------
    bool GetMouseButton(MouseButton b) const { return mouseHeld_[static_cast<size_t>(b)]; }
    bool GetMouseButtonDown(MouseButton b) const { return mouseDown_[static_cast<size_t>(b)]; }
    bool GetMouseButtonUp(MouseButton b) const { return mouseUp_[static_cast<size_t>(b)]; }
    Vec2 mousePosition() const { return mousePosition_; }
    float mouseScrollDelta() const { return scroll_; }

    // --- Touch --------------------------------------------------------------------------
    // Fingers down this frame, plus those that lifted this frame (phase Ended).
    const std::vector<Touch>& touches() const { return touches_; }
    int touchCount() const { return static_cast<int>(touches_.size()); }
    // The mouse's left button acts as finger 0 (and not as the UI's mouse pointer).
    void SetMouseAsTouch(bool on) { mouseAsTouch_ = on; }
    bool mouseAsTouch() const { return mouseAsTouch_; }

    // --- Gamepad (the first one connected) ---------------------------------------------------
    bool gamepadConnected() const { return gamepads_ > 0; }
    float GetGamepadAxis(GamepadAxis a) const { return axes_[static_cast<size_t>(a)]; }
    bool GetGamepadButton(GamepadButton b) const { return padHeld_[static_cast<size_t>(b)]; }
    bool GetGamepadButtonDown(GamepadButton b) const { return padDown_[static_cast<size_t>(b)]; }

    // --- For the UI ---------------------------------------------------------------------------
    // Pointer downs, moves and ups of this frame, in event order.
    const std::vector<PointerSample>& pointerEvents() const { return pointers_; }
    // Text typed this frame (UTF-8).
    const std::string& inputString() const { return text_; }

private:
    static size_t Index(Key k) { return static_cast<size_t>(k) < kKeys ? static_cast<size_t>(k) : 0; }
    void Apply(const InputEvent& e);
    void PressKey(Key k, bool down);
    void Finger(int id, Vec2 p, TouchPhase phase);

    static constexpr size_t kKeys = static_cast<size_t>(Key::Count);
    World& world_;
    std::vector<InputEvent> queue_;
    std::vector<InputSource*> sources_;
    std::array<bool, kKeys> held_{};
    std::array<bool, kKeys> down_{};
    std::array<bool, kKeys> up_{};
    std::array<bool, kMouseButtonCount> mouseHeld_{};
    std::array<bool, kMouseButtonCount> mouseDown_{};
    std::array<bool, kMouseButtonCount> mouseUp_{};
    Vec2 mousePosition_{0};
    float scroll_ = 0;
    bool mouseAsTouch_ = false;
    std::vector<Touch> touches_;
    std::map<int, Touch> fingers_; // down now, by id
    std::array<float, static_cast<size_t>(GamepadAxis::Count)> axes_{};
    std::array<bool, static_cast<size_t>(GamepadButton::Count)> padHeld_{};
    std::array<bool, static_cast<size_t>(GamepadButton::Count)> padDown_{};
    int gamepads_ = 0;
    std::vector<PointerSample> pointers_;
    std::string text_;
    mutable bool warnedAxis_ = false;
};

// Events scheduled by frame number: for tests and windowless runs.
class ScriptedInput : public InputSource {
public:
    // Queued when the input step of frame `frame` (World::time().frameCount) runs.
    void At(uint64_t frame, InputEvent e) { script_.emplace(frame, std::move(e)); }
    // Down at `frame`, up at `frame + 1`.
    void TapKey(uint64_t frame, Key k) {
        At(frame, InputEvent::KeyDown(k));
        At(frame + 1, InputEvent::KeyUp(k));
    }
    void Poll(InputSystem& input, uint64_t frame) override;
    bool done() const { return script_.empty(); }

private:
    std::multimap<uint64_t, InputEvent> script_;
};

InputSystem& InstallInput(World& world);
InputSystem* GetInput(const World& world);

} // namespace cagebreak
