/*
 * Turns queued raw events into the input state that game code queries during a frame. Each input
 * step clears the one-frame results, lets the registered sources queue their events, then applies
 * the whole queue in order. Held keys, buttons, axes and fingers carry over between steps, and
 * press and release edges come from comparing an event with that held state. Touches, and the left
 * mouse button when it acts as a touch, go through one finger path that feeds both the touch list
 * and the UI's pointer samples.
 */
#include "platform/input/input.h"

#include "platform/core/log.h"

#include <algorithm>
#include <cmath>

namespace cagebreak {

// Drops every registration of the source, and does nothing if it was never added. Must not be
// called from a Poll, since Input is then iterating this list.
void InputSystem::RemoveSource(InputSource& source) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), &source), sources_.end());
}

void InputSystem::Input() {
    down_.fill(false);
    up_.fill(false);
    mouseDown_.fill(false);
    mouseUp_.fill(false);
    padDown_.fill(false);
    scroll_ = 0;
    pointers_.clear();
    text_.clear();
    touches_.clear();
    // Fingers still down start the step as Stationary with no movement; a move event applied below
    // overrides that.
    for (auto& [id, t] : fingers_) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = Vec2(0);
    }
    uint64_t frame = world_.time().frameCount;
    // Polling comes before the swap, so what a source queues is applied in this same step, after
    // events already waiting.
    for (InputSource* s : sources_) {
        s->Poll(*this, frame);
    }
    // Events queued while applying (none today) wait for the next frame.
    std::vector<InputEvent> events;
    events.swap(queue_);
    for (const InputEvent& e : events) {
        Apply(e);
    }
    // Lifted fingers were already added by Finger, so only those still down are added here. An id
    // that lifts and lands again in one frame is listed twice, and the stable sort keeps its Ended
    // entry ahead of the Began one.
    for (const auto& [id, t] : fingers_) {
        touches_.push_back(t);
    }
    std::stable_sort(touches_.begin(), touches_.end(),
                     [](const Touch& a, const Touch& b) { return a.fingerId < b.fingerId; });
}

// Only a change of held state raises an edge, so repeated KeyDown events count once. A press and
// release within one step sets both edges and leaves the key not held.
void InputSystem::PressKey(Key k, bool down) {
    size_t i = Index(k);
    if (i == 0) {
        return;
    }
    if (down) {
        if (!held_[i]) {
            down_[i] = true;
        }
        held_[i] = true;
    } else {
        if (held_[i]) {
            up_[i] = true;
        }
        held_[i] = false;
    }
}

void InputSystem::Finger(int id, Vec2 p, TouchPhase phase) {
    auto it = fingers_.find(id);
    switch (phase) {
    case TouchPhase::Began: {
        Touch t;
        t.fingerId = id;
        t.position = p;
        t.phase = TouchPhase::Began;
        fingers_[id] = t;
        pointers_.push_back(PointerSample{id, PointerPhase::Down, p});
        break;
    }
    case TouchPhase::Moved:
        // Moves for a finger that never began are ignored, as when mouse-as-touch is switched on
        // with the button already down.
        if (it == fingers_.end()) {
            return;
        }
        // Deltas add up over the step: x going 10, 14, 15 gives 5.
        it->second.deltaPosition += p - it->second.position;
        it->second.position = p;
        // A finger that lands and moves in one step must still report Began.
        if (it->second.phase != TouchPhase::Began) {
            it->second.phase = TouchPhase::Moved;
        }
        pointers_.push_back(PointerSample{id, PointerPhase::Move, p});
        break;
    case TouchPhase::Ended: {
        if (it == fingers_.end()) {
            return;
        }
        Touch t = it->second;
        t.deltaPosition += p - t.position;
        t.position = p;
        t.phase = TouchPhase::Ended;
        fingers_.erase(it);
        touches_.push_back(t);
        pointers_.push_back(PointerSample{id, PointerPhase::Up, p});
        break;
    }
    case TouchPhase::Stationary:
        break;
    }
}

void InputSystem::Apply(const InputEvent& e) {
    using T = InputEvent::Type;
    // Out-of-range mouse buttons fold onto the nearest valid one, so 5 is treated as 2. The
    // gamepad cases check e.button themselves.
    size_t b = static_cast<size_t>(std::clamp(e.button, 0, kMouseButtonCount - 1));
    switch (e.type) {
    case T::KeyDown:
        PressKey(e.key, true);
        break;
    case T::KeyUp:
        PressKey(e.key, false);
        break;
    case T::MouseMove:
        mousePosition_ = e.position;
        if (mouseAsTouch_) {
            if (mouseHeld_[0]) {
                Finger(0, e.position, TouchPhase::Moved);
            }
        } else {
            pointers_.push_back(PointerSample{kMousePointerId, PointerPhase::Move, e.position});
        }
        break;
    case T::MouseDown:
        mousePosition_ = e.position;
        if (!mouseHeld_[b]) {
            mouseDown_[b] = true;
        }
        mouseHeld_[b] = true;
        if (b == 0) {
            if (mouseAsTouch_) {
                Finger(0, e.position, TouchPhase::Began);
            } else {
                pointers_.push_back(PointerSample{kMousePointerId, PointerPhase::Down, e.position});
            }
        }
        break;
    case T::MouseUp:
        mousePosition_ = e.position;
        if (mouseHeld_[b]) {
            mouseUp_[b] = true;
        }
        mouseHeld_[b] = false;
        if (b == 0) {
            if (mouseAsTouch_) {
                Finger(0, e.position, TouchPhase::Ended);
            } else {
                pointers_.push_back(PointerSample{kMousePointerId, PointerPhase::Up, e.position});
            }
        }
        break;
    case T::MouseWheel:
        scroll_ += e.value;
        break;
    case T::TouchDown:
        Finger(e.finger, e.position, TouchPhase::Began);
        break;
    case T::TouchMove:
        Finger(e.finger, e.position, TouchPhase::Moved);
        break;
    case T::TouchUp:
        Finger(e.finger, e.position, TouchPhase::Ended);
        break;
    case T::Text:
        text_ += e.text;
        break;
    case T::GamepadConnected:
        ++gamepads_;
        break;
    case T::GamepadDisconnected:
        gamepads_ = std::max(0, gamepads_ - 1);
        // No release events are relied on after the last pad goes, so a stick or button held at
        // that moment is reset here.
        if (gamepads_ == 0) {
            axes_.fill(0);
            padHeld_.fill(false);
        }
        break;
    case T::GamepadButtonDown:
    case T::GamepadButtonUp: {
        if (e.button < 0 || e.button >= static_cast<int>(GamepadButton::Count)) {
            break;
        }
        size_t i = static_cast<size_t>(e.button);
        bool down = e.type == T::GamepadButtonDown;
        if (down && !padHeld_[i]) {
            padDown_[i] = true;
        }
        padHeld_[i] = down;
        break;
    }
    case T::GamepadAxisMotion:
        if (e.button >= 0 && e.button < static_cast<int>(GamepadAxis::Count)) {
            axes_[static_cast<size_t>(e.button)] = std::clamp(e.value, -1.f, 1.f);
        }
        break;
    }
}

bool InputSystem::anyKeyDown() const {
    return std::any_of(down_.begin() + 1, down_.end(), [](bool b) { return b; });
}

float InputSystem::GetAxisRaw(std::string_view axis) const {
    auto key = [&](Key k) { return held_[Index(k)] ? 1.f : 0.f; };
    if (axis == "Horizontal") {
        // Taking the larger of each pair keeps D plus Right at 1, not 2; opposite directions
        // cancel to 0.
        return std::max(key(Key::D), key(Key::Right)) - std::max(key(Key::A), key(Key::Left));
    }
    if (axis == "Vertical") {
        return std::max(key(Key::W), key(Key::Up)) - std::max(key(Key::S), key(Key::Down));
    }
    if (!warnedAxis_) {
        warnedAxis_ = true;
        log::Warning("input: unknown axis '" + std::string(axis) + "' reads 0");
    }
    return 0;
}

float InputSystem::GetAxis(std::string_view axis) const {
    float raw = GetAxisRaw(axis);
    // Opposite keys held together also give 0 here, which lets the stick decide.
    if (raw != 0 || gamepads_ == 0) {
        return raw;
    }
    constexpr float kDeadZone = 0.2f;
    float v = 0;
    if (axis == "Horizontal") {
        v = axes_[static_cast<size_t>(GamepadAxis::LeftX)];
    } else if (axis == "Vertical") {
        v = -axes_[static_cast<size_t>(GamepadAxis::LeftY)]; // pads report down as positive
    }
    if (std::abs(v) < kDeadZone) {
        return 0;
    }
    // Rescales so the output grows from 0 at the dead zone's edge to 1 at full tilt: 0.6 gives
    // (0.6 - 0.2) / 0.8 = 0.5, with the sign restored.
    return std::copysign((std::abs(v) - kDeadZone) / (1 - kDeadZone), v);
}

void ScriptedInput::Poll(InputSystem& input, uint64_t frame) {
    // Takes everything due up to and including this frame, so entries for skipped frames still
    // arrive. With entries at 3, 5 and 8, polling at 5 queues the first two; entries sharing a
    // frame keep the order they were added.
    auto end = script_.upper_bound(frame);
    for (auto it = script_.begin(); it != end; ++it) {
        input.Queue(it->second);
    }
    script_.erase(script_.begin(), end);
}

// Safe to repeat: later calls return the system the world already owns.
InputSystem& InstallInput(World& world) {
    if (InputSystem* i = world.GetSystem<InputSystem>()) {
        return *i;
    }
    return world.AddSystem<InputSystem>(world);
}

// Null until InstallInput has run for this world.
InputSystem* GetInput(const World& world) {
    return world.GetSystem<InputSystem>();
}

} // namespace cagebreak
