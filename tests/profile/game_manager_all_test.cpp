// The game-wide object: singleton rule, kept across loads, test-arena mode, names and the
// checked hero accessors.

#include "platform/core/log.h"
#include "profile/bot_names.h"
#include "profile/game_manager_all.h"

#include <gtest/gtest.h>

#include <set>

namespace cagebreak {
namespace {

// Sets testArena inside the template's builder because the tests read user as soon as this
// returns, with no frame run in between. A flag set on the returned reference would come after
// that setup.
GameManagerAll& Make(World& world, bool testArena = false) {
    Template t{"GameManagerAll", true,
               [testArena](GameObject& root) { root.AddComponent<GameManagerAll>().testArena = testArena; }};
    return *world.Instantiate(t, Vec3(0), IdentityQuat()).GetComponent<GameManagerAll>();
}

TEST(GameManagerAll, NewestWinsAndSurvivesTheArenaLoad) {
    World world;
    world.RegisterScene(0, [](World& w) { Make(w); });
    // Scene 1 makes no manager, so one found after loading it can only have been kept from scene
    // 0.
    world.RegisterScene(1, [](World& w) { w.CreateObject("Arena"); });
    world.LoadSceneNow(0);
    GameManagerAll* first = GameManagerAll::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->user.coin, 100);
    EXPECT_EQ(first->user.diamond, 1000);
    EXPECT_EQ(first->user.hero_list.size(), 5u);
    EXPECT_TRUE(first->user.remove_ads.empty());
    // 555 marks this instance: a newly made manager starts at 100 coins, so the coin count tells
    // kept from new.
    first->user.coin = 555;
    world.LoadScene(1);
    world.Frame(1.0 / 60);
    ASSERT_EQ(GameManagerAll::Instance(), first);
    EXPECT_EQ(first->user.coin, 555);
    // Back home: the home scene makes a new one, which replaces the kept one.
    world.LoadScene(0);
    world.Frame(1.0 / 60);
    ASSERT_NE(GameManagerAll::Instance(), nullptr);
    // Compares coins, not addresses, since `first` may be gone by now and a new object could reuse
    // its memory.
    EXPECT_EQ(GameManagerAll::Instance()->user.coin, 100);
    EXPECT_EQ(world.FindObjectsOfType<GameManagerAll>().size(), 1u);
}

TEST(GameManagerAll, TestArenaPlaysHeroFiveAtLevelTwo) {
    World world;
    GameManagerAll& gm = Make(world, true);
    EXPECT_EQ(gm.user.character_use, 5);
    // Ten entries instead of the usual five, so hero id 5 has a slot in the list.
    EXPECT_EQ(gm.user.hero_list.size(), 10u);
    EXPECT_EQ(HeroLevel(gm.user, 5), 2);
    EXPECT_EQ(HeroLevel(gm.user, 4), 0);
    EXPECT_EQ(gm.maxCoinPerMatch, 200);
}

TEST(BotNames, BuiltInListShapeAndEachNameGivenOnce) {
    const auto& names = BuiltInBotNames();
    EXPECT_EQ(names.size(), 117u);
    // 117 entries but 115 distinct names, so the list holds repeats.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 115u);
    for (const auto& n : names) {
        EXPECT_GE(n.size(), 4u);
        EXPECT_LE(n.size(), 11u);
        for (char c : n) {
            // The cast matters because isalnum is undefined for negative char values.
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << n;
        }
    }
    World world;
    GameManagerAll& gm = Make(world);
    // A multiset ignores draw order yet keeps the repeats; a plain set would miss a name given too
    // often.
    std::multiset<std::string> given;
    for (int i = 0; i < 117; ++i) {
        given.insert(gm.TakeBotName(i));
    }
    EXPECT_EQ(given, std::multiset<std::string>(names.begin(), names.end()));
    // Once the list has run out, names come from the slot instead of an empty draw.
    EXPECT_EQ(gm.TakeBotName(6), "Bot6");
}

TEST(HeroAccess, OutOfRangeAndUnreadableValuesNeverCrash) {
    MemoryLogSink sink;
    User u;
    u.hero_list = {"0", "3", "x", "", "9", "-1"};
    struct Case {
        int id;
        int level;
    };
    // The id indexes hero_list. "9" at id 4 is capped to 3, "-1" at id 5 becomes 0, and ids
    // outside the six entries give 0.
    const Case cases[] = {{0, 0}, {1, 3}, {2, 0}, {3, 0}, {4, 3}, {5, 0}, {6, 0}, {-1, 0}, {1000000, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(HeroLevel(u, c.id), c.level) << c.id;
    }
    EXPECT_GE(sink.Count("unreadable level"), 3);

    u.character_use = 42;
    EXPECT_EQ(ResolveCharacterUse(u, 10), 1); // first owned among 0-3
    u.hero_list = {"0", "0"};
    EXPECT_EQ(ResolveCharacterUse(u, 10), 0);
    EXPECT_EQ(u.character_use, 42); // not written back
    u.character_use = 7;
    // 7 is kept although the list has only two entries: it is below the count of 10, and ownership
    // is not asked for.
    EXPECT_EQ(ResolveCharacterUse(u, 10), 7);
    PadHeroList(u, 10);
    EXPECT_EQ(u.hero_list.size(), 10u);
    EXPECT_EQ(u.hero_list[9], "0");
}

} // namespace
} // namespace cagebreak
