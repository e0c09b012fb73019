/*
 * Opens an SDL window with an OpenGL 3.3 core context and wraps the calls that size, switch and
 * present it. Create works in a fixed order, video subsystem, window, context, and a failure at
 * one of these steps logs the reason and returns null, leaving Impl to undo what was done. The
 * other methods use the SDL window without checking it, so they count on a Create that succeeded.
 * Vsync, Swap and Finish also need the context that Create makes current on its thread.
 */
#include "platform/render/window.h"

#include "platform/core/log.h"

#include <SDL.h>
#include <epoxy/gl.h>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>
#endif

namespace cagebreak {

struct Window::Impl {
    bool videoInit = false;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;

    // Undoes creation in reverse, since the context depends on the window and both on the video
    // subsystem. The guards let it run on a window that Create gave up halfway.
    ~Impl() {
        if (context != nullptr) {
            SDL_GL_DeleteContext(context);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        if (videoInit) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
        }
    }
};

#if defined(__SANITIZE_ADDRESS__)
namespace {
// The GL driver (a DRI module) is unloaded when the display closes, before the leak check
// at exit; what it keeps then shows under no module name and cannot be told from ours.
// Sanitizer builds keep every loaded DRI module to the end, so the check can name it.
void KeepGlDriverLoaded() {
    // The walk only collects names; dlopen waits until it is over, so the loader is not entered
    // again from its own callback.
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (name.find("/dri/") != std::string::npos) {
                static_cast<std::vector<std::string>*>(out)->push_back(name);
            }
            // Zero continues the walk; another value would end it at the first module.
            return 0;
        },
        &drivers);
    for (const std::string& d : drivers) {
        // RTLD_NOLOAD finds the module already in memory instead of loading one, and RTLD_NODELETE
        // then pins it, so the handle need not be kept.
        dlopen(d.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }
}
} // namespace
#endif

Window::Window() : impl_(std::make_unique<Impl>()) {}
Window::~Window() = default;

std::unique_ptr<Window> Window::Create(const WindowOptions& options) {
    std::unique_ptr<Window> w(new Window());
    Impl& im = *w->impl_;
    // Touches are handled as touches; SDL must not also turn them into mouse events.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        log::Error(std::string("window: no video device: ") + SDL_GetError());
        return nullptr;
    }
    // Set only once the start has succeeded, so that the destructor never quits a subsystem this
    // window did not start.
    im.videoInit = true;
    // SDL reads these attributes while creating the window and the context, so they have to be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0); // the 3D view does its own MSAA
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.hidden) {
        flags |= SDL_WINDOW_HIDDEN;
    }
    if (options.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    im.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                 options.height, flags);
    if (im.window == nullptr) {
        log::Error(std::string("window: cannot create: ") + SDL_GetError());
        return nullptr;
    }
    im.context = SDL_GL_CreateContext(im.window);
    if (im.context == nullptr) {
        log::Error(std::string("window: no OpenGL 3.3 core context: ") + SDL_GetError());
        return nullptr;
    }
    SDL_GL_MakeCurrent(im.window, im.context);
    // Needs the current context from the line before. The version is ten times the major plus the
    // minor, so 3.3 reads as 33.
    if (epoxy_gl_version() < 33) {
        log::Error("window: OpenGL 3.3 is required");
        return nullptr;
    }
#if defined(__SANITIZE_ADDRESS__)
    KeepGlDriverLoaded();
#endif
    w->fullscreen_ = options.fullscreen;
    w->SetVsync(options.vsync);
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    w->glRenderer_ = renderer != nullptr ? renderer : "";
    log::Info(std::string("window: OpenGL ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + " on " +
              w->glRenderer_);
    return w;
}

// In pixels, which can outnumber the units of windowSize() because the window allows high DPI: at
// a scale of 2, 1280 x 720 becomes 2560 x 1440.
Vec2 Window::drawableSize() const {
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(impl_->window, &w, &h);
    return Vec2(static_cast<float>(w), static_cast<float>(h));
}

Vec2 Window::windowSize() const {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
    return Vec2(static_cast<float>(w), static_cast<float>(h));
}

void Window::SetFullscreen(bool on) {
    if (SDL_SetWindowFullscreen(impl_->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) {
        // Changed only when SDL accepts the switch, so after a failure the flag still tells the
        // mode the window is in.
        fullscreen_ = on;
    } else {
        log::Warning(std::string("window: fullscreen switch failed: ") + SDL_GetError());
    }
}

void Window::SetVsync(bool on) {
    if (!on) {
        SDL_GL_SetSwapInterval(0);
        return;
    }
    // Adaptive vsync where the driver has it, else plain.
    if (SDL_GL_SetSwapInterval(-1) != 0) {
        SDL_GL_SetSwapInterval(1);
    }
}

void Window::SetTitle(const std::string& title) {
    SDL_SetWindowTitle(impl_->window, title.c_str());
}

void Window::Swap() {
    SDL_GL_SwapWindow(impl_->window);
}

// Blocks until the GPU has completed the commands issued so far, whereas Swap may return earlier.
void Window::Finish() {
    glFinish();
}

void* Window::nativeHandle() const {
    return impl_->window;
}

} // namespace cagebreak
