// The director's side of MatchEvents: what the lower layers tell reaches the match, what
// they ask reads the match, and nothing is left behind once the director is gone.

#include "arena_fixture.h"
#include "fighter/match_events.h"
#include "fighter/score_amounts.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

int Fighters(World& world) {
    return static_cast<int>(world.FindObjectsOfType<Character>().size());
}

TEST(MatchEvents, TheDirectorHearsAndAnswersUntilItIsGone) {
    test::ArenaFixture f;
    MatchEvents& e = MatchEvents::Of(f.world);
    e.Score(1, kScoreDown);
    e.Score(7, kScoreDown); // no such team: ignored, as the director's own rule says
    EXPECT_FLOAT_EQ(f.arena->scores[1], kScoreDown);
    int before = Fighters(f.world);
    e.RobotDown(Vec3(0));
    EXPECT_EQ(Fighters(f.world), before + 1) << "one replacement robot";

    GameObject& hero = f.world.CreateObject("Hero");
    f.arena->playerCharacter = Handle<Character>(&hero.AddComponent<Character>());
    f.arena->endGame = true;
    EXPECT_EQ(e.PlayerCharacter(), f.arena->playerCharacter.get());
    EXPECT_TRUE(e.MatchOver());
    EXPECT_FALSE(e.ResultsShown());

    f.world.Destroy(f.arena->gameObject());
    f.world.Frame(1.0 / 60);
    EXPECT_FALSE(e.score || e.robotDown || e.rescueEnded || e.callRescue || e.matchOver || e.resultsShown ||
                 e.playerCharacter || e.camera || e.matchClock);
    EXPECT_EQ(e.PlayerCharacter(), nullptr);
    EXPECT_FALSE(e.MatchOver());
    EXPECT_EQ(e.MatchClock(), 0.0f);
    e.Score(1, kScoreDown); // heard by nobody, harmlessly
}

} // namespace
} // namespace cagebreak
