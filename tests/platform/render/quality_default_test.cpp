// The quality level nobody chose: a GPU gets the default, a driver that rasterises on the
// CPU a level it can keep at 30 frames a second, said once in the log.

#include "platform/core/log.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace cagebreak {
namespace {

TEST(QualityDefault, SoftwareRasterisersAreToldApartFromGpusByTheirRendererString) {
    struct Case {
        const char* glRenderer;
        bool software;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Google SwiftShader", true},
        {"Mesa X11 swrast", true},
        {"Apple Software Renderer", true},
        {"GDI Generic", true},
        {"Microsoft Basic Render Driver", true},
        // LLVM in the name is Mesa's shader compiler for a real GPU, not llvmpipe.
        {"AMD Radeon RX 6800 XT (navi21, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3080/PCIe/SSE2", false},
        {"Apple M1", false},
        {"", false}, // the null renderer: no device at all
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSoftwareRasteriser(c.glRenderer), c.software) << c.glRenderer;
        EXPECT_EQ(DefaultQualityLevel(c.glRenderer), c.software ? kSoftwareQualityLevel : kDefaultQualityLevel)
            << c.glRenderer;
    }
    EXPECT_LT(kSoftwareQualityLevel, kDefaultQualityLevel);
}

TEST(QualityDefault, AnUnchosenLevelFollowsTheDeviceAndIsSaidOnceAndAGivenLevelWins) {
    MemoryLogSink logs;
    const char* said = "draws on the CPU";
    {
        World world;
        RendererOptions o;
        o.null = true;
        EXPECT_EQ(InstallRenderer(world, o).qualityLevel(), kDefaultQualityLevel) << "no device, no reason to go lower";
    }
    EXPECT_EQ(logs.Count(said), 0);
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no DISPLAY (run under xvfb-run)";
    }
    WindowOptions wo;
    wo.width = 320;
    wo.height = 240;
    wo.vsync = false;
    std::unique_ptr<Window> window = Window::Create(wo);
    if (!window) {
        GTEST_SKIP() << "no OpenGL 3.3 window";
    }
    bool software = IsSoftwareRasteriser(window->glRenderer());
    {
        World world;
        RendererOptions o;
        o.window = window.get();
        Renderer& r = InstallRenderer(world, o);
        EXPECT_EQ(r.qualityLevel(), software ? kSoftwareQualityLevel : kDefaultQualityLevel) << window->glRenderer();
        for (int i = 0; i < 3; ++i) {
            world.Frame(1.0 / 60);
        }
        r.SetQualityLevel(5); // the settings panel still offers every level
        world.Frame(1.0 / 60);
        EXPECT_EQ(r.qualityLevel(), 5);
        EXPECT_EQ(logs.Count(said), software ? 1 : 0);
    }
    {
        World world;
        RendererOptions o;
        o.window = window.get();
        o.qualityLevel = 4; // --quality, or the stored choice
        EXPECT_EQ(InstallRenderer(world, o).qualityLevel(), 4);
        world.Frame(1.0 / 60);
    }
    EXPECT_EQ(logs.Count(said), software ? 1 : 0) << "a level given is not the device's choice";
    window.reset();
}

} // namespace
} // namespace cagebreak
