// The home screen: the balance counters, the featured hero, the graphics and palette
// settings, the hero preview and the stored data it reads, the completion popup, the
// watch-video offer, and the matching wait with its registration, cancel, failure and
// interstitial.

#include "home/home_manager.h"
#include "home/video_ads_manager.h"
#include "home_ads_fixture.h"
#include "home_screen_fixture.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/core/preferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cagebreak {
namespace {

using backend::BackendOp;
using test::HomeBench;
using test::HomeScreen;

// --- Balance counters --------------------------------------------------------------------

// Every value the text shows, from the call until it settles.
std::vector<std::string> Record(HomeBench& b, const Handle<Text>& text, const std::function<void()>& start) {
    std::vector<std::string> seen;
    start();
    // Read before any frame runs, so a value written by the call itself is recorded as well. From
    // here on only changes are added, which is why a text that stays the same gives a single
    // entry.
    seen.push_back(text->text);
    for (int i = 0; i < 200; ++i) {
        b.Frame();
        if (text->text != seen.back()) {
            seen.push_back(text->text);
        }
    }
    return seen;
}

// The texts a count shows after each step, without the starting value: Counting(100, -4, 15) gives
// 96, 92 and so on down to 40.
std::vector<std::string> Counting(int from, int step, int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) {
        out.push_back(std::to_string(from + step * i));
    }
    return out;
}

TEST(HomeCounters, CountTowardTheBalanceInSmallSteps) {
    enum class Kind { CoinUp, CoinDown, DiamondUp, DiamondDown };
    struct Case {
        const char* name;
        Kind kind;
        int shown;
        int balance;
        std::vector<std::string> expected;
    };
    // Twenty-four steps of 5 end at 120, one past the balance of 119, and the next tick corrects
    // it. The recorded texts therefore end 115, 120, 119.
    std::vector<std::string> overshoot = Counting(0, 5, 24);
    overshoot.push_back("119");
    const Case cases[] = {
        {"coins 0 to 100: twenty steps of 5", Kind::CoinUp, 0, 100, Counting(0, 5, 20)},
        {"coins 0 to 7: steps of 1", Kind::CoinUp, 0, 7, Counting(0, 1, 7)},
        {"coins 100 to 40: fifteen steps of 4", Kind::CoinDown, 100, 40, Counting(100, -4, 15)},
        {"diamonds 0 to 100", Kind::DiamondUp, 0, 100, Counting(0, 5, 20)},
        {"diamonds 100 to 40", Kind::DiamondDown, 100, 40, Counting(100, -4, 15)},
        {"coins 0 to 119: the last step passes it for one tick", Kind::CoinUp, 0, 119, overshoot},
        {"a count-up to a lower balance writes it at once", Kind::CoinUp, 50, 30, {"30"}},
        {"a count-down to a higher balance writes it at once", Kind::DiamondDown, 30, 50, {"50"}},
    };
    for (const Case& c : cases) {
        HomeBench b;
        HomeManager& h = b.home();
        const bool coin = c.kind == Kind::CoinUp || c.kind == Kind::CoinDown;
        const Handle<Text>& text = coin ? h.txtCoin : h.txtDiamond;
        // A count starts from the number on the screen, not from a stored one, so the text has to
        // be set before the call.
        text->SetText(std::to_string(c.shown));
        (coin ? b.gm().user.coin : b.gm().user.diamond) = c.balance;
        auto seen = Record(b, text, [&] {
            switch (c.kind) {
            case Kind::CoinUp:
                h.AddCoinHome();
                break;
            case Kind::CoinDown:
                h.SubCoin();
                break;
            case Kind::DiamondUp:
                h.AddDiamond();
                break;
            case Kind::DiamondDown:
                h.SubDiamond();
                break;
            }
        });
        EXPECT_EQ(seen, c.expected) << c.name;
    }
}

TEST(HomeCounters, TheFirstStepIsWrittenAtOnceAndTheNextATickLater) {
    HomeBench b;
    b.gm().user.coin = 100;
    // The text starts at 0, so the way to 100 is made in steps of 5 and the first step is due
    // within this call.
    b.home().AddCoinHome();
    EXPECT_EQ(b.home().txtCoin->text, "5");
    b.world.Frame(HomeManager::kTick / 2);
    EXPECT_EQ(b.home().txtCoin->text, "5") << "half a tick later";
    // The extra 0.01 takes the two frames safely past one whole tick, so the result does not hang
    // on rounding.
    b.world.Frame(HomeManager::kTick / 2 + 0.01);
    EXPECT_EQ(b.home().txtCoin->text, "10");
}

TEST(HomeCounters, ASecondCountOfABalanceReplacesTheRunningOneAndLeavesTheOtherBalance) {
    HomeBench b;
    HomeManager& h = b.home();
    b.gm().user.coin = 100;
    b.gm().user.diamond = 20;
    h.AddCoinHome();
    h.AddDiamond();
    b.Run(0.25);
    // The value is read from the screen because it depends on how many ticks fit into the quarter
    // second. The two limits below make sure that the count has moved on from its first step and
    // has not finished yet.
    const int reached = std::stoi(h.txtCoin->text);
    ASSERT_GT(reached, 5);
    ASSERT_LT(reached, 100);

    b.gm().user.coin = 0;
    // With the balance at 0 the way back goes in steps of 1: from 20 it would show 19, 18 and so
    // on to 0. A count-up that was still running would mix its own higher numbers into this list.
    auto seen = Record(b, h.txtCoin, [&] { h.SubCoin(); });
    EXPECT_EQ(seen, Counting(reached, -1, reached)) << "only the count-down writes the coin text";
    // The diamond count was started before the coin count was replaced, and it has to reach its
    // own balance undisturbed.
    EXPECT_EQ(h.txtDiamond->text, "20");
}

TEST(HomeCounters, UpdateShowPanelWritesBothBalancesAndEndsRunningCounts) {
    HomeBench b;
    HomeManager& h = b.home();
    b.gm().user.coin = 100;
    h.AddCoinHome();
    // Changed while the count toward 100 is under way, so the call below must both show 60 and
    // stop that count.
    b.gm().user.coin = 60;
    b.gm().user.diamond = 7;
    h.UpdateShowPanel();
    EXPECT_EQ(h.txtCoin->text, "60");
    EXPECT_EQ(h.txtDiamond->text, "7");
    // A count that was still running would have overwritten the 60 in these seconds.
    b.Run(3);
    EXPECT_EQ(h.txtCoin->text, "60");
}

TEST(HomeCounters, AShownBalanceThatIsNoNumberCountsFromZero) {
    MemoryLogSink logs;
    HomeBench b;
    // Text with no number in it is taken as 0, so a balance of 3 is reached through 1, 2 and 3.
    b.home().txtDiamond->SetText("Loaded");
    b.gm().user.diamond = 3;
    auto seen = Record(b, b.home().txtDiamond, [&] { b.home().AddDiamond(); });
    EXPECT_EQ(seen, Counting(0, 1, 3));
    EXPECT_TRUE(logs.Contains("not a number"));
}

// --- Featured hero -------------------------------------------------------------------------

TEST(HomeFeaturedHero, IsFilledFromItsShopCardOrHidden) {
    // The names and prices are the texts expected on the featured card afterwards. "stale" is what
    // the card held before the call, so a hidden card must have been left untouched and not half
    // filled.
    struct Case {
        const char* name;
        int hotHero;
        std::vector<std::string> coinPrices;
        bool shown;
        std::string heroName, coin, diamond;
    };
    // The middle price is not a number, so the row for hero 1 shows that the price text is copied
    // and not parsed.
    const std::vector<std::string> prices = {"100", "not", "300"};
    const Case cases[] = {
        {"no featured hero", -1, prices, false, "stale", "stale", "stale"},
        {"a hero past the cards", 7, prices, false, "stale", "stale", "stale"},
        {"a negative id", -4, prices, false, "stale", "stale", "stale"},
        {"hero 2", 2, prices, true, "Volt", "300", "30"},
        {"prices as stored", 1, prices, true, "Frost", "not", "20"},
        {"a price list without the entry", 2, {"100"}, true, "Volt", "", "30"},
    };
    for (const Case& c : cases) {
        MemoryLogSink logs;
        HomeBench b;
        HomeScreen& s = b.s();
        b.gm().hot_hero = c.hotHero;
        b.gm().coin_prices = c.coinPrices;
        b.home().SetHotHero();
        EXPECT_EQ(s.featured->gameObject().activeSelf(), c.shown) << c.name;
        EXPECT_EQ(s.featured->txtName->text, c.heroName) << c.name;
        EXPECT_EQ(s.featured->txtCoin->text, c.coin) << c.name;
        EXPECT_EQ(s.featured->txtDiamond->text, c.diamond) << c.name;
        if (c.shown) {
            // Reached only for the rows that expect a visible card, so the ids outside the list
            // are never used as an index.
            const Image& from = *s.cards[static_cast<size_t>(c.hotHero)]->avt.get();
            EXPECT_EQ(s.featured->avt->sprite.rank, from.sprite.rank) << c.name << ": the card's portrait";
            EXPECT_EQ(s.featured->avt->color, from.color) << c.name;
        }
        // An id of -1 is the normal way to say that no hero is featured and needs no log entry;
        // the other ids without a card must leave one.
        if (c.hotHero != -1 && !c.shown) {
            EXPECT_TRUE(logs.Contains("hot_hero")) << c.name;
        }
    }
}

// --- Settings ------------------------------------------------------------------------------

// Nothing stored means nobody chose: the renderer keeps the level it picked for the device
// (lower on a software rasteriser), and storing it would pass for the player's choice.
TEST(HomeSettings, TheStoredQualityIsAppliedAndAFreshInstallKeepsTheLevelInUse) {
    struct Case {
        const char* name;
        std::optional<int> stored;
        int expected;
    };
    for (const Case& c : {Case{"fresh install", std::nullopt, 1}, Case{"stored 2", 2, 2}, Case{"stored 0", 0, 0}}) {
        test::TempDir dir;
        if (c.stored) {
            // Written through a short-lived Preferences on the same file before the world is made,
            // so the home screen finds the value as if it came from an earlier run.
            Preferences(dir.File("preferences")).SetInt("GraphicSetting", *c.stored);
        }
        World world(HomeBench::MakeWorldOptions(dir, 1));
        RendererOptions r;
        r.null = true;
        // The level in use is 1, different from both stored values, so a stored 2 or 0 that was
        // not applied would be noticed.
        r.qualityLevel = 1;
        Renderer& renderer = InstallRenderer(world, r);
        HomeScreen s(world); // its home screen reads the world's store
        world.Frame(HomeBench::kDt);
        // The fallback of -1 tells a missing key from a stored 0: a fresh install must still have
        // no key after the home screen has started.
        EXPECT_EQ(world.preferences()->GetInt("GraphicSetting", -1), c.stored.value_or(-1)) << c.name;
        EXPECT_EQ(renderer.quality().level, c.expected) << c.name;
    }
}

TEST(HomeSettings, OpeningTogglesThePanelAndOnlySetGraphicStores) {
    HomeBench b; // the renderer starts at 1, nothing stored
    HomeManager& h = b.home();
    HomeScreen& s = b.s();
    Preferences& prefs = *b.world.preferences();
    Renderer& renderer = *GetRenderer(b.world);
    GameObject& root = h.gameObject();

    root.SendMessage("_OpenSetting");
    ASSERT_TRUE(HomeScreen::Shown(h.settingPanel));
    EXPECT_EQ(s.slider->value(), 1) << "with nothing stored the slider starts at the level in use";

    // Moves the slider without storing. The 3 must reach neither the preferences nor the renderer,
    // and the next opening has to start at 1 again.
    s.slider->SetValue(3);
    root.SendMessage("_OpenSetting");
    EXPECT_FALSE(HomeScreen::Shown(h.settingPanel)) << "a second press closes it";
    EXPECT_FALSE(prefs.HasKey("GraphicSetting")) << "closed without storing";
    EXPECT_EQ(renderer.quality().level, 1);

    root.SendMessage("_OpenSetting");
    EXPECT_EQ(s.slider->value(), 1);
    s.slider->SetValue(0.5f);
    root.SendMessage("_CancelSetting");
    EXPECT_FALSE(HomeScreen::Shown(h.settingPanel));
    EXPECT_FALSE(prefs.HasKey("GraphicSetting"));

    root.SendMessage("_OpenSetting");
    // A value between two levels: truncation gives 2 where rounding would give 3.
    s.slider->SetValue(2.7f);
    root.SendMessage("_SetGraphic");
    EXPECT_FALSE(HomeScreen::Shown(h.settingPanel));
    EXPECT_EQ(prefs.GetInt("GraphicSetting"), 2) << "truncated, not rounded";
    EXPECT_EQ(renderer.quality().level, 2);
    root.SendMessage("_OpenSetting");
    EXPECT_EQ(s.slider->value(), 2) << "then the slider starts at the stored level";
}

TEST(HomeSettings, ThePaletteToggleStoresAtOnceForTheArena) {
    HomeBench b;
    GameObject& root = b.home().gameObject();
    Preferences& prefs = *b.world.preferences();
    root.SendMessage("_OpenSetting");
    EXPECT_EQ(b.home().paletteLabel->text, "COLOUR-BLIND: OFF");

    root.SendMessage("_SetPalette");
    // With -1 as the fallback, a stored 0 (off) can be told from a choice that was never made.
    EXPECT_EQ(prefs.GetInt("ColorBlindPalette", -1), 1);
    EXPECT_EQ(b.home().paletteLabel->text, "COLOUR-BLIND: ON");
    // Cancel drops what the slider shows, but the palette was stored by its own press and is not
    // part of what is cancelled.
    root.SendMessage("_CancelSetting");
    EXPECT_EQ(prefs.GetInt("ColorBlindPalette", -1), 1) << "cancelling the slider keeps it";

    root.SendMessage("_SetPalette");
    EXPECT_EQ(prefs.GetInt("ColorBlindPalette", -1), 0);
    EXPECT_EQ(b.home().paletteLabel->text, "COLOUR-BLIND: OFF");
}

TEST(HomeSettings, ThePaletteToggleStartsFromTheStoredChoice) {
    HomeBench b;
    b.world.preferences()->SetInt("ColorBlindPalette", 1);
    // The bench made its own home screen before the choice was stored, so a second one is needed
    // to see the value picked up at the start.
    HomeScreen second(b.world); // the next home screen reads it
    b.Frame();
    second.home->_OpenSetting();
    EXPECT_EQ(second.home->paletteLabel->text, "COLOUR-BLIND: ON");
    second.home->_SetPalette();
    EXPECT_EQ(b.world.preferences()->GetInt("ColorBlindPalette", -1), 0);
}

// --- Hero preview ----------------------------------------------------------------------------

TEST(HomePreview, ShowsTheHeroInUseAtItsLevelOnTheResetStand) {
    HomeBench b;
    HomeScreen& s = b.s();
    HomeManager& h = b.home();
    EXPECT_TRUE(HomeScreen::Shown(h.beginPanel)) << "the cover is up until the hero is shown";
    // Remembered before the stand is turned, as the orientation Show has to bring back.
    const Quat start = h.defaulHeroPosRorarion;
    s.stand->transform().SetEulerAngles(Vec3(0, 70, 0)); // turned by the player
    s.homeEar->SetEnabled(false);
    // The list holds one level per hero as text, with the hero's id as the index. Hero 1 therefore
    // has level 2, and "0" stands for a hero that is not owned.
    b.gm().user.hero_list = {"1", "2", "0", "0", "0"};
    b.gm().user.character_use = 1;

    h.Show();
    EXPECT_FALSE(HomeScreen::Shown(h.beginPanel));
    EXPECT_TRUE(s.homeEar->enabled());
    EXPECT_FALSE(s.shopEar->enabled());
    GameObject* preview = s.Preview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(s.stand->child(0), s.standDecor) << "the scene's child stays first";
    EXPECT_EQ(preview->name(), "Preview Frost");
    // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1; its
    // absolute value covers both.
    EXPECT_NEAR(std::abs(glm::dot(s.stand->transform().rotation(), start)), 1.0f, 1e-5f) << "the stand is turned back";
    EXPECT_EQ(h.characterStatShow.get(), preview->GetComponent<CharacterStat>());
    EXPECT_EQ(s.rota->animator.get(), preview->GetComponent<Animator>());
    EXPECT_EQ(h.txtLev->text, "Level 2");
    EXPECT_EQ(h.txtSpeed->text, "Speed: 3.25");
    EXPECT_EQ(h.txtHealth->text, "Health: 1000");
    EXPECT_EQ(h.txtDamage->text, "Damage: 22.5");
    EXPECT_EQ(h.txtHeroName->text, "Frost");

    // A handle can be asked whether its object still exists, which the plain pointer cannot once
    // the preview has been destroyed.
    Handle<GameObject> old(preview);
    b.gm().user.character_use = 0;
    h.Show();
    EXPECT_FALSE(old.valid()) << "the previous preview is destroyed";
    // The scene's own child and the new preview. A third child would mean that the old preview was
    // left standing.
    EXPECT_EQ(s.stand->childCount(), 2u);
    ASSERT_NE(s.Preview(), nullptr);
    EXPECT_EQ(s.Preview()->name(), "Preview Blaze");
    EXPECT_EQ(h.txtDamage->text, "Damage: 12");
}

TEST(HomePreview, StoredDataOutsideTheCardsAndTablesIsCheckedNotTrusted) {
    struct Case {
        const char* name;
        int characterUse;
        std::vector<std::string> heroes;
        std::string hero, level, speed;
    };
    // The level text and the table row are handled apart. The text repeats what is stored, as in
    // "Level abc" or "Level 9", while the speed comes from the nearest row that exists: 4.25 from
    // Volt's first row, 5 from its last. An entry missing from the list counts as level 0.
    const Case cases[] = {
        {"hero in use past the cards: the first owned", 7, {"0", "1", "0"}, "Frost", "Level 1", "Speed: 3"},
        {"negative hero in use, none owned: hero 0", -2, {"0", "0", "0"}, "Blaze", "Level 0", "Speed: 3.5"},
        {"unreadable level: the first row", 2, {"1", "0", "abc"}, "Volt", "Level abc", "Speed: 4.25"},
        {"level past the tables: the last row", 2, {"1", "0", "9"}, "Volt", "Level 9", "Speed: 5"},
        {"hero list shorter than the cards", 2, {"1"}, "Volt", "Level 0", "Speed: 4.25"},
    };
    for (const Case& c : cases) {
        MemoryLogSink logs;
        HomeBench b;
        b.gm().user.character_use = c.characterUse;
        b.gm().user.hero_list = c.heroes;
        b.home().Show();
        EXPECT_EQ(b.home().txtHeroName->text, c.hero) << c.name;
        EXPECT_EQ(b.home().txtLev->text, c.level) << c.name;
        EXPECT_EQ(b.home().txtSpeed->text, c.speed) << c.name;
        EXPECT_NE(b.s().Preview(), nullptr) << c.name;
    }
}

TEST(HomePreview, WithoutShopCardsNothingIsShownAndItIsLogged) {
    MemoryLogSink logs;
    HomeBench b;
    b.s().shop->heroShops.clear();
    b.home().Show();
    EXPECT_EQ(b.s().Preview(), nullptr);
    // The cover has to go even when there is no hero to show, or it would stay over the home
    // screen.
    EXPECT_FALSE(HomeScreen::Shown(b.home().beginPanel));
    EXPECT_TRUE(logs.Contains("no card"));
}

// --- Completion popup ------------------------------------------------------------------------

TEST(HomeCompletePanel, TheLookFollowsTheStyleAndOkCountsTheMatchingBalance) {
    // The look is the number handed to ShowCompletePanel. 0 is coins, 1 diamonds and 2 the removal
    // of ads; 7 has no style of its own and shows the default. Only the first two start a count
    // when the popup is confirmed.
    struct Case {
        int look;
        Icon icon;
        Color color;
        bool coinsCount, diamondsCount;
    };
    // The expected colours are read from a manager and not written out here, so changing a colour
    // does not break the test. The probe lives as long as the table that copies from it.
    HomeBench probe;
    const HomeManager& ref = probe.home();
    const Case cases[] = {
        {0, Icon::Coin, ref.coinColor, true, false},
        {1, Icon::Diamond, ref.diamondColor, false, true},
        {2, Icon::Close, ref.removeAdsColor, false, false},
        {7, Icon::Star, ref.defaulColor, false, false},
    };
    for (const Case& c : cases) {
        HomeBench b;
        HomeManager& h = b.home();
        // Both balances differ from the 0 on the screen, so a count of the wrong one would show.
        b.gm().user.coin = 100;
        b.gm().user.diamond = 100;
        h.ShowCompletePanel("Receive 3 diamonds", c.look);
        EXPECT_TRUE(HomeScreen::Shown(h.completePanel)) << c.look;
        EXPECT_EQ(h.txtCompleteTitle->text, "Receive 3 diamonds") << c.look;
        EXPECT_EQ(h.txtCompleteTitle->color, c.color) << c.look;
        EXPECT_EQ(h.imgComplete->sprite.icon, c.icon) << c.look;

        h.gameObject().SendMessage("_OkComplete");
        EXPECT_FALSE(HomeScreen::Shown(h.completePanel)) << c.look;
        // Enough time for the count to finish, so the text is either the full 100 or still the
        // untouched 0.
        b.Run(3);
        EXPECT_EQ(h.txtCoin->text, c.coinsCount ? "100" : "0") << c.look;
        EXPECT_EQ(h.txtDiamond->text, c.diamondsCount ? "100" : "0") << c.look;
    }
}

TEST(HomeCompletePanel, TheFirstCoinPopupOfANewPlayerChecksTheDailyRewardOnce) {
    HomeBench::Options o;
    // Adds the login manager, whose daily check asks the back-end for the server time; the number
    // of those calls is what the test counts.
    o.withLogin = true;
    HomeBench b(o);
    HomeManager& h = b.home();
    LoginManager& login = *b.s().login;
    login.fistTime = true;

    h.ShowCompletePanel("Receive 3 diamonds", 1);
    h._OkComplete();
    EXPECT_EQ(b.CallsOf(BackendOp::GetServerTime), 0) << "a diamond popup does not end the first visit";
    EXPECT_TRUE(login.fistTime);

    // The first round ends the first visit and asks for the time. The second finds the flag
    // cleared, so the total has to stay at one call.
    for (int i = 0; i < 2; ++i) {
        h.ShowCompletePanel("Welcome gift 200 coins", 0);
        h._OkComplete();
        b.Run(0.5);
    }
    EXPECT_EQ(b.CallsOf(BackendOp::GetServerTime), 1);
    EXPECT_FALSE(login.fistTime);
}

// --- Watch-video offer and the daily limit ---------------------------------------------------

TEST(HomeWatchOffer, PanelsOpenAndCloseWithTheShopsAndTheLimitNotice) {
    HomeBench b;
    HomeManager& h = b.home();
    ShopManager& shop = *b.s().shop;
    auto& video = b.world.CreateObject("VideoAdsManager").AddComponent<VideoAdsManager>();
    video.preferences = b.world.preferences();
    // Leads the limit notice back to the home screen. Without this link the Yes press further down
    // would have no panel to open.
    video.openLimitAdsPanel = [&h] { h.OpenLimitAds(); };
    GameObject& root = h.gameObject();
    // Puts both shop panels into the state in which a player without enough money presses for
    // more.
    auto shopPanels = [&](bool shown) {
        shop.notEnoughPanel->SetActive(shown);
        shop.hidePanel->SetActive(shown);
    };

    shopPanels(true);
    root.SendMessage("_GetMoreCoin");
    EXPECT_TRUE(HomeScreen::Shown(h.confirmWatchPanel));
    EXPECT_EQ(h.txtConfirmWatch->text, "Watch the video and get 3 diamonds?");
    EXPECT_FALSE(HomeScreen::Shown(shop.notEnoughPanel));
    // The shop's cover stays up behind the offer, and only the answer, No or Yes, takes it away.
    EXPECT_TRUE(HomeScreen::Shown(shop.hidePanel));
    root.SendMessage("_NoWatchAds");
    EXPECT_FALSE(HomeScreen::Shown(h.confirmWatchPanel));
    EXPECT_FALSE(HomeScreen::Shown(shop.hidePanel));

    shopPanels(true);
    root.SendMessage("_GetMoreCoin");
    root.SendMessage("_YesWatchAds"); // no ad network here: no video is ready
    EXPECT_FALSE(HomeScreen::Shown(h.confirmWatchPanel));
    EXPECT_FALSE(HomeScreen::Shown(shop.hidePanel));
    EXPECT_TRUE(HomeScreen::Shown(h.limitAdsPanel));
    root.SendMessage("_OKLimitAds");
    EXPECT_FALSE(HomeScreen::Shown(h.limitAdsPanel));
}

// --- Matching wait -----------------------------------------------------------------------------

// Frames until the registration has been sent (or a minute of game time), checking that
// it is not sent before the count passes maxTimeMatching.
bool RunUntilRegistered(HomeBench& b, int writesBefore) {
    for (int i = 0; i < 1200; ++i) {
        b.Frame();
        // Compared with the number of writes before the wait, so a second wait in the same test is
        // not taken as registered because of the first one's write.
        if (b.Writes() > writesBefore) {
            return true;
        }
        if (b.home().timeMatching > b.home().maxTimeMatching) {
            ADD_FAILURE() << "count " << b.home().timeMatching << " passed " << b.home().maxTimeMatching
                          << " without a registration";
            return false;
        }
    }
    return false;
}

TEST(HomeMatching, TheMatchIsRegisteredAtTheFirstTickPastTheRandomWaitAndLoadsTheArena) {
    // One wait to try: the seed of the world's random numbers and the configured time from which
    // the actual limit is drawn.
    struct Case {
        uint64_t seed;
        int timeWaitMatch;
    };
    std::vector<Case> cases;
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        cases.push_back({seed, 5});
    }
    cases.push_back({3, 1}); // a wait at or below 0: the first tick registers
    cases.push_back({4, 0});
    std::vector<int> waits;
    for (const Case& c : cases) {
        HomeBench::Options o;
        // The back-end's answer is held until Deliver, so the state between sending the
        // registration and hearing back can be checked.
        o.holdAnswers = true;
        o.seed = c.seed;
        HomeBench b(o);
        HomeManager& h = b.home();
        b.gm().timeWaitMatch = c.timeWaitMatch;
        b.gm().user.matchs = 4;
        h.Show();
        ASSERT_NE(b.s().Preview(), nullptr);

        h.gameObject().SendMessage("_Battle");
        EXPECT_TRUE(h.matching());
        EXPECT_TRUE(HomeScreen::Shown(h.matchingPanel));
        EXPECT_EQ(b.s().Preview(), nullptr) << "the preview goes while matching";
        // The drawn limit lies between 5 below and 4 above the configured time: for 5 that is 0 to
        // 9.
        EXPECT_GE(h.maxTimeMatching, c.timeWaitMatch - 5) << c.seed;
        EXPECT_LE(h.maxTimeMatching, c.timeWaitMatch + 4) << c.seed;
        waits.push_back(h.maxTimeMatching);

        ASSERT_TRUE(RunUntilRegistered(b, 0)) << c.seed;
        // The registration goes out at the first tick whose count is greater than the limit, and
        // the first tick counts 1. A limit of 3 registers at 4, and a limit of -2 at 1.
        const int expectedTick = std::max(h.maxTimeMatching + 1, 1);
        EXPECT_EQ(h.timeMatching, expectedTick) << c.seed;
        EXPECT_EQ(h.txtTimeMatching->text, std::to_string(expectedTick)) << c.seed;
        EXPECT_TRUE(h.loaded);
        // The match is counted when the registration is sent, before any answer: 4 becomes 5 here,
        // and a failure has to take it back.
        EXPECT_EQ(b.gm().user.matchs, 5);
        EXPECT_EQ(b.Stored("matchs"), "5");

        b.Deliver();
        // The answer only asks for the scene. The arena is loaded by the frame that follows, hence
        // the separate step.
        EXPECT_TRUE(b.world.sceneLoadPending()) << c.seed;
        b.Frame();
        EXPECT_EQ(b.arenaLoads, 1) << c.seed;
    }
    // Only the first ten waits share the same configured time. The last two would differ from them
    // even without any random part.
    EXPECT_GT(*std::max_element(waits.begin(), waits.begin() + 10),
              *std::min_element(waits.begin(), waits.begin() + 10))
        << "the wait is drawn from the world's generator";
}

TEST(HomeMatching, TheSameSeedDrawsTheSameWait) {
    auto draw = [](uint64_t seed) {
        HomeBench::Options o;
        o.seed = seed;
        HomeBench b(o);
        b.gm().timeWaitMatch = 20;
        b.home()._Battle();
        return b.home().maxTimeMatching;
    };
    // Two separate benches with equal seeds must agree, which would fail if the wait came from a
    // generator outside the world.
    EXPECT_EQ(draw(9), draw(9));
}

TEST(HomeMatching, AFailedRegistrationGoesBackHomeAndALaterBattleRegistersAgain) {
    HomeBench::Options o;
    o.holdAnswers = true;
    HomeBench b(o);
    HomeManager& h = b.home();
    b.gm().timeWaitMatch = 3;
    b.gm().user.matchs = 4;
    // Arranged before the wait starts, so it hits the first registration; the later Battle is
    // answered normally.
    b.fake->FailNext(BackendOp::UpdatePlayerData, "service unavailable");

    h._Battle();
    ASSERT_TRUE(RunUntilRegistered(b, 0));
    b.Deliver(); // the failure
    EXPECT_EQ(b.gm().user.matchs, 4) << "the count is taken back";
    EXPECT_FALSE(h.loaded);
    EXPECT_FALSE(h.matching());
    EXPECT_FALSE(HomeScreen::Shown(h.matchingPanel));
    EXPECT_NE(b.s().Preview(), nullptr) << "the hero is shown again";
    // The counter's next tick is still due after the failure, so the count may rise by one more
    // before it stops.
    const int stoppedAt = h.timeMatching;
    b.Run(10);
    EXPECT_LE(h.timeMatching, stoppedAt + 1) << "the counter stops at its next tick";
    EXPECT_EQ(b.Writes(), 1);
    EXPECT_EQ(b.arenaLoads, 0);

    h._Battle();
    EXPECT_EQ(h.timeMatching, 0);
    // The failed attempt counts as a write too, so the second registration is recognised by the
    // total going above 1.
    ASSERT_TRUE(RunUntilRegistered(b, 1)) << "the second Battle registers";
    b.Deliver();
    b.Frame();
    EXPECT_EQ(b.arenaLoads, 1);
    EXPECT_EQ(b.gm().user.matchs, 5);
}

TEST(HomeMatching, WithoutABackEndTheWaitEndsAsAfterAFailure) {
    MemoryLogSink logs;
    HomeBench b;
    HomeManager& h = b.home();
    // Taken away after the bench is built, so the wait begins normally and the missing client is
    // met only when the registration is due.
    b.gm().backendClient.reset();
    b.gm().timeWaitMatch = 0;
    h._Battle();
    // A configured time of 0 draws a limit of at most 4, so the registration is due by the fifth
    // second and eight are enough.
    b.Run(8);
    EXPECT_FALSE(h.matching());
    EXPECT_FALSE(h.loaded);
    EXPECT_FALSE(HomeScreen::Shown(h.matchingPanel));
    EXPECT_NE(b.s().Preview(), nullptr);
    EXPECT_EQ(b.arenaLoads, 0);
}

TEST(HomeMatching, CancellingStopsTheCounterAtItsNextTickAndShowsTheHero) {
    HomeBench b;
    HomeManager& h = b.home();
    // Draws a limit of at least 35, so no registration can come up during the short runs of this
    // test.
    b.gm().timeWaitMatch = 40;
    h._Battle();
    // Ticks are one second apart, so 2.5 seconds give a count of 2 with the third tick still to
    // come.
    b.Run(2.5);
    ASSERT_EQ(h.timeMatching, 2);

    h.gameObject().SendMessage("_CancelBattle");
    EXPECT_FALSE(h.matching());
    EXPECT_FALSE(HomeScreen::Shown(h.matchingPanel));
    ASSERT_NE(b.s().Preview(), nullptr);
    EXPECT_EQ(h.txtHeroName->text, "Blaze");
    b.Run(10);
    EXPECT_EQ(h.timeMatching, 3) << "one more tick, then no more";
    EXPECT_EQ(b.Writes(), 0);

    // A new wait starts from zero, and a cancel still waiting for its tick does not end it.
    h._Battle();
    // Leaves the cancelled wait's tick due half a second into the new wait. Were that tick to
    // count or to end the new wait, the 3 expected after 3.5 seconds would be missed.
    b.Run(0.5);
    h._CancelBattle();
    h._Battle();
    b.Run(3.5);
    EXPECT_TRUE(h.matching());
    EXPECT_EQ(h.timeMatching, 3);
    EXPECT_EQ(h.txtTimeMatching->text, "3");
}

TEST(HomeMatching, AfterTheRegistrationWasSentCancelDoesNothingAndTheCounterRunsOn) {
    HomeBench::Options o;
    o.holdAnswers = true;
    HomeBench b(o);
    HomeManager& h = b.home();
    b.gm().timeWaitMatch = 0;
    h._Battle();
    ASSERT_TRUE(RunUntilRegistered(b, 0));
    const int sentAt = h.timeMatching;

    // Once the registration is out, going back home would leave a match registered that nobody
    // plays, so the press must change nothing.
    h.gameObject().SendMessage("_CancelBattle");
    EXPECT_TRUE(h.loaded);
    EXPECT_TRUE(h.matching());
    EXPECT_TRUE(HomeScreen::Shown(h.matchingPanel));
    EXPECT_EQ(b.s().Preview(), nullptr);
    b.Run(3.5);
    // The counter keeps its one-second pace while the answer is held: 3.5 seconds add three ticks.
    EXPECT_EQ(h.timeMatching, sentAt + 3);
    EXPECT_EQ(b.Writes(), 1) << "sent once";

    h._Battle(); // a second press while the wait runs sends nothing more
    b.Run(2);
    EXPECT_EQ(b.Writes(), 1);

    // The answer still leads to exactly one arena load, in spite of the cancel and the second
    // press.
    b.Deliver();
    b.Frame();
    EXPECT_EQ(b.arenaLoads, 1);
}

// --- The matching interstitial (real ad networks in test mode) --------------------------------

// The video manager is the network's one listener, so an interstitial is counted when
// the overlay comes up.
struct AdHome : test::HomeAds {
    AdHome() {
        video = &MakeVideo();
        screen = std::make_unique<HomeScreen>(world, prefs);
        Run(1.0);               // placements ready
        // The drawn limit is then at least 55 seconds, far beyond the 12 seconds a test waits.
        gm->timeWaitMatch = 60; // no registration during these tests
        gm->showAds = "1";
        // Makes the ad rule a cycle of three matches; the table below uses one match count where
        // an ad is due and one where it is not.
        gm->matchsPerAds = 3;
    }
    // Runs `seconds` of game time, skipping any interstitial as soon as it allows; returns
    // the count at which each interstitial came up.
    std::vector<int> Wait(double seconds) {
        std::vector<int> startedAt;
        const double until = world.time().time + seconds;
        // The end is set in game time, which may stand still under an ad, so the number of frames
        // is limited as well to keep the loop from running forever.
        for (int guard = 0; world.time().time < until && guard < 2000; ++guard) {
            Frame();
            if (Showing()) {
                // Taken as the ad comes up. It is both the value reported to the test and the one
                // the count must still have 2.5 seconds later.
                const int frozen = screen->home->timeMatching;
                startedAt.push_back(frozen);
                Run(2.5);
                EXPECT_EQ(screen->home->timeMatching, frozen) << "the wait pauses while the ad plays";
                TapSkip();
                Run(0.5);
                EXPECT_FALSE(Showing());
            }
        }
        return startedAt;
    }

    VideoAdsManager* video = nullptr;
    std::unique_ptr<HomeScreen> screen;
};

TEST(HomeMatchingAd, TheInterstitialIsAskedForOncePerWaitAtTheThirdSecond) {
    struct Case {
        const char* name;
        std::string removeAds;
        int matchs;
        std::vector<int> startedAt;
    };
    // The last column lists the counts at which an ad came up: {3} is a single ad at the third
    // second, and an empty list means none in the whole wait.
    const Case cases[] = {
        {"due by the ad rules", "0", 1, {3}},
        {"not due in this match of the cycle", "0", 2, {}},
        {"ads removed", "1", 1, {}},
    };
    for (const Case& c : cases) {
        AdHome a;
        a.gm->user.remove_ads = c.removeAds;
        a.gm->user.matchs = c.matchs;
        HomeManager& h = *a.screen->home;
        h._Battle();
        // Twelve seconds go well past the third, so a second request in the same wait would add
        // another entry to the list.
        EXPECT_EQ(a.Wait(12), c.startedAt) << c.name;
        EXPECT_EQ(h.watched, !c.startedAt.empty()) << c.name;

        // A new wait may ask again, once.
        h._CancelBattle();
        // Gives the cancelled wait's counter time for its last tick, so only the new counter is
        // running when the second wait begins.
        a.Run(1.5);
        h._Battle();
        // Battle clears the flag at once. If it stayed set from the first wait, the second would
        // never ask for its ad.
        EXPECT_FALSE(h.watched) << c.name;
        EXPECT_EQ(a.Wait(12), c.startedAt) << c.name << ": second wait";
        // Each ad pauses the game, so the time scale has to be back at 1 once both waits are
        // through.
        EXPECT_EQ(a.TimeScale(), 1) << c.name;
    }
}

} // namespace
} // namespace cagebreak
