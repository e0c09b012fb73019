// The fight's feedback in a whole match: the arena wires it to the fight, and it only
// shows: a match played with it replays exactly the match played without it.

#include "hud/damage_numbers.h"
#include "hud/kill_feed.h"
#include "hud/player_health_bar.h"
#include "match/arena_manager.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"
#include "scenes/arena_session.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace cagebreak {
namespace {

struct Seen {
    int numbers = 0;
    size_t feedLines = 0;
    bool bar = false;
    uint64_t hash = 0;
};

Seen PlayBotsOnly(uint64_t seed, bool feedback) {
    WorldOptions o;
    o.seed = seed;
    World world(std::move(o));
    ArenaRunSettings s;
    s.botsOnly = true; // the player's slot is a watched bot: its hits are the player's
    s.matchTime = 20;
    EXPECT_TRUE(SetUpArenaTest(world, s));
    ArenaManager* am = ArenaManager::Instance();
    GameObject* fx = world.FindByName("FightFeedback");
    EXPECT_NE(fx, nullptr);
    if (!feedback) {
        fx->SetActive(false);
    }
    DamageNumbers* numbers = fx->GetComponent<DamageNumbers>();
    KillFeed* feed = fx->GetComponent<KillFeed>();
    PlayerHealthBar* bar = fx->GetComponent<PlayerHealthBar>();
    Seen seen;
    for (int i = 0; i < (am->timeOfMatch + 20) * 60 && !am->endGame; ++i) {
        world.Frame(1.0 / 60);
        seen.numbers = std::max(seen.numbers, numbers->liveCount());
        seen.feedLines = std::max(seen.feedLines, feed->entries().size());
        seen.bar = seen.bar || (bar->panel && bar->panel->activeSelf());
    }
    EXPECT_TRUE(am->endGame);
    seen.hash = MatchStateHash(world);
    return seen;
}

TEST(FightFeedback, ShowsTheFightAndLeavesTheMatchAsItWas) {
    Seen with = PlayBotsOnly(3, true);
    EXPECT_GT(with.numbers, 0) << "damage numbers over the watched fighter's targets";
    EXPECT_GT(with.feedLines, 0u) << "take-downs in the feed";
    EXPECT_TRUE(with.bar) << "the watched fighter's health bar";
    Seen without = PlayBotsOnly(3, false);
    EXPECT_EQ(without.numbers, 0);
    EXPECT_EQ(with.hash, without.hash);
}

} // namespace
} // namespace cagebreak
