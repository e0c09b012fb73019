// The media demo runs windowless: null renderer, null audio, the same scene code.

#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui.h"
#include "scenes/demo/demo_scene.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

// Runs the demo scene for 240 frames with scripted keys, then reads what each system counted.
// Loose lower bounds are used so that small changes to the scene do not fail the test.
TEST(NullSystems, RunTheMediaDemoScene) {
    // Created before the world so that warnings logged during set-up are counted too; the last
    // check wants none.
    MemoryLogSink logs(LogLevel::Warning);
    World world;
    RendererOptions ro;
    ro.null = true;
    Renderer& r = InstallRenderer(world, ro);
    InputSystem& input = InstallInput(world);
    UiSystem& ui = InstallUi(world);
    AudioSystem& audio = InstallAudio(world, AudioOptions{true, 1, false});
    world.RegisterScene(0, [](World& w) { scenes::BuildMediaDemo(w); });
    world.LoadSceneNow(0);
    ScriptedInput script;
    script.TapKey(10, Key::Space); // confetti
    script.TapKey(20, Key::Num1);  // quality 1
    // No release is scripted, so D stays held to the end and the player has time to move more than
    // 1 unit.
    script.At(30, InputEvent::KeyDown(Key::D));
    input.AddSource(script);
    for (int i = 0; i < 240; ++i) {
        world.Frame(1.0 / 60);
    }
    // Shows that the scripted tap of Num1 reached the scene.
    EXPECT_EQ(r.qualityLevel(), 1);
    EXPECT_GT(r.stats().visible, 20);
    EXPECT_GT(r.stats().particles, 0);
    EXPECT_GT(r.stats().drawCalls, 5);
    EXPECT_GT(ui.drawItems().size(), 40u);
    EXPECT_GT(audio.playingVoices(), 0) << "music and effects play on the null device";
    GameObject* player = world.FindByName("Player");
    ASSERT_NE(player, nullptr);
    EXPECT_GT(player->transform().position().x, 1) << "D moves the player right";
    EXPECT_EQ(logs.Count("", LogLevel::Warning), 0);
}

} // namespace
} // namespace cagebreak
