// Pictures of the look gallery for eyes, not for assertions: runs only when
// CAGEBREAK_LOOKS_SHOT names an output folder and a display is there (xvfb-run).
//   CAGEBREAK_LOOKS_SHOT=/tmp/looks xvfb-run -a -s "-screen 0 1280x720x24"
//       build/tests/test_game --gtest_filter='LooksShot.*'

#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"
#include "platform/ui/ui.h"
#include "scenes/looks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace cagebreak {
namespace {

struct View {
    const char* name;
    Vec3 target;
    float distance;
    float pitch;
    float yaw;
};

TEST(LooksShot, Gallery) {
    const char* out = std::getenv("CAGEBREAK_LOOKS_SHOT");
    if (out == nullptr || std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "set CAGEBREAK_LOOKS_SHOT and run under a display";
    }
    std::filesystem::create_directories(out);
    WindowOptions wo;
    wo.vsync = false;
    std::unique_ptr<Window> window = Window::Create(wo);
    if (!window) {
        GTEST_SKIP() << "no OpenGL window";
    }
    {
        World world;
        RendererOptions ro;
        ro.window = window.get();
        ro.qualityLevel = kDefaultQualityLevel; // the look as a GPU shows it, also under llvmpipe
        Renderer& renderer = InstallRenderer(world, ro);
        InstallUi(world, UiOptions{UiDrawMode::Gl});
        BuildLookGallery(world);
        GameObject* cam = world.FindWithTag("MainCamera");
        ASSERT_NE(cam, nullptr);
        const View views[] = {
            {"arena", Vec3(0, 0, 0), 18, 50, 0},
            {"heroes_close", Vec3(-5.5f, 0.9f, 1.5f), 8, 35, 0},
            {"heroes_close2", Vec3(5.5f, 0.9f, 1.5f), 8, 35, 0},
            {"front_row", Vec3(0, 0.8f, -4.6f), 9, 40, 0},
            {"back_view", Vec3(0, 0.9f, 1.5f), 13, 45, 180},
            {"team_row", Vec3(0, 0.9f, -1.2f), 12, 50, 0},
        };
        for (const View& v : views) {
            Quat q = EulerToQuat(Vec3(v.pitch, v.yaw, 0));
            cam->transform().SetPositionAndRotation(v.target - (q * vec::Forward) * v.distance, q);
            for (int i = 0; i < 3; ++i) {
                world.Frame(1.0 / 60);
            }
            std::string path = std::string(out) + "/" + v.name + ".png";
            EXPECT_TRUE(renderer.CaptureScreenshot(path)) << path;
            window->Swap();
        }
    }
    window.reset();
}

} // namespace
} // namespace cagebreak
