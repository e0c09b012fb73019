// The economy operations of the game-wide object: in-memory changes, the keys written, the
// screens moved on when the back-end answers, failures, bad stored values and the ad rules.

#include "platform/backend/fake_backend_client.h"
#include "platform/core/log.h"
#include "profile/game_manager_all.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cagebreak {
namespace {

using backend::BackendOp;
using backend::FakeBackendClient;

GameManagerAll& Make(World& world, bool testArena = false) {
    Template t{"GameManagerAll", true,
               [testArena](GameObject& root) { root.AddComponent<GameManagerAll>().testArena = testArena; }};
    return *world.Instantiate(t, Vec3(0), IdentityQuat()).GetComponent<GameManagerAll>();
}

std::string LookName(CompletePanelLook look) {
    switch (look) {
    case CompletePanelLook::Coin:
        return "coin";
    case CompletePanelLook::Diamond:
        return "diamond";
    case CompletePanelLook::AdsRemoved:
        return "ads";
    }
    return "?";
}

// A signed-in player on the fake back-end and a game-wide object whose hooks write what
// they are called with into `events`, in order.
class Economy : public ::testing::Test {
protected:
    Economy() {
        world.RegisterScene(GameManagerAll::kArenaScene, [](World& w) { w.CreateObject("Arena"); });
        fake->Login("device-7f3a9c", true, {}, nullptr, nullptr);
        Answer();
        gm = &Make(world);
        gm->backendClient = fake;
        Hook(*gm);
    }

    void Hook(GameManagerAll& g) {
        g.hooks.onBuyComplete = [this] { events.push_back("BuyComplete"); };
        g.hooks.onSubCoin = [this] { events.push_back("SubCoin"); };
        g.hooks.onSubDiamond = [this] { events.push_back("SubDiamond"); };
        g.hooks.onShowHero = [this] { events.push_back("Show"); };
        g.hooks.onCancelBattle = [this] { events.push_back("CancelBattle"); };
        g.hooks.onPurchaseFailed = [this] { events.push_back("PurchaseFailed"); };
        g.hooks.onShowCompletePanel = [this](const std::string& title, CompletePanelLook look) {
            events.push_back("Panel " + LookName(look) + ": " + title);
        };
    }

    // A fresh account (empty stored data) for the next case of a table, hooks quiet.
    void NewAccount(int n) {
        fake->Login("case-" + std::to_string(n), true, {}, nullptr, nullptr);
        Answer();
        events.clear();
    }

    // Delivers the back-end's answers (continuations run at the start of a frame).
    void Answer() { world.Frame(1.0 / 60); }

    int Writes() const {
        int n = 0;
        for (BackendOp op : fake->Calls()) {
            n += op == BackendOp::UpdatePlayerData ? 1 : 0;
        }
        return n;
    }

    MemoryLogSink sink;
    World world;
    std::shared_ptr<FakeBackendClient> fake = std::make_shared<FakeBackendClient>(world.dispatcher());
    GameManagerAll* gm = nullptr;
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

// The four shop operations: price from the right list, balance and level changed at once,
// the balance key and the whole hero list written, the shop and counter moved on only
// when the answer arrives.
TEST_F(Economy, ShopOperationsChargeWriteBalanceAndHeroesThenMoveTheScreensOn) {
    struct Case {
        const char* name;
        std::function<bool(GameManagerAll&)> call;
        std::vector<std::string> heroesBefore;
        int coinAfter, diamondAfter;
        KeyValues written;
        Events events;
    };
    const Case cases[] = {
        {"buy hero 2 for 500 coins with 700",
         [](GameManagerAll& g) { return g.BuyHeroWithCoin(2); },
         {"0", "0", "0", "0", "0"},
         200,
         90,
         {{"coin", "200"}, {"heroes", "0-0-1-0-0"}},
         {"BuyComplete", "SubCoin"}},
        // An entry that is no level counts as not owned; buying sets it to level 1.
        {"buy hero 3 with diamonds",
         [](GameManagerAll& g) { return g.BuyHeroWithDiamond(3); },
         {"1", "0", "0", "x", "0"},
         700,
         60,
         {{"diamond", "60"}, {"heroes", "1-0-0-1-0"}},
         {"BuyComplete", "SubDiamond"}},
        // Level 2 pays entry 1 of the list, whichever hero it is.
        {"level hero 4 up from 2 with coins",
         [](GameManagerAll& g) { return g.UpLevelWithCoin(4); },
         {"0", "0", "0", "0", "2"},
         450,
         90,
         {{"coin", "450"}, {"heroes", "0-0-0-0-3"}},
         {"BuyComplete", "SubCoin"}},
        {"level hero 0 up from 1 with diamonds",
         [](GameManagerAll& g) { return g.UpLevelWithDiamond(0); },
         {"1", "0", "0", "0", "0"},
         700,
         85,
         {{"diamond", "85"}, {"heroes", "2-0-0-0-0"}},
         {"BuyComplete", "SubDiamond"}},
    };
    int account = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewAccount(account++);
        gm->coin_prices = {"100", "200", "500", "not", "900"};
        gm->diamond_prices = {"10", "20", "40", "30", "50"};
        gm->uplevel_coin_prices = {"100", "250", "999"};
        gm->uplevel_diamond_prices = {"5", "15", "999"};
        gm->user.coin = 700;
        gm->user.diamond = 90;
        gm->user.hero_list = c.heroesBefore;

        EXPECT_TRUE(c.call(*gm)) << "a write was sent";
        EXPECT_EQ(gm->user.coin, c.coinAfter);
        EXPECT_EQ(gm->user.diamond, c.diamondAfter);
        EXPECT_TRUE(events.empty()) << "the screens wait for the answer";
        Answer();
        EXPECT_EQ(fake->StoredData(), c.written);
        EXPECT_EQ(events, c.events);
    }
}

// The rewards: balance raised, only its key written, the completion panel with its title.
TEST_F(Economy, RewardsWriteTheirKeyAndShowTheirTitle) {
    struct Case {
        const char* name;
        std::function<void(GameManagerAll&)> call;
        KeyValues written;
        const char* panel;
    };
    const Case cases[] = {
        {"one diamond",
         [](GameManagerAll& g) { g.AddDiamond(1); },
         {{"diamond", "1001"}},
         "Panel diamond: Receive 1 diamond"},
        {"five diamonds",
         [](GameManagerAll& g) { g.AddDiamond(5); },
         {{"diamond", "1005"}},
         "Panel diamond: Receive 5 diamonds"},
        {"ad reward",
         [](GameManagerAll& g) { g.AddDiamondReward(); },
         {{"diamond", "1003"}},
         "Panel diamond: Receive 3 diamonds"},
        {"daily reward of 5",
         [](GameManagerAll& g) {
             g.diamondDaily = 5;
             g.AddDiamonDaily();
         },
         {{"diamond", "1005"}},
         "Panel diamond: Daily reward 5 diamonds"},
        // The reward and the day it was paid for travel together.
        {"daily reward of 5 for day 41",
         [](GameManagerAll& g) {
             g.diamondDaily = 5;
             g.AddDiamonDaily(41);
         },
         {{"diamond", "1005"}, {"day_last", "41"}},
         "Panel diamond: Daily reward 5 diamonds"},
        {"welcome gift",
         [](GameManagerAll& g) { g.AddCoin(200, "Welcome gift 200 coins"); },
         {{"coin", "300"}},
         "Panel coin: Welcome gift 200 coins"},
        {"remove ads",
         [](GameManagerAll& g) { g.RemoveAds(); },
         {{"remove_ads", "1"}},
         "Panel ads: Remove ads complete"},
    };
    int account = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewAccount(account++);
        gm->user.coin = 100;
        gm->user.diamond = 1000;
        const int writes = Writes();
        c.call(*gm);
        Answer();
        EXPECT_EQ(fake->StoredData(), c.written);
        EXPECT_EQ(Writes() - writes, 1) << "one partial update";
        EXPECT_EQ(events, Events{c.panel});
    }
}

// A daily reward whose write is lost stores neither the diamonds nor the day, so the
// next visit pays it (once); in memory the day is marked, so this visit does not.
TEST_F(Economy, ALostDailyRewardStoresNeitherTheDiamondsNorTheDay) {
    fake->UpdatePlayerData({{"diamond", "1000"}, {"day_last", "40"}}, {}, nullptr, nullptr);
    Answer();
    gm->diamondDaily = 5;
    fake->FailNext(BackendOp::UpdatePlayerData, "offline");
    gm->AddDiamonDaily(41);
    EXPECT_EQ(gm->user.day_last, 41);
    Answer();
    EXPECT_EQ(fake->StoredData(), (KeyValues{{"diamond", "1000"}, {"day_last", "40"}}));
    EXPECT_TRUE(events.empty());

    sink.Clear();
    gm->AddDiamonDaily(0); // no day of the year: nothing paid, nothing marked
    Answer();
    EXPECT_EQ(gm->user.day_last, 41);
    EXPECT_EQ(gm->user.diamond, 1005);
    EXPECT_EQ(sink.Count("no day of the year", LogLevel::Error), 1);
}

TEST_F(Economy, DailyRewardTitleReadsTheTuningWhenTheAnswerArrives) {
    gm->diamondDaily = 5;
    gm->AddDiamonDaily();
    EXPECT_EQ(gm->user.diamond, 1005);
    gm->diamondDaily = 8; // new title data arrived in between
    Answer();
    EXPECT_EQ(events, Events{"Panel diamond: Daily reward 8 diamonds"});
    EXPECT_EQ(gm->user.diamond, 1005);
}

// The first choice writes the list, then on its answer the hero in use, then the preview.
TEST_F(Economy, FirstHeroChoiceWritesHeroesThenTheHeroInUse) {
    gm->SelectHeroFirstTime(3);
    EXPECT_EQ(gm->user.hero_list[3], "1");
    EXPECT_EQ(gm->user.character_use, 0);
    EXPECT_EQ(fake->StoredData(), (KeyValues{{"heroes", "0-0-0-1-0"}}));
    Answer(); // the list is stored: now the hero in use
    EXPECT_EQ(gm->user.character_use, 3);
    EXPECT_EQ(fake->StoredData(), (KeyValues{{"heroes", "0-0-0-1-0"}, {"character_use", "3"}}));
    EXPECT_TRUE(events.empty());
    Answer();
    EXPECT_EQ(events, Events{"Show"});
    EXPECT_EQ(Writes(), 2);
}

TEST_F(Economy, MatchCoinsAreWrittenExceptInTheTestArena) {
    gm->AddCoinForMatch(40);
    Answer();
    EXPECT_EQ(gm->user.coin, 140);
    EXPECT_EQ(fake->StoredData(), (KeyValues{{"coin", "140"}}));
    EXPECT_TRUE(events.empty());

    GameManagerAll& arena = Make(world, true); // replaces gm
    arena.backendClient = fake;
    arena.AddCoinForMatch(150);
    Answer();
    EXPECT_EQ(arena.user.coin, 250);
    EXPECT_EQ(Writes(), 1);
    EXPECT_FALSE(sink.Contains("no back-end"));
}

TEST_F(Economy, CountedMatchLoadsTheArenaAndAFailedCountIsTakenBack) {
    gm->user.matchs = 4;
    gm->AddMatch();
    EXPECT_EQ(gm->user.matchs, 5);
    Answer(); // the answer asks for the load, which happens at the end of that frame
    EXPECT_EQ(fake->StoredData(), (KeyValues{{"matchs", "5"}}));
    EXPECT_EQ(world.activeSceneIndex(), GameManagerAll::kArenaScene);
    ASSERT_EQ(GameManagerAll::Instance(), gm) << "kept across the load";

    fake->FailNext(BackendOp::UpdatePlayerData, "offline");
    gm->AddMatch();
    EXPECT_EQ(gm->user.matchs, 6);
    Answer();
    EXPECT_EQ(gm->user.matchs, 5);
    EXPECT_EQ(events, Events{"CancelBattle"});
    EXPECT_FALSE(world.sceneLoadPending());
    EXPECT_EQ(sink.Count("Profile write failed", LogLevel::Error), 1);
}

// A failed write: the change stays, nothing moves on, the fixed line and then the
// redacted report are logged, and the server's message (which could carry anything) not.
TEST_F(Economy, FailedWriteKeepsTheChangeAndLogsTheReportOnly) {
    fake->FailNext(BackendOp::UpdatePlayerData, "ticket=s3cr3t-ticket rejected", 500);
    gm->AddCoin(25, "Receive 25 coins");
    Answer();
    EXPECT_EQ(gm->user.coin, 125);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(fake->StoredData().empty());

    std::vector<std::string> errors;
    for (const LogLine& line : sink.Lines()) {
        EXPECT_EQ(line.text.find("s3cr3t"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("device-7f3a9c"), std::string::npos) << line.text;
        if (line.level == LogLevel::Error) {
            errors.push_back(line.text);
        }
    }
    EXPECT_EQ(errors, (std::vector<std::string>{"Profile write failed", "fake back-end: injected failure"}));
}

// The shop's purchases refuse what cannot be bought: nothing changes, nothing is sent, the
// caller hears false and the reason is logged.
TEST_F(Economy, RefusedPurchasesChangeNothingSendNothingAndSaySo) {
    struct Case {
        const char* name;
        std::function<bool(GameManagerAll&)> call;
        const char* logged;
    };
    const Case cases[] = {
        {"buy an owned hero with coins", [](GameManagerAll& g) { return g.BuyHeroWithCoin(0); }, "already owned"},
        {"buy a hero at the top level", [](GameManagerAll& g) { return g.BuyHeroWithDiamond(2); }, "already owned"},
        {"level a hero not owned", [](GameManagerAll& g) { return g.UpLevelWithCoin(3); }, "at level 0"},
        {"level a hero at the top level", [](GameManagerAll& g) { return g.UpLevelWithDiamond(2); }, "at level 3"},
        {"buy for one coin more than the balance", [](GameManagerAll& g) { return g.BuyHeroWithCoin(1); },
         "the price 301 is above the coin balance 300"},
        {"buy for more diamonds than the balance", [](GameManagerAll& g) { return g.BuyHeroWithDiamond(3); },
         "the price 41 is above the diamond balance 40"},
        {"level up for more coins than the balance", [](GameManagerAll& g) { return g.UpLevelWithCoin(0); },
         "the price 900 is above the coin balance 300"},
        {"level up for more diamonds than the balance", [](GameManagerAll& g) { return g.UpLevelWithDiamond(4); },
         "the price 45 is above the diamond balance 40"},
        {"no back-end to store it",
         [](GameManagerAll& g) {
             g.backendClient.reset();
             return g.BuyHeroWithCoin(3);
         },
         "no back-end to store the purchase"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gm->backendClient = fake;
        gm->coin_prices = {"10", "301", "10", "300", "10"};
        gm->diamond_prices = {"1", "1", "1", "41", "1"};
        gm->uplevel_coin_prices = {"900", "900"};
        gm->uplevel_diamond_prices = {"45", "45"};
        gm->user.hero_list = {"1", "0", "3", "0", "2"};
        gm->user.coin = 300;
        gm->user.diamond = 40;
        sink.Clear();

        EXPECT_FALSE(c.call(*gm));
        Answer();
        EXPECT_EQ(gm->user.coin, 300);
        EXPECT_EQ(gm->user.diamond, 40);
        EXPECT_EQ(gm->user.hero_list, (std::vector<std::string>{"1", "0", "3", "0", "2"}));
        EXPECT_EQ(sink.Count(c.logged), 1);
        EXPECT_TRUE(events.empty());
    }
    EXPECT_EQ(Writes(), 0);

    // The whole balance may be spent.
    gm->backendClient = fake;
    EXPECT_TRUE(gm->BuyHeroWithCoin(3));
    EXPECT_EQ(gm->user.coin, 0);
}

// A purchase whose write fails for good is taken back in memory: the price comes back, the
// level text is what it was, and the shop hears it. A later single-key write of the
// balance then stores the true balance, not one with half of the failed purchase in it.
TEST_F(Economy, AFailedPurchaseIsTakenBackSoALaterRewardStoresTheTrueBalance) {
    struct Case {
        const char* name;
        std::function<bool(GameManagerAll&)> call;
        std::function<void(GameManagerAll&)> reward; // a single-key write of the same balance
        KeyValues stored;                            // after the reward
    };
    const Case cases[] = {
        {"buy with coins",
         [](GameManagerAll& g) { return g.BuyHeroWithCoin(1); },
         [](GameManagerAll& g) { g.AddCoin(50, "Receive 50 coins"); },
         {{"coin", "750"}}},
        {"buy with diamonds",
         [](GameManagerAll& g) { return g.BuyHeroWithDiamond(3); },
         [](GameManagerAll& g) { g.AddDiamondReward(); },
         {{"diamond", "93"}}},
        {"level up with coins",
         [](GameManagerAll& g) { return g.UpLevelWithCoin(0); },
         [](GameManagerAll& g) { g.AddCoin(50, "Receive 50 coins"); },
         {{"coin", "750"}}},
        {"level up with diamonds",
         [](GameManagerAll& g) { return g.UpLevelWithDiamond(4); },
         [](GameManagerAll& g) { g.AddDiamond(5); },
         {{"diamond", "95"}}},
    };
    const std::vector<std::string> heroes{"1", "0", "0", "x", "2"};
    int account = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewAccount(account++);
        gm->coin_prices = {"100", "200", "500", "not", "900"};
        gm->diamond_prices = {"10", "20", "40", "30", "50"};
        gm->uplevel_coin_prices = {"100", "250"};
        gm->uplevel_diamond_prices = {"5", "15"};
        gm->user.coin = 700;
        gm->user.diamond = 90;
        gm->user.hero_list = heroes;

        fake->FailNext(BackendOp::UpdatePlayerData, "Try again later");
        EXPECT_TRUE(c.call(*gm));
        EXPECT_NE(gm->user.hero_list, heroes) << "changed at once";
        Answer();
        EXPECT_EQ(gm->user.coin, 700);
        EXPECT_EQ(gm->user.diamond, 90);
        EXPECT_EQ(gm->user.hero_list, heroes) << "the previous level texts, unreadable one included";
        EXPECT_EQ(events, Events{"PurchaseFailed"});
        EXPECT_TRUE(fake->StoredData().empty());

        c.reward(*gm);
        Answer();
        EXPECT_EQ(fake->StoredData(), c.stored);
    }
}

// A reward that was stored while the purchase was still in flight keeps its coins: the
// price is given back, the balance is not reset to what it was before the purchase.
TEST_F(Economy, TakingBackAPurchaseGivesThePriceBackAndKeepsWhatCameMeanwhile) {
    gm->coin_prices = {"100", "200", "500", "not", "900"};
    gm->user.coin = 700;
    fake->FailNext(BackendOp::UpdatePlayerData, "Try again later");
    ASSERT_TRUE(gm->BuyHeroWithCoin(2));
    gm->AddCoin(60, "Receive 60 coins");
    EXPECT_EQ(gm->user.coin, 260);
    Answer();
    EXPECT_EQ(gm->user.coin, 760);
    EXPECT_EQ(gm->user.hero_list[2], "0");
    EXPECT_EQ(events, (Events{"PurchaseFailed", "Panel coin: Receive 60 coins"}));
}

// The first hero choice with its welcome gift: everything in memory at once, the hero and
// the gift in one write, then the hero in use; the chain's end is heard exactly once.
TEST_F(Economy, FirstHeroChoiceWithGiftStoresHeroAndGiftTogetherThenTheHeroInUse) {
    struct Case {
        const char* name;
        int failingWrite; // 0 none, 1 the hero and gift, 2 the hero in use
        bool backEnd;
        Events events;
        KeyValues stored;
        int writes;
        // In memory once the chain has ended.
        const char* heroLevel;
        int coin, characterUse;
    };
    const Case cases[] = {
        {"stored",
         0,
         true,
         {"Panel coin: Welcome gift 200 coins", "Show", "ChainEnded"},
         {{"heroes", "0-0-0-1-0"}, {"coin", "300"}, {"character_use", "3"}},
         2,
         "1",
         300,
         3},
        // Taken back whole: no later "coin" write can store the gift without the hero.
        {"hero and gift lost", 1, true, {"ChainEnded"}, {}, 1, "0", 100, 0},
        {"hero in use lost",
         2,
         true,
         {"Panel coin: Welcome gift 200 coins", "ChainEnded"},
         {{"heroes", "0-0-0-1-0"}, {"coin", "300"}},
         2,
         "1",
         300,
         3},
        {"no back-end", 0, false, {"ChainEnded"}, {}, 0, "0", 100, 0},
    };
    int account = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewAccount(account++);
        gm->backendClient = fake;
        if (!c.backEnd) {
            gm->backendClient.reset();
        }
        gm->user.hero_list = {"0", "0", "0", "0", "0"};
        gm->user.coin = 100;
        gm->user.character_use = 0;
        const int writes = Writes();
        if (c.failingWrite == 1) {
            fake->FailNext(BackendOp::UpdatePlayerData, "Try again later");
        }

        gm->SelectHeroFirstTime(3, 200, "Welcome gift 200 coins", [this] { events.push_back("ChainEnded"); });
        EXPECT_EQ(gm->user.hero_list[3], "1");
        EXPECT_EQ(gm->user.coin, 300);
        EXPECT_EQ(gm->user.character_use, 3);
        EXPECT_TRUE(events.empty()) << "nothing before the answers";
        if (c.backEnd && c.failingWrite != 1) {
            EXPECT_EQ(fake->StoredData(), (KeyValues{{"heroes", "0-0-0-1-0"}, {"coin", "300"}}))
                << "one write of the hero and the gift";
        }
        if (c.failingWrite == 2) {
            fake->FailNext(BackendOp::UpdatePlayerData, "Try again later");
        }
        for (int i = 0; i < 4; ++i) {
            Answer();
        }
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(fake->StoredData(), c.stored);
        EXPECT_EQ(Writes() - writes, c.writes);
        EXPECT_EQ(gm->user.hero_list[3], c.heroLevel);
        EXPECT_EQ(gm->user.coin, c.coin);
        EXPECT_EQ(gm->user.character_use, c.characterUse);
    }
}

TEST_F(Economy, ARefusedFirstHeroChoiceChangesNothingAndStillEndsTheChain) {
    struct Case {
        const char* name;
        int heroID, coins;
        const char* logged;
    };
    const Case cases[] = {
        {"hero past the list", 7, 200, "not in the hero list"},
        {"negative gift", 1, -5, "the welcome gift is -5 coins"},
        {"gift past the int range", 1, INT_MAX, "cannot take"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        sink.Clear();
        gm->SelectHeroFirstTime(c.heroID, c.coins, "Welcome gift", [this] { events.push_back("ChainEnded"); });
        EXPECT_TRUE(events.empty()) << "like an answer, not inside the call";
        Answer();
        EXPECT_EQ(events, Events{"ChainEnded"});
        EXPECT_EQ(gm->user.hero_list, (std::vector<std::string>(5, "0")));
        EXPECT_EQ(gm->user.coin, 100);
        EXPECT_EQ(sink.Count(c.logged, LogLevel::Error), 1);
    }
    EXPECT_EQ(Writes(), 0);
}

// Ids, levels, prices and balances come from stored or title data: anything the lists
// cannot answer is logged and changes nothing, and nothing is sent.
TEST_F(Economy, UnanswerableIdsLevelsAndPricesChangeNothingAndSendNothing) {
    struct Case {
        const char* name;
        std::function<void(GameManagerAll&)> call;
        const char* logged;
    };
    const Case cases[] = {
        {"negative hero id", [](GameManagerAll& g) { g.BuyHeroWithCoin(-1); }, "not in the hero list"},
        {"hero id past the hero list", [](GameManagerAll& g) { g.BuyHeroWithDiamond(6); }, "not in the hero list"},
        {"hero id past the price list", [](GameManagerAll& g) { g.BuyHeroWithCoin(5); }, "coin_prices has no entry 5"},
        {"price \"not\"", [](GameManagerAll& g) { g.BuyHeroWithCoin(1); }, "coin_prices[1] is \"not\""},
        {"empty price", [](GameManagerAll& g) { g.BuyHeroWithDiamond(1); }, "diamond_prices[1] is \"\""},
        {"level text not digits", [](GameManagerAll& g) { g.UpLevelWithCoin(0); }, "level \"x2\""},
        {"negative level text", [](GameManagerAll& g) { g.UpLevelWithCoin(4); }, "level \"-1\""},
        {"not owned", [](GameManagerAll& g) { g.UpLevelWithDiamond(1); }, "at level 0"},
        {"top level", [](GameManagerAll& g) { g.UpLevelWithCoin(3); }, "at level 3"},
        {"level past the level-up list", [](GameManagerAll& g) { g.UpLevelWithDiamond(2); },
         "uplevel_diamond_prices has no entry 1"},
        {"level-up price not a number", [](GameManagerAll& g) { g.UpLevelWithCoin(2); },
         "uplevel_coin_prices[1] is \"1e3\""},
        {"hero in use past the list", [](GameManagerAll& g) { g.SetCharacterLastUse(6); }, "not in the hero list"},
        {"first choice past the list", [](GameManagerAll& g) { g.SelectHeroFirstTime(-3); }, "not in the hero list"},
        {"coins past the int range", [](GameManagerAll& g) { g.AddCoin(100, "t"); }, "cannot take"},
        {"match coins past the int range", [](GameManagerAll& g) { g.AddCoinForMatch(INT_MAX); }, "cannot take"},
        {"negative daily reward",
         [](GameManagerAll& g) {
             g.diamondDaily = -5;
             g.AddDiamonDaily();
         },
         "daily reward is -5"},
    };
    const std::vector<std::string> heroes{"2", "0", "2", "3", "-1", "x"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gm->coin_prices = {"10", "not", "10", "10", "10"};
        gm->diamond_prices = {"1", "", "1", "1", "1", "1"};
        gm->uplevel_coin_prices = {"100", "1e3"};
        gm->uplevel_diamond_prices = {"7"};
        gm->user.hero_list = heroes;
        gm->user.hero_list[0] = "x2";
        gm->user.coin = INT_MAX - 50;
        gm->user.diamond = 500;
        gm->user.character_use = 2;
        sink.Clear();

        c.call(*gm);
        Answer();
        EXPECT_EQ(gm->user.coin, INT_MAX - 50);
        EXPECT_EQ(gm->user.diamond, 500);
        EXPECT_EQ(gm->user.character_use, 2);
        EXPECT_EQ(gm->user.hero_list, (std::vector<std::string>{"x2", "0", "2", "3", "-1", "x"}));
        EXPECT_EQ(sink.Count(c.logged, LogLevel::Error), 1);
        EXPECT_TRUE(events.empty());
    }
    EXPECT_EQ(Writes(), 0);
}

// Answers that arrive after the object is gone are dropped: no screen hook runs, no count
// is taken back, no scene loads.
TEST_F(Economy, AnswersAfterTheObjectIsDestroyedAreDropped) {
    gm->BuyHeroWithCoin(1);
    gm->AddMatch();
    fake->FailNext(BackendOp::UpdatePlayerData, "offline");
    gm->AddMatch();
    world.Destroy(gm->gameObject());
    Answer();
    Answer();
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(world.sceneLoadPending());
    EXPECT_NE(world.activeSceneIndex(), GameManagerAll::kArenaScene);
    EXPECT_EQ(sink.Count("Profile write failed"), 0);
    EXPECT_EQ(Writes(), 3); // the requests themselves still went out
}

// Without a back-end every change stays in memory as after a failed write: said once, no
// screen moves on, and a match that cannot be counted is taken back and cancelled.
TEST_F(Economy, WithoutABackEndChangesStayInMemoryAndItIsSaidOnce) {
    gm->backendClient.reset();
    gm->AddCoin(25, "Receive 25 coins");
    gm->RemoveAds();
    gm->AddMatch();
    EXPECT_EQ(gm->user.matchs, 1);
    Answer();
    EXPECT_EQ(gm->user.coin, 125);
    EXPECT_EQ(gm->user.remove_ads, "1");
    EXPECT_EQ(gm->user.matchs, 0);
    EXPECT_EQ(events, Events{"CancelBattle"});
    EXPECT_EQ(sink.Count("no back-end"), 1);
    EXPECT_FALSE(world.sceneLoadPending());

    // An expired client (the app's service ended first) reads the same.
    auto gone = std::make_shared<FakeBackendClient>(world.dispatcher());
    gm->backendClient = gone;
    gone.reset();
    gm->SetCharacterLastUse(2);
    Answer();
    EXPECT_EQ(gm->user.character_use, 2);
    EXPECT_EQ(events, Events{"CancelBattle"});
}

// --- Ad rules --------------------------------------------------------------------------

struct AdCase {
    const char* mode;
    std::vector<int> endOfMatch; // match counts 0..9 at which IsShowAds holds
    std::vector<int> matching;   // ... and IsShowAdsMatching
};

std::vector<int> Holding(GameManagerAll& g, bool (GameManagerAll::*rule)() const) {
    std::vector<int> out;
    for (int m = 0; m < 10; ++m) {
        g.user.matchs = m;
        if ((g.*rule)()) {
            out.push_back(m);
        }
    }
    return out;
}

TEST(AdRules, CycleOfThreeInEveryMode) {
    // With mode "1" the end-of-match ad follows matches 3, 6, 9 and the matching ad comes
    // during the waits for matches 2, 5, 8 (the count then holds the matches before).
    const AdCase cases[] = {
        {"0", {}, {}},           {"1", {0, 3, 6, 9}, {1, 4, 7}},
        {"2", {0, 3, 6, 9}, {}}, {"3", {}, {2, 5, 8}},
        {"4", {}, {}},           {"", {}, {}},
        {"1 ", {}, {}},
    };
    World world;
    GameManagerAll& g = Make(world);
    g.user.remove_ads = "0";
    g.matchsPerAds = 3;
    for (const AdCase& c : cases) {
        SCOPED_TRACE(std::string("mode \"") + c.mode + "\"");
        g.showAds = c.mode;
        EXPECT_EQ(Holding(g, &GameManagerAll::IsShowAds), c.endOfMatch);
        EXPECT_EQ(Holding(g, &GameManagerAll::IsShowAdsMatching), c.matching);
    }
}

TEST(AdRules, CycleOfOne) {
    const std::vector<int> every{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const AdCase cases[] = {
        {"1", every, {}},
        {"2", every, {}},
        {"3", {}, every},
    };
    World world;
    GameManagerAll& g = Make(world);
    g.user.remove_ads = "0";
    g.matchsPerAds = 1;
    for (const AdCase& c : cases) {
        SCOPED_TRACE(c.mode);
        g.showAds = c.mode;
        EXPECT_EQ(Holding(g, &GameManagerAll::IsShowAds), c.endOfMatch);
        EXPECT_EQ(Holding(g, &GameManagerAll::IsShowAdsMatching), c.matching);
    }
}

// Only "0" lets ads through: "1" (removed) and the empty value before loading do not.
TEST(AdRules, NoAdUnlessRemoveAdsIsZero) {
    World world;
    GameManagerAll& g = Make(world);
    for (const char* removeAds : {"1", ""}) {
        for (int n : {1, 3}) {
            for (const char* mode : {"0", "1", "2", "3"}) {
                SCOPED_TRACE(std::string(removeAds) + " " + mode + " " + std::to_string(n));
                g.user.remove_ads = removeAds;
                g.matchsPerAds = n;
                g.showAds = mode;
                EXPECT_EQ(Holding(g, &GameManagerAll::IsShowAds), std::vector<int>{});
                EXPECT_EQ(Holding(g, &GameManagerAll::IsShowAdsMatching), std::vector<int>{});
            }
        }
    }
}

// A cycle below 1 or a negative count from stored data: no ad, no division by zero.
TEST(AdRules, UnusableCycleOrCountShowsNoAd) {
    MemoryLogSink sink;
    World world;
    GameManagerAll& g = Make(world);
    g.user.remove_ads = "0";
    g.showAds = "1";
    for (int n : {0, -2}) {
        g.matchsPerAds = n;
        EXPECT_FALSE(g.IsShowAds());
        EXPECT_FALSE(g.IsShowAdsMatching());
    }
    g.matchsPerAds = 3;
    g.user.matchs = -3;
    EXPECT_FALSE(g.IsShowAds());
    g.showAds = "3";
    g.user.matchs = -1;
    EXPECT_FALSE(g.IsShowAdsMatching());
    EXPECT_GE(sink.Count("no ad is shown", LogLevel::Error), 4);
}

} // namespace
} // namespace cagebreak
