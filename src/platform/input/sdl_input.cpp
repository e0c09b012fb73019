/*
 * Translates SDL events into the engine's own input events and queues them on an InputSystem. Feed
 * is the entry point: it switches on the event type, passes key, button and axis codes through
 * small lookup functions, converts positions to drawable pixels with the origin at the bottom
 * left, and queues the result. Two maps carry state between calls: fingers that are down with
 * their small ids, and open game controllers by joystick instance id. Both are filled by a down or
 * added event and emptied by the matching up or removed one, so events must be fed in the order
 * SDL delivers them.
 */
#include "platform/input/sdl_input.h"

#include "platform/render/window.h"

#include <algorithm>

namespace cagebreak {

// Destroying controllers_ closes each pad still open, so the feeder has to go before SDL's
// controller subsystem is shut down.
SdlInputFeeder::~SdlInputFeeder() = default;

// Scancodes name physical key positions, so the result does not follow the keyboard layout. The
// three ranges are mapped by offset and need Key to list its letters, digits and function keys in
// SDL's order: SDL_SCANCODE_C is 2 past A, giving Key::A + 2.
Key KeyFromScancode(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        return static_cast<Key>(static_cast<int>(Key::A) + (code - SDL_SCANCODE_A));
    }
    // SDL places 0 after 9, so 0 is outside this range and has its own case below.
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
        return static_cast<Key>(static_cast<int>(Key::Num1) + (code - SDL_SCANCODE_1));
    }
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) {
        return static_cast<Key>(static_cast<int>(Key::F1) + (code - SDL_SCANCODE_F1));
    }
    switch (code) {
    case SDL_SCANCODE_0:
        return Key::Num0;
    case SDL_SCANCODE_SPACE:
        return Key::Space;
    case SDL_SCANCODE_ESCAPE:
        return Key::Escape;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return Key::Enter;
    case SDL_SCANCODE_BACKSPACE:
        return Key::Backspace;
    case SDL_SCANCODE_TAB:
        return Key::Tab;
    case SDL_SCANCODE_DELETE:
        return Key::Delete;
    case SDL_SCANCODE_LEFT:
        return Key::Left;
    case SDL_SCANCODE_RIGHT:
        return Key::Right;
    case SDL_SCANCODE_UP:
        return Key::Up;
    case SDL_SCANCODE_DOWN:
        return Key::Down;
    case SDL_SCANCODE_HOME:
        return Key::Home;
    case SDL_SCANCODE_END:
        return Key::End;
    case SDL_SCANCODE_LSHIFT:
        return Key::LeftShift;
    case SDL_SCANCODE_RSHIFT:
        return Key::RightShift;
    case SDL_SCANCODE_LCTRL:
        return Key::LeftCtrl;
    case SDL_SCANCODE_RCTRL:
        return Key::RightCtrl;
    case SDL_SCANCODE_LALT:
        return Key::LeftAlt;
    case SDL_SCANCODE_RALT:
        return Key::RightAlt;
    default:
        // Feed still queues keys that end up here, as Key::Unknown; unmapped pad and mouse buttons
        // are dropped instead.
        return Key::Unknown;
    }
}

namespace {
// Returns an int rather than a GamepadButton so that -1 can mean a button with no counterpart,
// which Feed then drops.
int PadButton(Uint8 b) {
    switch (b) {
    case SDL_CONTROLLER_BUTTON_A:
        return static_cast<int>(GamepadButton::A);
    case SDL_CONTROLLER_BUTTON_B:
        return static_cast<int>(GamepadButton::B);
    case SDL_CONTROLLER_BUTTON_X:
        return static_cast<int>(GamepadButton::X);
    case SDL_CONTROLLER_BUTTON_Y:
        return static_cast<int>(GamepadButton::Y);
    case SDL_CONTROLLER_BUTTON_BACK:
        return static_cast<int>(GamepadButton::Back);
    case SDL_CONTROLLER_BUTTON_START:
        return static_cast<int>(GamepadButton::Start);
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
        return static_cast<int>(GamepadButton::LeftShoulder);
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
        return static_cast<int>(GamepadButton::RightShoulder);
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return static_cast<int>(GamepadButton::DpadUp);
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return static_cast<int>(GamepadButton::DpadDown);
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return static_cast<int>(GamepadButton::DpadLeft);
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return static_cast<int>(GamepadButton::DpadRight);
    default:
        return -1;
    }
}
int PadAxis(Uint8 a) {
    switch (a) {
    case SDL_CONTROLLER_AXIS_LEFTX:
        return static_cast<int>(GamepadAxis::LeftX);
    case SDL_CONTROLLER_AXIS_LEFTY:
        return static_cast<int>(GamepadAxis::LeftY);
    case SDL_CONTROLLER_AXIS_RIGHTX:
        return static_cast<int>(GamepadAxis::RightX);
    case SDL_CONTROLLER_AXIS_RIGHTY:
        return static_cast<int>(GamepadAxis::RightY);
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        return static_cast<int>(GamepadAxis::LeftTrigger);
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        return static_cast<int>(GamepadAxis::RightTrigger);
    default:
        return -1;
    }
}
// SDL numbers the middle button before the right one, while here right is 1 and middle 2, so the
// value cannot be had by subtracting one. Feed casts the result to MouseButton.
int MouseButtonIndex(Uint8 b) {
    switch (b) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    default:
        return -1;
    }
}
} // namespace

// Window coordinates can be coarser than pixels on a high-density display, and SDL counts y from
// the top. With an 800x600 window and a 1600x1200 drawable, (100, 50) scales by 2 and becomes
// (200, 1100).
Vec2 SdlInputFeeder::FromWindow(float x, float y) const {
    Vec2 d = window_.drawableSize();
    Vec2 w = window_.windowSize();
    // A window dimension of zero falls back to a scale of 1 instead of dividing by zero.
    Vec2 k(w.x > 0 ? d.x / w.x : 1, w.y > 0 ? d.y / w.y : 1);
    return Vec2(x * k.x, d.y - y * k.y);
}

// SDL gives touches as fractions of the window, so only the drawable size is needed: (0.25, 0.25)
// on 1600x1200 becomes (400, 900).
Vec2 SdlInputFeeder::FromNormalized(float x, float y) const {
    Vec2 d = window_.drawableSize();
    return Vec2(x * d.x, (1 - y) * d.y);
}

// Maps SDL's arbitrary finger id to a small stable one. Without allocate, an unknown finger gives
// -1 and the map is left alone.
int SdlInputFeeder::FingerId(SDL_FingerID id, bool allocate) {
    auto it = fingers_.find(id);
    if (it != fingers_.end()) {
        return it->second;
    }
    if (!allocate) {
        return -1;
    }
    // The smallest id not in use, so the first finger is 0 and the second 1.
    int next = 0;
    // Ids freed by lifted fingers are reused: with 0 and 2 taken, the next finger gets 1.
    while (std::any_of(fingers_.begin(), fingers_.end(), [&](const auto& f) { return f.second == next; })) {
        ++next;
    }
    fingers_[id] = next;
    return next;
}

bool SdlInputFeeder::Feed(const SDL_Event& e, InputSystem& input) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // A held key sends further key-down events marked as repeats. They count as handled but
        // are not queued, so one press gives one KeyDown.
        if (e.key.repeat != 0) {
            return true;
        }
        Key k = KeyFromScancode(e.key.keysym.scancode);
        input.Queue(e.type == SDL_KEYDOWN ? InputEvent::KeyDown(k) : InputEvent::KeyUp(k));
        return true;
    }
    case SDL_TEXTINPUT:
        input.Queue(InputEvent::Typed(e.text.text));
        return true;
    case SDL_MOUSEMOTION:
        // SDL also reports touches as mouse events under this id; queuing them would count each
        // touch twice.
        if (e.motion.which == SDL_TOUCH_MOUSEID) {
            return true;
        }
        input.Queue(InputEvent::MouseMove(FromWindow(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y))));
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int b = MouseButtonIndex(e.button.button);
        if (e.button.which == SDL_TOUCH_MOUSEID || b < 0) {
            return true;
        }
        Vec2 p = FromWindow(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        input.Queue(e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::MouseDown(static_cast<MouseButton>(b), p)
                                                  : InputEvent::MouseUp(static_cast<MouseButton>(b), p));
        return true;
    }
    case SDL_MOUSEWHEEL: {
        InputEvent w;
        w.type = InputEvent::Type::MouseWheel;
        w.value = static_cast<float>(e.wheel.y);
        input.Queue(w);
        return true;
    }
    case SDL_FINGERDOWN: {
        // The only call that allocates an id; motion and up events for a finger not seen going
        // down are ignored.
        int id = FingerId(e.tfinger.fingerId, true);
        input.Queue(InputEvent::TouchDown(id, FromNormalized(e.tfinger.x, e.tfinger.y)));
        return true;
    }
    case SDL_FINGERMOTION: {
        int id = FingerId(e.tfinger.fingerId, false);
        if (id >= 0) {
            input.Queue(InputEvent::TouchMove(id, FromNormalized(e.tfinger.x, e.tfinger.y)));
        }
        return true;
    }
    case SDL_FINGERUP: {
        int id = FingerId(e.tfinger.fingerId, false);
        if (id >= 0) {
            input.Queue(InputEvent::TouchUp(id, FromNormalized(e.tfinger.x, e.tfinger.y)));
            // Erased after the TouchUp is queued, which frees the id for the next finger.
            fingers_.erase(e.tfinger.fingerId);
        }
        return true;
    }
    case SDL_CONTROLLERDEVICEADDED: {
        // For an added device `which` is a device index, while the removed event carries an
        // instance id. The map is therefore keyed by the instance id read from the opened pad.
        SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
        if (c != nullptr) {
            SDL_JoystickID jid = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            controllers_[jid].reset(c);
            InputEvent ev;
            ev.type = InputEvent::Type::GamepadConnected;
            input.Queue(ev);
            // SDL reports axes only when they change: a stick already held off-centre
            // when the pad is plugged in would read 0 until it moved.
            for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
                Sint16 value = SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a));
                InputEvent axis;
                axis.type = InputEvent::Type::GamepadAxisMotion;
                axis.button = PadAxis(static_cast<Uint8>(a));
                // 32767 becomes 1 and 16384 about 0.5; no dead zone is applied here.
                axis.value = static_cast<float>(value) / 32767.f;
                if (value != 0 && axis.button >= 0) {
                    input.Queue(axis);
                }
            }
        }
        return true;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
        // Erasing closes the controller. A pad that failed to open has no entry, so it sends no
        // disconnect, just as it sent no connect.
        if (controllers_.erase(e.cdevice.which) > 0) {
            InputEvent ev;
            ev.type = InputEvent::Type::GamepadDisconnected;
            input.Queue(ev);
        }
        return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        InputEvent ev;
        ev.type = e.type == SDL_CONTROLLERBUTTONDOWN ? InputEvent::Type::GamepadButtonDown
                                                     : InputEvent::Type::GamepadButtonUp;
        ev.button = PadButton(e.cbutton.button);
        if (ev.button >= 0) {
            input.Queue(ev);
        }
        return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
        InputEvent ev;
        ev.type = InputEvent::Type::GamepadAxisMotion;
        // Axis events carry the axis index in the `button` field, as the initial axis readings
        // above do.
        ev.button = PadAxis(e.caxis.axis);
        ev.value = static_cast<float>(e.caxis.value) / 32767.f;
        if (ev.button >= 0) {
            input.Queue(ev);
        }
        return true;
    }
    default:
        // True means the event type belongs to input, even when nothing was queued; false leaves
        // the event to the caller.
        return false;
    }
}

} // namespace cagebreak
