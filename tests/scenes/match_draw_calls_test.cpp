// The draws of real match frames: the arena built and played by bots with the null
// renderer (which counts exactly the draws the GL renderer issues) and the interface's
// draw lists built on the CPU. Every frame must stay within 100 draws at every quality
// level, with the minimap's camera closed and open.

#include "hud/gui_controller.h"
#include "match/arena_manager.h"
#include "platform/audio/audio.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui.h"
#include "scenes/arena_session.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace cagebreak {
namespace {

constexpr int kMaxDraws = 100;

struct Worst {
    int draws = 0; // the renderer's and the interface's, in the worst frame
    RenderStats stats;
    int uiDraws = 0;
};

class MatchFrames {
public:
    explicit MatchFrames(int quality) : world_(Options()) {
        RendererOptions ro;
        ro.null = true;
        ro.qualityLevel = quality;
        renderer_ = &InstallRenderer(world_, ro);
        InstallInput(world_);
        ui_ = &InstallUi(world_, UiOptions{UiDrawMode::CpuOnly});
        InstallAudio(world_, AudioOptions{true, 1, false});
        ArenaRunSettings s;
        s.windowless = false; // the systems above stand in for the window's
        s.botsOnly = true;
        s.matchTime = 60;
        EXPECT_TRUE(SetUpArenaTest(world_, s));
    }

    Worst Play(double seconds) {
        Worst w;
        for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
            world_.Frame(1.0 / 60);
            int draws = renderer_->stats().drawCalls + ui_->drawCalls();
            if (draws > w.draws) {
                w = Worst{draws, renderer_->stats(), ui_->drawCalls()};
            }
        }
        return w;
    }

    GUIController& hud() { return *ArenaManager::Instance()->gUIController.get(); }

private:
    static WorldOptions Options() {
        WorldOptions o;
        o.seed = 3;
        return o;
    }
    World world_;
    Renderer* renderer_ = nullptr;
    UiSystem* ui_ = nullptr;
};

TEST(MatchDrawCalls, EveryMatchFrameStaysWithinAHundredDrawsAtEveryQualityLevel) {
    struct Case {
        int quality;
        bool shadows;
    };
    for (Case c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, true}, Case{4, true}, Case{5, true}}) {
        SCOPED_TRACE(c.quality);
        MatchFrames match(c.quality);
        Worst fight = match.Play(12); // the teams meet the robots and each other
        match.hud().OpenMinimap();
        Worst mapped = match.Play(6);
        for (const Worst* w : {&fight, &mapped}) {
            EXPECT_LE(w->draws, kMaxDraws)
                << "renderer " << w->stats.drawCalls << " (opaque batches " << w->stats.batches << ", shadow casters "
                << w->stats.shadowCasters << "), interface " << w->uiDraws;
            // Not a count of an empty frame: the arena, fighters, shadows and sprites are in it.
            EXPECT_GT(w->stats.visible, 100);
            EXPECT_GT(w->stats.sprites, 0);
            EXPECT_EQ(w->stats.shadowCasters > 100, c.shadows);
            EXPECT_GE(w->uiDraws, 1);
        }
        EXPECT_EQ(fight.stats.cameras, 1);
        EXPECT_EQ(mapped.stats.cameras, 2) << "the minimap's camera draws too";
    }
}

} // namespace
} // namespace cagebreak
