#pragma once
// The application window with its OpenGL 3.3 core context (SDL2 underneath).
// Resizable, high-DPI aware (sizes below are drawable pixels unless said), vsync.

#include "platform/core/math.h"

#include <memory>
#include <string>

namespace cagebreak {

struct WindowOptions {
    std::string title = "Cagebreak";
    int width = 1280; // window size in screen points
    int height = 720;
    bool fullscreen = false;
    bool vsync = true;
    bool hidden = false; // tests and benchmarks
};

class Window {
public:
    // Null (and logged) when no display or no GL 3.3 context is available.
    static std::unique_ptr<Window> Create(const WindowOptions& options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Vec2 drawableSize() const; // pixels
    Vec2 windowSize() const;   // screen points (mouse coordinates)
    bool fullscreen() const { return fullscreen_; }
    void SetFullscreen(bool on);
    void SetVsync(bool on);
    void SetTitle(const std::string& title);
    void Swap();
    // Waits until the GPU has finished every command so far (benchmarks).
    void Finish();
    // The SDL window (for the platform's input and UI code; the game never uses it).
    void* nativeHandle() const;
    // The driver's GL_RENDERER string ("llvmpipe (LLVM 15.0.6, 256 bits)", a GPU's name).
    const std::string& glRenderer() const { return glRenderer_; }

private:
    Window();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool fullscreen_ = false;
    std::string glRenderer_;
};

} // namespace cagebreak
