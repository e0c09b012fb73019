#pragma once
// The window application's main loop: SDL events to input, minimise and restore as
// application pause and resume (losing focus alone is not a pause), one world frame per
// loop with the real frame time, buffer swap, and the game's frame-rate cap.

#include "platform/core/world.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace cagebreak {

class Window;

struct AppLoopOptions {
    // Exit after this many frames (screenshots, tests); run until closed when unset.
    std::optional<int64_t> frames;
    // Written from the last frame before exit (needs `frames`).
    std::string screenshot;
    // Called at the top of each loop with the frames run so far, before SDL's events are
    // read: scripted runs push SDL events or move virtual controllers from here.
    std::function<void(int64_t frame)> beforeFrame;
    // Called after each world frame, before the buffer swap (the frame can still be read
    // back): returning false ends the loop.
    std::function<bool(int64_t frame)> afterFrame;
    // Each frame advances the world by this much instead of the time the frame took:
    // scripted runs that must play the same on a fast and a loaded machine.
    std::optional<double> frameTime;
    // Each frame's length by its number from 0 (replays play the recorded lengths):
    // overrides frameTime.
    std::function<double(int64_t frame)> frameLength;
};

// Runs until the window closes or `frames` have run; returns the process exit code.
// The world must have the renderer and input installed for `window`.
int RunAppLoop(World& world, Window& window, const AppLoopOptions& options);

} // namespace cagebreak
