// Whole bots-only matches: the match rules hold in every frame, and a seed replays the
// match exactly (guarded by a golden hash of the final state).

#include "fighter/character.h"
#include "match/arena_manager.h"
#include "match/match_invariants.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui.h"
#include "scenes/arena_session.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace cagebreak {
namespace {

struct BotsMatch {
    World world;
    ArenaManager* am = nullptr;
    MatchInvariants* invariants = nullptr;
    Handle<MatchMeasures> measures;

    BotsMatch(uint64_t seed, int matchTime, bool presentation = true) : world(Options(seed)) {
        ArenaRunSettings s;
        s.presentation = presentation;
        s.botsOnly = true;
        s.matchTime = matchTime;
        s.checkInvariants = true;
        EXPECT_TRUE(SetUpArenaTest(world, s));
        am = ArenaManager::Instance();
        invariants = world.FindObjectOfType<MatchInvariants>(true);
        // Only reads: the match plays the same with it.
        measures = Handle<MatchMeasures>(&world.CreateObject("MatchMeasures").AddComponent<MatchMeasures>());
    }
    static WorldOptions Options(uint64_t seed) {
        WorldOptions o;
        o.seed = seed;
        return o;
    }
    void Play() {
        for (int i = 0; i < (am->timeOfMatch + 20) * 60 && !am->endGame; ++i) {
            world.Frame(1.0 / 60);
        }
    }
};

TEST(BotsMatch, RulesHoldInEveryFrameAndTheMatchIsAFight) {
    int kills = 0;
    int revivals = 0;
    for (uint64_t seed : {11u, 12u}) {
        BotsMatch m(seed, 60);
        ASSERT_NE(m.invariants, nullptr);
        m.Play();
        ASSERT_TRUE(m.am->endGame) << seed;
        EXPECT_GT(m.invariants->framesChecked(), 60 * 50);
        for (const std::string& v : m.invariants->violations()) {
            ADD_FAILURE() << "seed " << seed << ": " << v;
            break;
        }
        revivals += m.invariants->revivals();
        for (Character* c : m.world.FindObjectsOfType<Character>(true)) {
            kills += c->info->team < kNumberTeam ? c->info->kill : 0;
        }
    }
    EXPECT_GT(kills, 0);
    EXPECT_GT(revivals, 0); // downed heroes came out of their cages
}

// Caged bodies stay where they were caged, revived bots stand at their agents (so they do
// not jump), and health items held by destroyed robots stay in play.
TEST(BotsMatch, CagesHoldStillRevivalsDoNotJumpAndRobotsLoseNoItems) {
    int cages = 0;
    int revivals = 0;
    int robotsGone = 0;
    for (uint64_t seed : {5u, 6u}) {
        BotsMatch m(seed, 60);
        m.Play();
        ASSERT_TRUE(m.am->endGame) << seed;
        const MatchMeasures* measured = m.measures.get();
        ASSERT_NE(measured, nullptr);
        EXPECT_LE(measured->largestCageDrift(), 0.5f) << "seed " << seed;
        EXPECT_LE(measured->largestRevivalJump(), 1.0f) << "seed " << seed;
        EXPECT_EQ(measured->itemsLostWithRobots(), 0) << "seed " << seed;
        cages += measured->cagesWatched();
        revivals += measured->revivalsWatched();
        robotsGone += measured->robotsWatched();
    }
    // The matches did cage, revive and destroy robots.
    EXPECT_GT(cages, 5);
    EXPECT_GT(revivals, 5);
    EXPECT_GT(robotsGone, 2);
}

TEST(BotsMatch, ASeedReplaysTheMatchExactly) {
    auto run = [](uint64_t seed) {
        BotsMatch m(seed, 20);
        m.Play();
        return MatchStateHash(m.world);
    };
    uint64_t a = run(3);
    EXPECT_EQ(a, run(3));
    EXPECT_NE(a, run(4));
    // The golden value changes only with an intended change of the simulation (then
    // update it here). Physics and libm may differ in the last bit between processor
    // models, so it is checked on request (tools/soak.sh sets the variable), while the
    // replay within one machine above is checked always.
    if (std::getenv("CAGEBREAK_CHECK_GOLDEN") != nullptr) {
        EXPECT_EQ(a, 9668051910860897762ULL) << "golden hash of seed 3";
    }
}

// Nothing the renderer, UI, input or audio do feeds back into the match: without them a
// seed plays the same match to the same result table.
TEST(BotsMatch, AMatchWithoutPresentationPlaysTheSame) {
    auto run = [](bool presentation) {
        BotsMatch m(7, 25, presentation);
        EXPECT_EQ(m.world.GetSystem<Renderer>() != nullptr, presentation);
        EXPECT_EQ(m.world.GetSystem<UiSystem>() != nullptr, presentation);
        EXPECT_EQ(m.world.GetSystem<AudioSystem>() != nullptr, presentation);
        m.Play();
        EXPECT_TRUE(m.am->endGame);
        m.am->_SetPanelEndGame(); // the banner's control, as the command line presses it
        return std::make_pair(MatchStateHash(m.world), ResultTableText());
    };
    auto shown = run(true);
    auto bare = run(false);
    EXPECT_EQ(shown.first, bare.first);
    EXPECT_EQ(shown.second, bare.second);
    EXPECT_NE(bare.second.find("rank #"), std::string::npos) << bare.second;
}

} // namespace
} // namespace cagebreak
