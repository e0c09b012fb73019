// The hero shop: opening and closing, what each level offers, buying and levelling up
// against the balance, the back-end's answers (stored, failed), selecting the hero in
// use, and stored or title data the shop cannot use.

#include "profile/shop_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace cagebreak::test {
namespace {

using backend::BackendOp;

// The empty classes in this file only name the suites; the name also becomes part of the fixture's
// preferences file.
class ShopOpen : public ShopFixture {};

TEST_F(ShopOpen, FillsTheCardsAndShowsTheHeroInUseInPlaceOfTheHomePreview) {
    // Entries are levels by hero id: Alpha is at level 1, Brute is not owned, Comet is at level 2.
    // The locks expected below follow from this list.
    gm->user.hero_list = {"1", "0", "2"};
    gm->user.character_use = 2;
    // A handle turns false when its object is destroyed, which the raw pointer could not show.
    Handle<GameObject> oldHomePreview(homePreview);
    shop->hidePanel->SetActive(true); // whatever was left up, the shop opens for browsing
    Press("OpenShop");

    EXPECT_TRUE(Shown(shop->ShopPanel));
    struct Card {
        const char *name, *coin, *diamond;
        bool locked;
    };
    const Card expected[] = {
        {"Alpha", "100", "10", false}, {"Brute", "200", "20", true}, {"Comet", "300", "30", false}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(TextOf(cards[i]->txtName), expected[i].name);
        EXPECT_EQ(TextOf(cards[i]->txtCoin), expected[i].coin);
        EXPECT_EQ(TextOf(cards[i]->txtDiamond), expected[i].diamond);
        EXPECT_EQ(Shown(cards[i]->lockPanel), expected[i].locked);
    }

    EXPECT_EQ(shop->heroShopShow.get(), cards[2]);
    EXPECT_EQ(TextOf(shop->txtNameHeroSelected), "Comet");
    ASSERT_EQ(shop->heroPos->childCount(), 1u);
    EXPECT_EQ(Preview()->name(), "PreviewComet");
    ASSERT_EQ(shop->characterStatShow.get(), Preview()->GetComponent<CharacterStat>());
    // Level 2 reads entry 1 of the speed table, hence 4 and not the 3.5 of a fresh hero.
    EXPECT_FLOAT_EQ(shop->characterStatShow->speed, 4.0f) << "the preview stands at the hero's level";
    EXPECT_EQ(shop->rotaObject->animator.get(), Preview()->GetComponent<Animator>());
    EXPECT_FALSE(Shown(shop->hidePanel));

    EXPECT_FALSE(oldHomePreview) << "the home screen's preview is gone";
    EXPECT_EQ(home->heroPos->childCount(), 1u) << "the stand's own child stays";
    EXPECT_FALSE(home->audioSource->isPlaying());
    EXPECT_FALSE(home->audioListener->enabled());
    EXPECT_TRUE(shop->audioListener->enabled());
}

TEST_F(ShopOpen, ASecondPressOfTheShopButtonClosesIt) {
    Press("OpenShop");
    // Kept across the second press to prove that closing destroys this very preview.
    Handle<GameObject> preview(Preview());
    ASSERT_TRUE(preview);
    Press("OpenShop");
    EXPECT_FALSE(Shown(shop->ShopPanel));
    EXPECT_FALSE(preview);
    EXPECT_EQ(shop->heroPos->childCount(), 0u);
    // The floor and a newly made preview; one child was left while the shop was open.
    EXPECT_EQ(home->heroPos->childCount(), 2u) << "the home screen shows its hero again";
    EXPECT_TRUE(home->audioListener->enabled());
    EXPECT_FALSE(shop->audioListener->enabled());
}

TEST_F(ShopOpen, FromTheFeaturedHeroKeepsANotCoinPriceAndLeavesTheMusicAndListeners) {
    gm->hot_hero = 1;
    cards[1]->txtCoin->SetText("not"); // the featured card already says so
    Press("_OpenShopFromHotHero");

    EXPECT_TRUE(Shown(shop->ShopPanel));
    // The other cards are still filled from the price list; only the coin text that already says
    // "not" is kept.
    EXPECT_EQ(TextOf(cards[0]->txtCoin), "100");
    EXPECT_EQ(TextOf(cards[1]->txtCoin), "not") << "not overwritten by the list's 200";
    EXPECT_EQ(TextOf(cards[1]->txtDiamond), "20");
    EXPECT_EQ(TextOf(shop->txtNameHeroSelected), "Brute");
    EXPECT_FALSE(Shown(shop->coinBtn));
    EXPECT_TRUE(Shown(shop->buyPanel));
    EXPECT_EQ(home->heroPos->childCount(), 1u) << "the home preview is gone";
    // Unlike OpenShop, this entry leaves the sound side alone, so the shop's own listener stays
    // off as well.
    EXPECT_TRUE(home->audioSource->isPlaying());
    EXPECT_TRUE(home->audioListener->enabled());
    EXPECT_FALSE(shop->audioListener->enabled());
}

TEST_F(ShopOpen, AFeaturedHeroWithoutACardShowsTheHeroInUse) {
    // One id past the three cards and one below zero.
    for (int hot : {7, -1}) {
        SCOPED_TRACE(hot);
        gm->hot_hero = hot;
        // Clears the previous round, so the message found must come from this opening.
        logs.Clear();
        Press("_OpenShopFromHotHero");
        EXPECT_EQ(TextOf(shop->txtNameHeroSelected), "Comet");
        EXPECT_TRUE(logs.Contains("featured hero " + std::to_string(hot)));
        Press("CloseShop");
    }
}

TEST_F(ShopOpen, AHeroInUseWithoutACardFallsBackToAnOwnedHero) {
    // Brute is the only owned hero and 9 has no card, so the display can only be Brute through the
    // fallback. The profile keeps its 9.
    gm->user.hero_list = {"0", "2", "0"};
    gm->user.character_use = 9;
    Press("OpenShop");
    EXPECT_EQ(TextOf(shop->txtNameHeroSelected), "Brute");
    EXPECT_EQ(gm->user.character_use, 9) << "nothing is written back";
}

// The tap reaches the card but must not put a hero on the stand of a closed shop. The same tap
// works once the shop is open.
TEST_F(ShopOpen, ATapOnACardWhileTheShopIsClosedBuildsNoPreview) {
    Tap(0);
    EXPECT_EQ(shop->heroPos->childCount(), 0u);
    Press("OpenShop");
    Tap(0);
    EXPECT_EQ(Preview()->name(), "PreviewAlpha");
}

TEST_F(ShopOpen, AnotherHeroReplacesThePreviewAndTurnsTheStandBack) {
    Press("OpenShop");
    // The 30 degrees set by the fixture. The shop must have stored this value before anything
    // turned the stand.
    const Quat start = turntable->transform().rotation();
    EXPECT_LT(Angle(shop->defaulBaseHeroRotation, start), 0.01f) << "remembered at the first frame";
    // Stands for a player who has turned the hero; choosing another one has to bring the stand
    // back from 120 to 30 degrees.
    turntable->transform().SetRotation(AngleAxis(120, vec::Up));
    Tap(0);
    ASSERT_EQ(shop->heroPos->childCount(), 1u) << "one preview at a time";
    EXPECT_EQ(Preview()->name(), "PreviewAlpha");
    EXPECT_LT(Angle(turntable->transform().rotation(), start), 0.01f);
}

// --- What a level offers ---------------------------------------------------------------------

class ShopLevels : public ShopFixture {};

TEST_F(ShopLevels, EachLevelShowsItsOffersStatsAndPrices) {
    // One row per stored level. Target texts and level-up prices are compared only when levelUp is
    // set, because that block is hidden otherwise.
    struct Case {
        const char* name;
        const char* stored;
        bool owned;
        bool levelUp;
        const char* status; // nullptr: hidden
        std::vector<std::string> current;
        std::vector<std::string> target; // when levelUp
        const char *levelC, *levelT, *upCoin, *upDiamond;
    };
    // The texts for levels 1 to 3 from the fixture's tables. Trailing zeros are dropped: 4.0
    // appears as "4" while 12.5 keeps its fraction.
    const std::vector<std::string> row1 = {"Speed: 3.5", "Health: 1000", "Damage: 10"};
    const std::vector<std::string> row2 = {"Speed: 4", "Health: 1200", "Damage: 12.5"};
    const std::vector<std::string> row3 = {"Speed: 4.5", "Health: 1400", "Damage: 15"};
    // In this order each case must undo what the one before showed.
    const Case cases[] = {
        {"not owned: the buy panel and level-1 stats",
         "0",
         false,
         false,
         ShopManager::kNotBought,
         row1,
         {},
         "",
         "",
         "",
         ""},
        {"level 1: Lv.1 to Lv.2 for entry 0", "1", true, true, nullptr, row1, row2, "Lv.1", "Lv.2", "50", "5"},
        {"level 3: the maximum, no level-up", "3", true, false, ShopManager::kMaxLevel, row3, {}, "", "", "", ""},
        {"level 2: Lv.2 to Lv.3 for entry 1", "2", true, true, nullptr, row2, row3, "Lv.2", "Lv.3", "80", "8"},
        {"an unreadable level counts as not owned",
         "x",
         false,
         false,
         ShopManager::kNotBought,
         row1,
         {},
         "",
         "",
         "",
         ""},
        {"a stored level above 3 reads as 3", "7", true, false, ShopManager::kMaxLevel, row3, {}, "", "", "", ""},
    };
    // Comet stays owned and in use, so the profile remains usable while Alpha's entry runs through
    // the unowned and unreadable values.
    gm->user.character_use = 2;
    Press("OpenShop");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written while the shop is open: the tap has to read the level again instead of keeping
        // what it read on opening.
        gm->user.hero_list[0] = c.stored;
        Tap(0);
        EXPECT_EQ(Shown(shop->buyPanel), !c.owned);
        EXPECT_EQ(Shown(shop->selectPanel), c.owned);
        EXPECT_EQ(Shown(shop->upLevel), c.levelUp);
        EXPECT_EQ(Shown(shop->targetLevel), c.levelUp);
        EXPECT_EQ(Shown(shop->txtLevelMax), c.status != nullptr);
        if (c.status != nullptr) {
            EXPECT_EQ(TextOf(shop->txtLevelMax), c.status);
        }
        // The current row is filled for an unowned hero too, with level 1 values, so a buyer sees
        // what is on offer.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(TextOf(shop->txtCurrentLevel[i]), c.current[i]);
        }
        if (c.levelUp) {
            for (size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(TextOf(shop->txtTargetLevel[i]), c.target[i]);
            }
            EXPECT_EQ(TextOf(shop->txtLevelC), c.levelC);
            EXPECT_EQ(TextOf(shop->txtLevelT), c.levelT);
            EXPECT_EQ(TextOf(shop->txtCoinUplevel), c.upCoin);
            EXPECT_EQ(TextOf(shop->txtDiamondUpLevel), c.upDiamond);
        }
        if (!c.owned) {
            EXPECT_TRUE(Shown(shop->coinBtn));
            EXPECT_EQ(TextOf(shop->txtBuyCoin), "100");
            EXPECT_EQ(TextOf(shop->txtBuyDiamond), "10");
        }
    }
}

// --- Buying ------------------------------------------------------------------------------------

class ShopBuy : public ShopFixture {};

// The balance is checked against the shown price, strictly: the exact price is enough.
TEST_F(ShopBuy, TheConfirmationOpensFromExactlyThePriceAndTheNoticeWhenShort) {
    // Each pair sits on both sides of the limit: 100 coins buy Alpha and 99 do not, 20 diamonds
    // buy Brute and 19 do not.
    struct Case {
        const char* name;
        int hero;
        bool diamonds;
        int balance;
        const char* title; // nullptr: not enough
        Color color;
    };
    const Case cases[] = {
        {"coins, exactly the price", 0, false, 100, "Buy Alpha with 100 coins ?", coinColor},
        {"coins, one short", 0, false, 99, nullptr, {}},
        {"diamonds, exactly the price", 1, true, 20, "Buy Brute with 20 diamonds ?", diamondColor},
        {"diamonds, one short", 1, true, 19, nullptr, {}},
    };
    Press("OpenShop");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (c.diamonds ? gm->user.diamond : gm->user.coin) = c.balance;
        Tap(c.hero);
        Press(c.diamonds ? "BuyWithDiamond" : "BuyWithCoin");
        // The overlay goes up for either dialog, so both cancel buttons have to take it down
        // again.
        EXPECT_TRUE(Shown(shop->hidePanel));
        EXPECT_EQ(Shown(shop->confirmPanel), c.title != nullptr);
        EXPECT_EQ(Shown(shop->notEnoughPanel), c.title == nullptr);
        if (c.title != nullptr) {
            EXPECT_EQ(TextOf(shop->txtConfirmTitle), c.title);
            EXPECT_EQ(shop->txtConfirmTitle->color, c.color);
            // confirmCase remembers the currency for _ConfirmBuy: 0 for coins, 1 for diamonds.
            EXPECT_EQ(shop->confirmCase, c.diamonds ? 1 : 0);
            EXPECT_EQ(shop->imgConfirmAvt->sprite.icon, cards[static_cast<size_t>(c.hero)]->avt->sprite.icon);
            Press("_CancelConfirm");
        } else {
            Press("_CancelNotEnough");
        }
        EXPECT_FALSE(Shown(shop->confirmPanel));
        EXPECT_FALSE(Shown(shop->notEnoughPanel));
        EXPECT_FALSE(Shown(shop->hidePanel));
    }
    EXPECT_EQ(Writes(), 0) << "nothing is sent before the confirmation";
}

TEST_F(ShopBuy, AHeroWithoutACoinPriceHasNoCoinButtonButSellsForDiamonds) {
    // Set before OpenShop, since opening is what fills the cards from the price lists.
    gm->coin_prices[1] = "not";
    Press("OpenShop");
    Tap(0); // leaves 100 on the coin button
    Tap(1);
    EXPECT_FALSE(Shown(shop->coinBtn));
    EXPECT_TRUE(Shown(shop->buyPanel));
    EXPECT_EQ(TextOf(shop->txtBuyDiamond), "20");

    Press("BuyWithCoin"); // a stray press must not buy at the last hero's coin price
    EXPECT_FALSE(Shown(shop->confirmPanel));
    EXPECT_FALSE(Shown(shop->hidePanel));

    Press("BuyWithDiamond");
    ASSERT_TRUE(Shown(shop->confirmPanel));
    Press("_ConfirmBuy");
    Answer();
    EXPECT_EQ(Writes(), 1);
    EXPECT_EQ(gm->user.hero_list[1], "1");
    // Only the currency used is charged: coins stay at 1000 and diamonds go from 1000 to 980.
    EXPECT_EQ(gm->user.coin, 1000);
    EXPECT_EQ(gm->user.diamond, 980);
    EXPECT_FALSE(Shown(cards[1]->lockPanel));
    EXPECT_TRUE(Shown(shop->selectPanel));
}

// Follows one purchase through three stages: sent but unanswered, answered, and the end of the
// effect.
TEST_F(ShopBuy, AConfirmedBuyWaitsForTheBackEndThenUnlocksTheHeroWithConfetti) {
    gm->user.coin = 150;
    Press("OpenShop");
    Tap(0);
    Press("BuyWithCoin");
    Press("_ConfirmBuy");
    Press("_ConfirmBuy"); // a second press while the first is on its way
    // Both presses came before any answer, so a second write here would have charged the player
    // twice.
    EXPECT_EQ(Writes(), 1);
    EXPECT_TRUE(shop->purchasing());
    EXPECT_TRUE(Shown(shop->confirmPanel)) << "up until the answer";
    EXPECT_TRUE(Shown(shop->hidePanel));
    // The card stays locked until the back-end has stored the purchase.
    EXPECT_TRUE(Shown(cards[0]->lockPanel));

    Answer();
    EXPECT_FALSE(shop->purchasing());
    EXPECT_EQ(gm->user.coin, 50);
    // The stored form joins the levels with dashes: Alpha is now at 1, Brute is unowned, Comet is
    // at 1. The balance is 150 - 100 = 50.
    EXPECT_EQ(fake->StoredData().at("heroes"), "1-0-1");
    EXPECT_FALSE(Shown(shop->confirmPanel));
    EXPECT_FALSE(Shown(shop->hidePanel));
    EXPECT_FALSE(Shown(cards[0]->lockPanel));
    EXPECT_TRUE(Shown(shop->selectPanel));
    EXPECT_FALSE(Shown(shop->buyPanel));
    EXPECT_EQ(TextOf(shop->txtLevelC), "Lv.1");
    // Showing the bought hero again must replace its preview, not add a second one.
    EXPECT_EQ(shop->heroPos->childCount(), 1u);

    GameObject* confetti = world.FindByName("Confetti");
    ASSERT_NE(confetti, nullptr);
    EXPECT_LT(Distance(confetti->transform().position(), shop->heroPos->transform().position() + Vec3(0, 5, 0)), 1e-4f);
    // Taken now because the object is destroyed during the frames below. 19 frames make 4.75 s and
    // two more make 5.25 s, one reading on each side of the 5 seconds.
    Handle<GameObject> burst(confetti);
    Frames(19); // 4.75 s
    EXPECT_TRUE(burst);
    Frames(2);
    EXPECT_FALSE(burst) << "gone after 5 seconds";
}

// The purchase itself still counts and the card unlocks, but the parts that belong to an open
// shop, the preview and the confetti, must not appear.
TEST_F(ShopBuy, AnAnswerAfterTheShopClosedLeavesNoPreviewBehind) {
    Press("OpenShop");
    Tap(0);
    Press("BuyWithCoin");
    Press("_ConfirmBuy");
    Press("CloseShop"); // the home button, above the overlay
    Answer();
    EXPECT_EQ(shop->heroPos->childCount(), 0u);
    EXPECT_EQ(world.FindByName("Confetti"), nullptr);
    EXPECT_FALSE(Shown(shop->hidePanel));
    EXPECT_FALSE(Shown(cards[0]->lockPanel));
    // Opening again shows that the closed shop kept no pending state and that the hero really is
    // owned.
    Press("OpenShop");
    Tap(0);
    EXPECT_TRUE(Shown(shop->selectPanel)) << "bought";
}

// --- Levelling up --------------------------------------------------------------------------

class ShopUpLevel : public ShopFixture {};

TEST_F(ShopUpLevel, RaisesTheLevelFromExactlyThePriceAndSaysWhenShort) {
    shop->ConffetiEffect = Template{}; // a scene without the effect still levels up
    // Exactly the price of the first level-up, so this also tests the limit.
    gm->user.coin = 50;
    Press("OpenShop"); // Comet, level 1
    Press("_Uplevel");
    EXPECT_TRUE(Shown(shop->UpLevelPanel));
    EXPECT_TRUE(Shown(shop->hidePanel));
    EXPECT_EQ(TextOf(shop->txtCoinUpLevConfirm), "50");
    EXPECT_EQ(TextOf(shop->txtDiamondUpLevConfirm), "5");

    Press("_UpLevelWithCoin");
    Press("_UpLevelWithCoin");
    // The dialog closes at the first press while the overlay stays up, and the second press must
    // not pay again.
    EXPECT_EQ(Writes(), 1) << "one write for two presses";
    EXPECT_FALSE(Shown(shop->UpLevelPanel));
    EXPECT_TRUE(Shown(shop->hidePanel));
    Answer();
    // Level 1 became 2 and 50 - 50 left no coins. The offer moves on to entry 1 of the price
    // lists, which is why 8 diamonds are shown next.
    EXPECT_EQ(gm->user.hero_list[2], "2");
    EXPECT_EQ(gm->user.coin, 0);
    EXPECT_EQ(TextOf(shop->txtLevelC), "Lv.2");
    EXPECT_EQ(TextOf(shop->txtLevelT), "Lv.3");
    EXPECT_EQ(TextOf(shop->txtDiamondUpLevel), "8");
    EXPECT_FALSE(Shown(shop->hidePanel));
    EXPECT_EQ(world.FindByName("Confetti"), nullptr);

    // One diamond short of the 8 now asked. The refusal happens in the shop, so the write count
    // stays at 1.
    gm->user.diamond = 7;
    Press("_Uplevel");
    Press("_UpLevelWithDiamond");
    EXPECT_TRUE(Shown(shop->notEnoughPanel));
    EXPECT_FALSE(Shown(shop->UpLevelPanel));
    EXPECT_EQ(Writes(), 1);
}

// --- Failed writes -------------------------------------------------------------------------

// A write that fails for good is taken back by the economy, which tells the shop through
// the fixture's onPurchaseFailed hook.
class ShopFailure : public ShopFixture {};

// Each case makes the same purchase twice: first with a failing write, which must leave no trace,
// then again to show that the shop still works.
TEST_F(ShopFailure, AFailedPurchasePutsTheShopBackWithANotice) {
    struct Case {
        const char* name;
        int hero;
        std::vector<const char*> presses;
        // Says whether the hero is unowned after the failure, so it is the expected state of both
        // the buy panel and the card's lock.
        bool buyPanel;
        const char* levelC;
    };
    const Case cases[] = {
        {"buy with coins", 0, {"BuyWithCoin", "_ConfirmBuy"}, true, nullptr},
        {"buy with diamonds", 1, {"BuyWithDiamond", "_ConfirmBuy"}, true, nullptr},
        {"level up with coins", 2, {"_Uplevel", "_UpLevelWithCoin"}, false, "Lv.1"},
        // Comet is at level 2 after the case before went through on its retry.
        {"level up with diamonds", 2, {"_Uplevel", "_UpLevelWithDiamond"}, false, "Lv.2"},
    };
    // The cases share one profile and the retries really pay: coins go 1000, 900, 850 and diamonds
    // 1000, 980, 972. The fixture's starting balance has to cover them all.
    Press("OpenShop");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tap(c.hero);
        // A copy of the profile, since the live one is changed by the purchase and then has to
        // match this again.
        const User before = gm->user;
        const int writes = Writes();
        // Queued before the presses and meant for one write only, so the retry below is stored
        // normally.
        fake->FailNext(BackendOp::UpdatePlayerData, "unavailable");
        for (const char* p : c.presses) {
            Press(p);
        }
        EXPECT_EQ(Writes(), writes + 1);
        Answer();
        EXPECT_EQ(gm->user.hero_list, before.hero_list) << "taken back";
        EXPECT_EQ(gm->user.coin, before.coin);
        EXPECT_EQ(gm->user.diamond, before.diamond);

        EXPECT_FALSE(shop->purchasing());
        EXPECT_TRUE(Shown(shop->txtNotice));
        EXPECT_EQ(TextOf(shop->txtNotice), ShopManager::kPurchaseFailed);
        EXPECT_FALSE(Shown(shop->hidePanel));
        EXPECT_FALSE(Shown(shop->confirmPanel));
        EXPECT_FALSE(Shown(shop->UpLevelPanel));
        EXPECT_EQ(Shown(shop->buyPanel), c.buyPanel);
        EXPECT_EQ(Shown(cards[static_cast<size_t>(c.hero)]->lockPanel), c.buyPanel);
        if (c.levelC != nullptr) {
            EXPECT_EQ(TextOf(shop->txtLevelC), c.levelC);
        }
        // The hero is shown again after the failure, and that must not leave a second preview on
        // the stand.
        EXPECT_EQ(shop->heroPos->childCount(), 1u);
        // 3.25 seconds are enough for the notice to hide itself.
        Frames(13); // 3.25 s
        EXPECT_FALSE(Shown(shop->txtNotice));

        // Not stuck: the same offer goes through now.
        for (const char* p : c.presses) {
            Press(p);
        }
        // One failed write and one stored write; a automatic resend by the shop would make it
        // three.
        EXPECT_EQ(Writes(), writes + 2);
        Answer();
        EXPECT_FALSE(Shown(shop->hidePanel));
        EXPECT_TRUE(Shown(shop->selectPanel));
    }
}

// The economy refuses what the shown offer no longer matches; the shop must not wait for
// an answer that will never come.
TEST_F(ShopFailure, ARefusedPurchaseClosesTheDialogsAndShowsTheHeroAgain) {
    struct Case {
        const char* name;
        int hero;
        std::vector<const char*> presses;
        // Changes the data behind the shop's back, between showing the hero and pressing the
        // buttons.
        std::function<void(GameManagerAll&)> meanwhile;
        bool buyPanel;
        const char* status; // as the profile now has it
    };
    const Case cases[] = {
        {"a buy whose price rose since it was shown",
         0,
         {"BuyWithCoin", "_ConfirmBuy"},
         [](GameManagerAll& g) { g.coin_prices[0] = "5000"; },
         true,
         ShopManager::kNotBought},
        {"a level-up of a hero that reached the top meanwhile",
         2,
         {"_Uplevel", "_UpLevelWithCoin"},
         [](GameManagerAll& g) { g.user.hero_list[2] = "3"; },
         false,
         ShopManager::kMaxLevel},
        // Last: without a back-end every purchase is refused.
        {"a buy without a back-end to store it",
         1,
         {"BuyWithDiamond", "_ConfirmBuy"},
         [](GameManagerAll& g) { g.backendClient.reset(); },
         true,
         ShopManager::kNotBought},
    };
    Press("OpenShop");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tap(c.hero);
        // Has to run after Tap. The shop then still shows Alpha at 100 coins while the list
        // already says 5000, and the mismatch surfaces only at the confirmation.
        c.meanwhile(*gm);
        for (const char* p : c.presses) {
            Press(p);
        }
        // Holds across all cases, as nothing is ever sent. No Answer is called either: the dialogs
        // must close within the press itself.
        EXPECT_EQ(Writes(), 0);
        EXPECT_FALSE(shop->purchasing());
        EXPECT_FALSE(Shown(shop->confirmPanel));
        EXPECT_FALSE(Shown(shop->UpLevelPanel));
        EXPECT_FALSE(Shown(shop->hidePanel));
        EXPECT_EQ(Shown(shop->buyPanel), c.buyPanel);
        // The status comes from the changed profile and not from the old display: Comet, raised to
        // level 3 meanwhile, now reads as the maximum.
        EXPECT_EQ(TextOf(shop->txtLevelMax), c.status);
    }
}

TEST_F(ShopFailure, TheNoticeGoesWhenAnotherHeroIsShown) {
    Press("OpenShop");
    Tap(0);
    Press("BuyWithCoin");
    Press("_ConfirmBuy");
    // Called directly instead of through a failed write, because only the notice matters here.
    shop->PurchaseFailed();
    ASSERT_TRUE(Shown(shop->txtNotice));
    Tap(1);
    EXPECT_FALSE(Shown(shop->txtNotice));
    // Runs past the notice's normal time to show that its timer does no harm after the early hide.
    Frames(13);
    EXPECT_FALSE(Shown(shop->txtNotice));
}

// --- Selecting -------------------------------------------------------------------------------

class ShopSelect : public ShopFixture {};

TEST_F(ShopSelect, AnOwnedHeroBecomesTheHeroInUseAndTheShopCloses) {
    struct Case {
        const char* name;
        int hero;
        int inUse;
        int writes;
    };
    const Case cases[] = {
        {"an owned hero", 0, 0, 1},
        {"a hero not owned is refused", 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, because the first one changes the hero in use to 0.
        gm->user.hero_list = {"1", "0", "1"};
        gm->user.character_use = 2;
        const int writes = Writes();
        Press("OpenShop");
        Tap(c.hero);
        Press("_Select");
        Answer();
        EXPECT_EQ(gm->user.character_use, c.inUse);
        EXPECT_EQ(Writes(), writes + c.writes);
        // The shop closes in both cases; a refusal shows only in the unchanged hero and the
        // missing write.
        EXPECT_FALSE(Shown(shop->ShopPanel));
        EXPECT_EQ(shop->heroPos->childCount(), 0u);
    }
    // Written by the first case. The reset to 2 above was local and the refused case sent nothing,
    // so the store still holds "0".
    EXPECT_EQ(fake->StoredData().at("character_use"), "0");
}

// --- Data the shop cannot use --------------------------------------------------------------

class ShopData : public ShopFixture {};

TEST_F(ShopData, ShortPriceListsLeaveACardWithoutPricesAndAreLogged) {
    // A single entry serves Alpha alone and leaves Brute and Comet without a price.
    gm->coin_prices = {"100"};
    gm->diamond_prices = {"10"};
    gm->user.character_use = 2;
    // Comet is still shown as the hero in use, but being unowned it gets the buy panel, where the
    // missing prices matter.
    gm->user.hero_list = {"0", "0", "0"};
    Press("OpenShop");
    // A missing coin price is treated like an explicit "not", which also hides the coin button. A
    // missing diamond price leaves the text empty.
    EXPECT_EQ(TextOf(cards[2]->txtCoin), "not");
    EXPECT_EQ(TextOf(cards[2]->txtDiamond), "");
    EXPECT_TRUE(logs.Contains("coin_prices has no entry 2"));
    EXPECT_FALSE(Shown(shop->coinBtn));
    Press("BuyWithDiamond");
    EXPECT_FALSE(Shown(shop->confirmPanel));
    EXPECT_FALSE(Shown(shop->hidePanel)) << "no price, no purchase, and no overlay left up";
    EXPECT_EQ(Writes(), 0);
}

TEST_F(ShopData, MissingLevelUpPricesOfferNothingToPay) {
    // Two kinds of bad data: a list with no entry at all, and an entry that is not a number.
    gm->uplevel_coin_prices.clear();
    gm->uplevel_diamond_prices = {"many"};
    Press("OpenShop"); // Comet, level 1
    EXPECT_EQ(TextOf(shop->txtCoinUplevel), "");
    EXPECT_TRUE(logs.Contains("uplevel_coin_prices has no entry 0"));
    for (const char* pay : {"_UpLevelWithCoin", "_UpLevelWithDiamond"}) {
        SCOPED_TRACE(pay);
        Press("_Uplevel");
        Press(pay);
        EXPECT_FALSE(Shown(shop->hidePanel));
        EXPECT_FALSE(Shown(shop->UpLevelPanel));
        // The not-enough dialog must stay down as well, since an unknown price says nothing about
        // the balance.
        EXPECT_FALSE(Shown(shop->notEnoughPanel));
    }
    EXPECT_EQ(Writes(), 0);
    EXPECT_EQ(gm->user.hero_list[2], "1");
}

TEST_F(ShopData, AMissingCardOrPreviewIsLoggedAndSkipped) {
    // Empties only the shop's handle. The card object itself lives on, and cards[1] in the fixture
    // still points to it.
    shop->heroShops[1].reset();
    cards[2]->heroPrefap = Template{};
    Press("OpenShop"); // Comet, which has no preview
    EXPECT_TRUE(logs.Contains("card 1 is missing"));
    EXPECT_TRUE(logs.Contains("no preview"));
    EXPECT_EQ(shop->heroPos->childCount(), 0u);
    EXPECT_EQ(TextOf(shop->txtNameHeroSelected), "Comet");
    // Without a preview there are no tables to read, so each value is shown as a dash while name
    // and level-up stay available.
    EXPECT_EQ(TextOf(shop->txtCurrentLevel[0]), "Speed: -");
    EXPECT_EQ(TextOf(shop->txtTargetLevel[1]), "Health: -");
    EXPECT_TRUE(Shown(shop->upLevel)) << "the level-up itself does not need the preview";
}

TEST_F(ShopData, WithoutTheHomeScreenOrTheGameWideObjectTheShopStillOpensAndCloses) {
    // The fixture's home pointer is dangling after the next frame and must not be used below; the
    // same holds for gm further down.
    world.Destroy(home->gameObject());
    Frame();
    Press("OpenShop");
    EXPECT_TRUE(Shown(shop->ShopPanel));
    EXPECT_EQ(TextOf(shop->txtNameHeroSelected), "Comet");
    // Closing would normally give the home screen its hero back, so this path has to cope with its
    // absence too.
    Press("OpenShop");
    EXPECT_FALSE(Shown(shop->ShopPanel));
    EXPECT_TRUE(logs.Contains("without a home screen"));

    world.Destroy(gm->gameObject());
    Frame();
    Press("OpenShop");
    EXPECT_TRUE(Shown(shop->ShopPanel));
    EXPECT_TRUE(logs.Contains("without the game-wide object"));
    // With no profile to write the choice to, the press can only close the shop.
    Press("_Select");
    EXPECT_FALSE(Shown(shop->ShopPanel));
}

} // namespace
} // namespace cagebreak::test
