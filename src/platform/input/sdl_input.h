#pragma once
// Turns SDL events into input events (private to the platform: the window loop uses it).

#include "platform/input/input.h"

#include <SDL.h>

#include <map>
#include <memory>

namespace cagebreak {

class Window;

class SdlInputFeeder {
public:
    explicit SdlInputFeeder(Window& window) : window_(window) {}
    ~SdlInputFeeder();
    SdlInputFeeder(const SdlInputFeeder&) = delete;
    SdlInputFeeder& operator=(const SdlInputFeeder&) = delete;

    // Queues what `e` means for `input`; returns false for events it does not handle.
    bool Feed(const SDL_Event& e, InputSystem& input);

private:
    Vec2 FromWindow(float x, float y) const;
    Vec2 FromNormalized(float x, float y) const;
    int FingerId(SDL_FingerID id, bool allocate);

    struct ControllerCloser {
        void operator()(SDL_GameController* c) const { SDL_GameControllerClose(c); }
    };
    Window& window_;
    std::map<SDL_JoystickID, std::unique_ptr<SDL_GameController, ControllerCloser>> controllers_;
    std::map<SDL_FingerID, int> fingers_;
};

Key KeyFromScancode(SDL_Scancode code);

} // namespace cagebreak
