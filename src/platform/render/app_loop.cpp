/*
 * Drives the world from a single loop: each pass runs the caller's hook, drains SDL events, picks
 * a time step, advances the world, swaps buffers and waits out the frame budget. Quit, pause,
 * resume and fullscreen events are handled here, and the rest go to the input feeder. The paused
 * flag decides whether the loop sleeps on events or keeps stepping, unless a frame limit is set.
 */
#include "platform/render/app_loop.h"

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/input/sdl_input.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"

#include <SDL.h>

#include <atomic>
#include <string>

namespace cagebreak {

namespace {

std::atomic<bool> firstFrameTold{false}; // once per process: later loops (tests) are not start-up

bool IsPause(const SDL_Event& e) {
    if (e.type == SDL_APP_WILLENTERBACKGROUND) {
        return true;
    }
    return e.type == SDL_WINDOWEVENT &&
           (e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_HIDDEN);
}

bool IsResume(const SDL_Event& e) {
    if (e.type == SDL_APP_DIDENTERFOREGROUND) {
        return true;
    }
    return e.type == SDL_WINDOWEVENT &&
           (e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
            e.window.event == SDL_WINDOWEVENT_MAXIMIZED);
}

} // namespace

int RunAppLoop(World& world, Window& window, const AppLoopOptions& options) {
    SdlInputFeeder feeder(window);
    InputSystem* input = GetInput(world);
    Renderer* renderer = GetRenderer(world);
    const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
    Uint64 last = SDL_GetPerformanceCounter();
    bool paused = false;
    bool quit = false;
    int64_t frames = 0;
    int exitCode = 0;
    // A limit of zero or less exits with success before any hook runs or screenshot is written.
    if (options.frames && *options.frames <= 0) {
        return 0;
    }
    while (!quit) {
        Uint64 frameStart = SDL_GetPerformanceCounter();
        if (options.beforeFrame) {
            options.beforeFrame(frames);
        }
        SDL_Event e;
        // While minimised nothing is drawn; wait for events instead of spinning. Runs
        // with a frame count keep going so they always finish.
        bool idle = paused && !options.frames;
        // When idle, a wait that times out ends this loop, so beforeFrame still runs about every
        // 100 ms, with an unchanged frame number.
        while (idle ? SDL_WaitEventTimeout(&e, 100) : SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) {
                quit = true;
            } else if (IsPause(e)) {
                // Hidden and minimised can both arrive for one action; the flag lets the world
                // hear of each change once.
                if (!paused) {
                    paused = true;
                    world.SendApplicationPause(true);
                }
            } else if (IsResume(e)) {
                if (paused) {
                    paused = false;
                    world.SendApplicationPause(false);
                }
            } else if (e.type == SDL_KEYDOWN && e.key.repeat == 0 &&
                       (e.key.keysym.scancode == SDL_SCANCODE_F11 ||
                        (e.key.keysym.scancode == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT) != 0))) {
                window.SetFullscreen(!window.fullscreen());
            } else if (input != nullptr) {
                feeder.Feed(e, *input);
            }
            // Recomputed per event, so a resume goes back to polling at once instead of blocking
            // for another 100 ms.
            idle = paused && !options.frames;
        }
        if (quit) {
            break;
        }
        if (paused && !options.frames) {
            // Keeps paused time out of the next measured step: after ten minutes minimised, it
            // covers roughly the last wait, not 600 seconds.
            last = SDL_GetPerformanceCounter();
            continue;
        }
        Uint64 now = SDL_GetPerformanceCounter();
        // frameLength sees the count before the increment, so it starts at 0, while afterFrame
        // starts at 1.
        double dt = options.frameLength ? options.frameLength(frames)
                                        : options.frameTime.value_or(static_cast<double>(now - last) / freq);
        last = now;
        world.Frame(dt);
        ++frames;
        if (options.afterFrame && !options.afterFrame(frames)) {
            quit = true;
        }
        if (options.frames && frames >= *options.frames) {
            if (!options.screenshot.empty()) {
                // Captured before the swap, after which the back buffer's contents are undefined.
                // A missing renderer counts as a failed capture.
                if (renderer == nullptr || !renderer->CaptureScreenshot(options.screenshot)) {
                    exitCode = 1;
                }
            }
            quit = true;
        }
        window.Swap();
        if (frames == 1 && !firstFrameTold.exchange(true)) {
            // How long a player looks at nothing after launching (docs/performance.md).
            log::Info("first frame shown after " +
                      std::to_string(static_cast<int>(SecondsSinceProcessStart() * 1000 + 0.5)) + " ms");
        }
        int fps = world.time().targetFrameRate;
        if (fps > 0 && !quit) {
            double budget = 1.0 / fps;
            double spent = static_cast<double>(SDL_GetPerformanceCounter() - frameStart) / freq;
            // At 60 fps with 5 ms spent, 11.67 ms remain: the delay truncates to 10 ms and the
            // spin takes the rest. The 2 ms margin keeps the cast value positive.
            if (spent + 0.002 < budget) {
                SDL_Delay(static_cast<Uint32>((budget - spent) * 1000.0 - 1.0));
            }
            while (static_cast<double>(SDL_GetPerformanceCounter() - frameStart) / freq < budget) {
                // Spin the last millisecond: SDL_Delay is coarse.
            }
        }
    }
    return exitCode;
}

} // namespace cagebreak
