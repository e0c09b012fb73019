// The first hero choice: one frame per tap, the level-1 stats from the card's tables, the
// grant of the highlighted hero (hero 0 without a tap) with the welcome gift, and the home
// screen taking over when the writes have been answered, stored or not.

#include "home/home_screen_fixture.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "profile/select_hero_first_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cagebreak {
namespace {

using backend::BackendOp;
using test::HomeBench;
using test::HomeScreen;

// Tests that look at the sign-in screen or at stored values need a bench with a login. The stats
// test and the one without the game-wide object make do with the default bench.
HomeBench::Options WithLogin() {
    HomeBench::Options o;
    o.withLogin = true;
    return o;
}

// A player who owns no hero yet, on the panel the sign-in has just shown.
void NewPlayer(HomeBench& b) {
    // One level per hero id, kept as text, where "0" means not owned. Starting from all zeros lets
    // a test count the entries equal to "1" and so prove that a single hero was granted.
    b.gm().user.hero_list = {"0", "0", "0", "0", "0"};
    b.gm().user.coin = 100;
    b.gm().coinFirstTime = 200;
}

// Returns the indexes of all shown frames rather than the first one found, so comparing with a
// one-element list catches a wrong frame as well as an old frame left on.
std::vector<int> ShownFrames(const SelectHeroFirstTime& choice) {
    std::vector<int> shown;
    for (size_t i = 0; i < choice.boderSelect.size(); ++i) {
        if (HomeScreen::Shown(choice.boderSelect[i])) {
            shown.push_back(static_cast<int>(i));
        }
    }
    return shown;
}

// Runs each case on a fresh bench: taps first, then the confirmation, then the state before and
// after the back-end has had time to answer.
TEST(FirstHeroChoice, EachTapLeavesExactlyOneFrameAndConfirmGrantsTheHighlightedHero) {
    struct Case {
        const char* name;
        std::vector<int> taps;
        int granted;
    };
    const Case cases[] = {
        {"no tap: hero 0", {}, 0},
        {"one tap", {2}, 2},
        {"a second tap moves the frame", {2, 1}, 1},
        {"taps outside the cards are ignored", {1, 5, -1}, 1},
    };
    for (const Case& c : cases) {
        MemoryLogSink logs;
        HomeBench b(WithLogin());
        NewPlayer(b);
        SelectHeroFirstTime& choice = *b.s().choice;
        EXPECT_TRUE(ShownFrames(choice).empty()) << c.name << ": no frame before a tap";

        // Follows the last tap that hit a card. It stays -1 until then, and ShownFrames can never
        // return -1, so a case with taps has to begin with a valid one. For {1, 5, -1} the
        // expected frame is 1 after all three taps.
        int highlighted = -1;
        for (int tap : c.taps) {
            choice._Select(tap);
            if (tap >= 0 && tap < static_cast<int>(b.s().cards.size())) {
                highlighted = tap;
            }
            EXPECT_EQ(ShownFrames(choice), std::vector<int>{highlighted}) << c.name << ", tap " << tap;
        }

        // Goes through the message binding as a button would; the later tests call _OK directly.
        choice.gameObject().SendMessage("_OK");
        EXPECT_FALSE(choice.gameObject().activeSelf()) << c.name << ": the panel closes";
        EXPECT_TRUE(HomeScreen::Shown(b.s().login->topPanel)) << c.name;
        EXPECT_TRUE(HomeScreen::Shown(b.s().login->bottomPanel)) << c.name;
        // Read before any time has passed: the hero is in use and at level 1 locally without
        // waiting for the write to be answered.
        EXPECT_EQ(b.gm().user.character_use, c.granted) << c.name << ": the hero in use at once";
        EXPECT_EQ(HeroLevel(b.gm().user, c.granted), 1) << c.name;

        // Half a second lets the fake back-end answer, so the checks below read what was stored
        // and not the local profile.
        b.Run(0.5);
        EXPECT_EQ(b.Stored("character_use"), std::to_string(c.granted)) << c.name;
        auto heroes = cloud::SplitList(b.Stored("heroes"));
        // An ASSERT because the next line indexes the list; a shorter list must end the test here.
        ASSERT_GT(heroes.size(), static_cast<size_t>(c.granted)) << c.name;
        EXPECT_EQ(heroes[static_cast<size_t>(c.granted)], "1") << c.name;
        EXPECT_EQ(std::count(heroes.begin(), heroes.end(), "1"), 1) << c.name << ": one hero only";
    }
}

TEST(FirstHeroChoice, ShowsTheLevelOneStatsOfTheCardWithoutMakingThePreview) {
    struct Case {
        int hero;
        const char *name, *speed, *health, *damage;
    };
    // The templates' current values are those of level 3 (see the fixture).
    const Case cases[] = {
        {0, "Blaze", "Speed: 3.5", "Health: 1000", "Damage: 12"},
        {1, "Frost", "Speed: 3", "Health: 900", "Damage: 20"},
        {2, "Volt", "Speed: 4.25", "Health: 800", "Damage: 8"},
    };
    HomeBench b;
    SelectHeroFirstTime& choice = *b.s().choice;
    // Counted before the first tap and compared after all three, so an object created by any of
    // the selections and left in the world would show.
    const size_t objects = b.world.ObjectCount();
    for (const Case& c : cases) {
        choice._Select(c.hero);
        EXPECT_EQ(choice.heroSelect, c.hero);
        EXPECT_EQ(HomeScreen::TextOf(choice.txtName), c.name);
        EXPECT_EQ(HomeScreen::TextOf(choice.txtSpeed), c.speed) << c.name;
        EXPECT_EQ(HomeScreen::TextOf(choice.txtHealth), c.health) << c.name;
        EXPECT_EQ(HomeScreen::TextOf(choice.txtDamage), c.damage) << c.name;
    }
    EXPECT_EQ(b.world.ObjectCount(), objects) << "the card's tables are read, no hero is made";
}

TEST(FirstHeroChoice, TheWelcomeGiftIsPaidAndItsPopupNamesIt) {
    // Two amounts, so that neither the sum nor the popup's text can pass with a fixed number: 100
    // + 200 is 300 and 100 + 350 is 450.
    for (int gift : {200, 350}) {
        HomeBench b(WithLogin());
        NewPlayer(b);
        b.gm().coinFirstTime = gift;
        b.s().choice->_Select(1);
        b.s().choice->_OK();
        b.Run(0.5);

        HomeManager& h = b.home();
        EXPECT_EQ(b.gm().user.coin, 100 + gift);
        EXPECT_EQ(b.Stored("coin"), std::to_string(100 + gift));
        EXPECT_TRUE(HomeScreen::Shown(h.completePanel)) << gift;
        EXPECT_EQ(h.txtCompleteTitle->text, "Welcome gift " + std::to_string(gift) + " coins");
        EXPECT_EQ(h.caseOkComplete, static_cast<int>(CompletePanelLook::Coin));
    }
}

// The gift's popup is a new player's first coin popup: confirming it counts the coins up
// and runs the daily reward check, once.
TEST(FirstHeroChoice, ConfirmingTheGiftOfANewPlayerCountsTheCoinsAndChecksTheDailyRewardOnce) {
    HomeBench b(WithLogin());
    NewPlayer(b);
    b.s().login->fistTime = true;
    // Gives the label the balance from before the gift, the value from which the count to 300
    // starts.
    b.home().txtCoin->SetText("100");
    b.s().choice->_OK();
    b.Run(0.5);
    ASSERT_TRUE(HomeScreen::Shown(b.home().completePanel));
    // The check must wait for the confirmation, so no server time has been asked for while the
    // popup is merely open.
    EXPECT_EQ(b.CallsOf(BackendOp::GetServerTime), 0);

    // Two presses in a row stand for an impatient player; the second must not start another daily
    // check. The three seconds that follow leave the count time to finish.
    b.home().gameObject().SendMessage("_OkComplete");
    b.home().gameObject().SendMessage("_OkComplete");
    b.Run(3);
    EXPECT_EQ(b.home().txtCoin->text, "300");
    EXPECT_EQ(b.CallsOf(BackendOp::GetServerTime), 1);
    EXPECT_FALSE(b.s().login->fistTime);
}

TEST(FirstHeroChoice, TheHomeScreenShowsTheChosenHeroWhenTheWritesHaveBeenAnswered) {
    struct Case {
        const char* name;
        bool fail;
        const char* shown; // a choice that was not stored is taken back: the previous hero
        int chosenLevel;
    };
    for (const Case& c : {Case{"stored", false, "Volt", 1}, Case{"the write failed", true, "Blaze", 0}}) {
        MemoryLogSink logs;
        HomeBench b(WithLogin());
        NewPlayer(b);
        HomeManager& h = b.home();
        // Without this the later check that the panel is gone could pass on a panel that was never
        // up.
        ASSERT_TRUE(HomeScreen::Shown(h.beginPanel)) << c.name;
        // The failure has to be queued before _OK, because the confirmation is what sends the
        // write.
        if (c.fail) {
            b.fake->FailNext(BackendOp::UpdatePlayerData, "service unavailable");
        }
        b.s().choice->_Select(2);
        b.s().choice->_OK();
        b.Run(0.5);

        EXPECT_FALSE(HomeScreen::Shown(h.beginPanel)) << c.name;
        ASSERT_NE(b.s().Preview(), nullptr) << c.name;
        EXPECT_EQ(b.s().Preview()->name(), std::string("Preview ") + c.shown) << c.name;
        EXPECT_EQ(h.txtHeroName->text, c.shown) << c.name;
        // Level 1 when the write was stored, level 0 when it was taken back, which leaves the hero
        // unowned.
        EXPECT_EQ(HeroLevel(b.gm().user, 2), c.chosenLevel) << c.name << ": offered again at the next sign-in";
    }
}

TEST(FirstHeroChoice, WithoutTheGameWideObjectNothingIsGrantedAndThePanelStays) {
    MemoryLogSink logs;
    HomeBench b;
    // A frame passes between the destruction and the confirmation, so _OK runs with the object
    // already gone. b.gm() must not be used after this.
    b.world.Destroy(b.gm().gameObject());
    b.Frame();
    SelectHeroFirstTime& choice = *b.s().choice;
    choice._OK();
    EXPECT_TRUE(choice.gameObject().activeSelf());
    EXPECT_TRUE(logs.Contains("no GameManagerAll"));
}

} // namespace
} // namespace cagebreak
