// Sign-in: the probe, a returning player, a new device through the name form, the hand-over,
// the daily reward, bad data and failures from the back-end, and answers that arrive after
// the sign-in is gone.

#include "platform/backend/fake_backend_client.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/core/preferences.h"
#include "platform/core/temp_dir.h"
#include "platform/ui/widgets.h"
#include "profile/game_manager_all.h"
#include "profile/login_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cagebreak {
namespace {

using backend::BackendOp;
using backend::FakeBackendClient;
using backend::KeyValues;

constexpr int kHomeScene = 0;

KeyValues TitleData() {
    return {{"show_ads", "1"},
            {"match_per_ads", "3"},
            {"time_wait_match", "4"},
            {"coin_per_ads", "60"},
            {"coin_prices", "100-not-300"},
            {"diamond_prices", "10-20-30"},
            {"uplevel_coin_prices", "500-900"},
            {"uplevel_diamond_prices", "5-9"},
            {"hot_hero", "2"},
            {"diamonds_daily", "7"},
            {"coin_first_time", "250"},
            {"max_coin_per_match", "120"},
            {"max_ads_per_day", "6"},
            {"match_time", "90"}};
}

KeyValues PlayerData(const std::string& heroes, int dayLast = 40) {
    return {{"coin", "350"},
            {"diamond", "12"},
            {"heroes", heroes},
            {"character_use", "2"},
            {"remove_ads", "0"},
            {"matchs", "9"},
            {"day_last", std::to_string(dayLast)}};
}

backend::ServerTime Day(int dayOfYear, int year = 2026) {
    backend::ServerTime t;
    t.dayOfYear = dayOfYear;
    t.year = year;
    return t;
}

// The home scene on the fake back-end: the game-wide object, the sign-in and its panels,
// with every hook writing what it is called with into `events`. The probe answers `online`.
class Login : public ::testing::Test {
protected:
    Login() {
        fake->SetTitleData(TitleData());
        fake->SetServerTime(Day(40));
        LoginManager::BindMessages(world.messages());
        world.RegisterScene(kHomeScene, [this](World& w) { Build(w); });
    }

    // An account the back-end already holds.
    void Seed(const std::string& customId, std::optional<std::string> name, const KeyValues& data) {
        fake->Login(customId, true, {}, nullptr, nullptr);
        if (name) {
            fake->UpdateDisplayName(*name, {}, nullptr, nullptr);
        }
        if (!data.empty()) {
            fake->UpdatePlayerData(data, {}, nullptr, nullptr);
        }
        world.Frame(1.0 / 60);
    }

    // A load of the home scene; the sign-in starts on the next frame.
    void Visit() {
        events.clear();
        world.LoadSceneNow(kHomeScene);
    }

    void Build(World& w) {
        GameObject& root = w.CreateObject("GameManagerAll");
        auto& g = root.AddComponent<GameManagerAll>();
        g.backendClient = fake;
        g.hooks.onShowCompletePanel = [this](const std::string& title, CompletePanelLook) {
            events.push_back("panel: " + title);
        };

        GameObject& canvas = w.CreateObject("Login");
        auto& l = canvas.AddComponent<LoginManager>();
        auto panel = [&](const char* name) {
            GameObject& o = w.CreateObject(name, &canvas);
            return Handle<GameObject>(&o);
        };
        l.loginPanel = panel("LoginPanel");
        l.signingInLine = panel("SigningIn");
        l.loginHidePanel = panel("LoginHide");
        l.noInternetPanel = panel("NoInternet");
        l.selectHeroFirstTimePanel = panel("SelectHero");
        l.topPanel = panel("Top");
        l.bottomPanel = panel("Bottom");
        l.username = &w.CreateObject("Name", l.loginPanel.get()).AddComponent<InputField>();
        l.txtNotifical = &w.CreateObject("Message", l.loginPanel.get()).AddComponent<Text>();
        l.diviceID = customId;
        if (isBuild) {
            l.isBuild = *isBuild;
        }
        l.preferences = prefs;
        l.deviceIdentifier = [] { return std::string("7c1f5b0e-made-on-first-run"); };
        l.probe = [this](backend::OwnerToken owner, LoginManager::ProbeDone done) {
            ++probes;
            world.dispatcher().Post([this, owner, done] {
                if (owner.Alive()) {
                    done(online);
                }
            });
        };
        l.hooks.onShowHome = [this] { events.push_back("home"); };
        l.hooks.onSetHotHero = [this] { events.push_back("hot hero"); };
        l.hooks.onShowName = [this](const std::string& name) { events.push_back("name " + name); };
        l.hooks.onShowBalances = [this](const std::string& coin, const std::string& diamond) {
            events.push_back("balances " + coin + " " + diamond);
        };
    }

    // Enough frames for every answer of the flow to arrive.
    void Settle() {
        for (int i = 0; i < 16; ++i) {
            world.Frame(1.0 / 60);
        }
    }

    // Frames until the sign-in reaches `state` (or gives up).
    bool RunUntil(LoginState state) {
        for (int i = 0; i < 16; ++i) {
            if (lm() != nullptr && lm()->state() == state) {
                return true;
            }
            world.Frame(1.0 / 60);
        }
        return false;
    }

    LoginManager* lm() const { return LoginManager::Instance(); }
    GameManagerAll* gm() const { return GameManagerAll::Instance(); }
    static bool Shown(const Handle<GameObject>& h) { return h.get() != nullptr && h->activeSelf(); }
    void Type(const std::string& name) { lm()->username->SetText(name); }
    void Confirm() { lm()->gameObject().SendMessage("_CreateUser"); }
    std::string Message() const { return lm()->txtNotifical->text; }

    int CallsOf(BackendOp op) const {
        const auto& calls = fake->Calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), op));
    }
    bool Happened(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    bool LoggedSecret(const std::string& secret) const {
        for (const auto& line : logs.Lines()) {
            if (line.text.find(secret) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    MemoryLogSink logs;
    World world;
    std::shared_ptr<FakeBackendClient> fake = std::make_shared<FakeBackendClient>(world.dispatcher());
    test::TempDir dir;
    std::shared_ptr<Preferences> prefs = std::make_shared<Preferences>(dir.File("preferences"));
    std::string customId = "DEV01";
    // Most tests choose the account through diviceID, so they sign in as a development
    // build would; none: the component's own default.
    std::optional<bool> isBuild = false;
    bool online = true;
    int probes = 0;
    std::vector<std::string> events;
};

TEST_F(Login, AKnownDeviceLoadsProfileAndTuningAndGoesHome) {
    Seed("DEV01", "Rider42", PlayerData("0-0-1-0-0"));
    Visit();
    Settle();

    ASSERT_EQ(lm()->state(), LoginState::Done);
    const User& u = gm()->user;
    EXPECT_FALSE(u.userID.empty());
    EXPECT_EQ(u.username, "Rider42");
    EXPECT_EQ(u.coin, 350);
    EXPECT_EQ(u.diamond, 12);
    EXPECT_EQ(u.hero_list, (std::vector<std::string>{"0", "0", "1", "0", "0"}));
    EXPECT_EQ(u.matchs, 9);
    EXPECT_EQ(gm()->matchTime, 90);
    EXPECT_EQ(gm()->coin_prices, (std::vector<std::string>{"100", "not", "300"}));
    EXPECT_EQ(gm()->hot_hero, 2);

    EXPECT_TRUE(Shown(lm()->topPanel));
    EXPECT_TRUE(Shown(lm()->bottomPanel));
    EXPECT_FALSE(Shown(lm()->loginPanel));
    EXPECT_FALSE(Shown(lm()->noInternetPanel));
    EXPECT_FALSE(Shown(lm()->selectHeroFirstTimePanel));
    EXPECT_FALSE(lm()->fistTime);
    for (const char* e : {"name Rider42", "home", "balances 350 12", "hot hero"}) {
        EXPECT_TRUE(Happened(e)) << e;
    }
    // Same day as the stored one: checked, nothing paid.
    EXPECT_EQ(CallsOf(BackendOp::GetServerTime), 1);
    EXPECT_EQ(u.diamond, 12);
    EXPECT_EQ(logs.Count("Congratulations, you made your first successful API call!"), 1);
    EXPECT_FALSE(LoggedSecret("DEV01"));
}

TEST_F(Login, TheHandOverDependsOnTheFirstFourHeroes) {
    struct Case {
        const char* heroes;
        bool home;
    };
    const Case cases[] = {
        {"0-0-1-0-0", true},        // hero 2 only
        {"3", true},                // a one-entry list owning hero 0
        {"0-0-0-0-0-0-0-1", false}, // hero 7 only counts as new
        {"0-0-0-0-0", false},       // nothing owned
        {"0-0", false},             // a short list owns nothing beyond it
        {"x--0-0-0", false},        // entries that are no level own nothing
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heroes);
        customId = "device-" + std::to_string(n++);
        Seed(customId, "Rider" + std::to_string(n), PlayerData(c.heroes));
        int timeChecks = CallsOf(BackendOp::GetServerTime);
        Visit();
        Settle();
        ASSERT_EQ(lm()->state(), LoginState::Done);
        EXPECT_EQ(Shown(lm()->topPanel), c.home);
        EXPECT_EQ(Shown(lm()->bottomPanel), c.home);
        EXPECT_EQ(Happened("home"), c.home);
        EXPECT_EQ(Shown(lm()->selectHeroFirstTimePanel), !c.home);
        EXPECT_FALSE(Shown(lm()->loginPanel));
        EXPECT_TRUE(Happened("balances 350 12"));
        // The daily reward waits for the welcome gift when the player is sent to choose.
        EXPECT_EQ(CallsOf(BackendOp::GetServerTime) - timeChecks, c.home ? 1 : 0);
    }
}

TEST_F(Login, AnUnknownDeviceCreatesItsAccountThroughTheNameForm) {
    Visit();
    ASSERT_TRUE(RunUntil(LoginState::NameEntry));
    EXPECT_TRUE(Shown(lm()->loginPanel));
    EXPECT_FALSE(Shown(lm()->loginHidePanel));
    EXPECT_FALSE(Shown(lm()->signingInLine)); // the cover shows through the form
    EXPECT_TRUE(lm()->fistTime);

    Type("Nova_7");
    lm()->txtNotifical->SetText("stale");
    Confirm();
    EXPECT_TRUE(Shown(lm()->loginHidePanel));
    EXPECT_EQ(Message(), "");
    Confirm(); // a second tap while the request runs sends nothing more
    Settle();

    ASSERT_EQ(lm()->state(), LoginState::Done);
    EXPECT_TRUE(lm()->logined);
    EXPECT_EQ(CallsOf(BackendOp::Login), 2);
    EXPECT_EQ(fake->StoredData(), cloud::InitialPlayerData());
    EXPECT_EQ(gm()->user.username, "Nova_7");
    EXPECT_EQ(gm()->user.hero_list.size(), 25u);
    EXPECT_EQ(gm()->user.coin, 0);
    EXPECT_TRUE(Shown(lm()->selectHeroFirstTimePanel));
    EXPECT_FALSE(Shown(lm()->loginPanel));
    EXPECT_FALSE(Shown(lm()->topPanel));
    EXPECT_TRUE(Happened("balances 0 0"));
    EXPECT_EQ(CallsOf(BackendOp::GetServerTime), 0);
}

TEST_F(Login, NamesAreCheckedBeforeAnyAccountRequest) {
    struct Case {
        std::string name;
        const char* message; // nullptr: accepted
    };
    const Case cases[] = {
        {"ab", LoginManager::kNameTooShort},
        {"", LoginManager::kNameTooShort},
        {"\xc3\xa9\xc3\xa9", LoginManager::kNameTooShort}, // two letters, four bytes
        {"abc", nullptr},
        {" ab", nullptr}, // not trimmed
        {"BOTNAME", LoginManager::kNameTaken},
        {"botname", nullptr}, // bot names are compared with their case
    };
    int n = 0;
    for (const Case& c : cases) {
        customId = "fresh-" + std::to_string(n++);
        Visit();
        ASSERT_TRUE(RunUntil(LoginState::NameEntry));
        gm()->names = {"Other", "BOTNAME"};
        SCOPED_TRACE(c.name);
        int logins = CallsOf(BackendOp::Login);
        Type(c.name);
        Confirm();
        if (c.message != nullptr) {
            EXPECT_EQ(Message(), c.message);
            EXPECT_EQ(lm()->state(), LoginState::NameEntry);
            EXPECT_FALSE(Shown(lm()->loginHidePanel));
            EXPECT_EQ(CallsOf(BackendOp::Login), logins);
        } else {
            EXPECT_EQ(Message(), "");
            EXPECT_EQ(lm()->state(), LoginState::CreatingAccount);
            EXPECT_TRUE(Shown(lm()->loginHidePanel));
            EXPECT_EQ(CallsOf(BackendOp::Login), logins + 1);
        }
    }
}

// A name the back-end refuses gets words the player can act on, on the form's message
// line, and the form takes the next name (only the name is sent again).
TEST_F(Login, ANameTheBackEndRefusesSaysWhyAndTheFormStaysUsable) {
    struct Case {
        std::string name;
        const char* injectedCode; // nullptr: the back-end's own rules refuse it
        bool taken;               // another player has it
        const char* message;
    };
    const Case cases[] = {
        {std::string(26, 'n'), nullptr, false, "The name must be at most 25 characters"},
        {"Nova<b>", nullptr, false, "The name contains a character that is not allowed"},
        {" Nova", nullptr, false, "The name must not start or end with a space"},
        {"Nova ", nullptr, false, "The name must not start or end with a space"},
        // A zero-width space: nothing the player can see, so the general words.
        {"No\xe2\x80\x8bva", "invalid_display_name", false, "This name cannot be used, please choose another"},
        {"Nova_7", nullptr, true, "This name is taken"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        customId = "refused-" + std::to_string(n++);
        Visit();
        ASSERT_TRUE(RunUntil(LoginState::NameEntry));
        if (c.injectedCode != nullptr) {
            fake->FailNext(BackendOp::UpdateDisplayName, "refused", 400, c.injectedCode);
        }
        if (c.taken) {
            fake->TakeName(c.name);
        }
        Type(c.name);
        Confirm();
        Settle();
        EXPECT_EQ(lm()->state(), LoginState::NameEntry);
        EXPECT_EQ(Message(), c.message);
        EXPECT_TRUE(Shown(lm()->loginPanel));
        EXPECT_FALSE(Shown(lm()->loginHidePanel));

        int logins = CallsOf(BackendOp::Login);
        Type("Rider" + std::to_string(n));
        Confirm();
        EXPECT_EQ(Message(), "") << "cleared on confirm";
        Settle();
        EXPECT_EQ(lm()->state(), LoginState::Done);
        EXPECT_EQ(CallsOf(BackendOp::Login), logins) << "the account exists: only the name again";
        EXPECT_EQ(gm()->user.username, "Rider" + std::to_string(n));
    }
}

TEST_F(Login, TheFormsLocalMessagesReadAsSentences) {
    EXPECT_STREQ(LoginManager::kNameTooShort, "The name must be longer than 2 characters");
    EXPECT_STREQ(LoginManager::kNameTaken, "This name is taken");
}

TEST_F(Login, ATakenNameKeepsTheAccountAndRetriesOnlyTheName) {
    fake->TakeName("Nova_7");
    Visit();
    ASSERT_TRUE(RunUntil(LoginState::NameEntry));
    Type("NOVA_7"); // taken whatever the case
    Confirm();
    Settle();
    EXPECT_EQ(lm()->state(), LoginState::NameEntry);
    EXPECT_EQ(Message(), LoginManager::kNameTaken);
    EXPECT_FALSE(Shown(lm()->loginHidePanel));
    EXPECT_TRUE(Shown(lm()->loginPanel));
    EXPECT_TRUE(lm()->logined);
    EXPECT_GE(logs.Count("Name not available", LogLevel::Error), 1);

    Type("Zed_99");
    Confirm();
    Settle();
    ASSERT_EQ(lm()->state(), LoginState::Done);
    EXPECT_EQ(CallsOf(BackendOp::Login), 2); // the sign-in and the one creation
    EXPECT_EQ(CallsOf(BackendOp::UpdateDisplayName), 2);
    EXPECT_EQ(gm()->user.username, "Zed_99");
    EXPECT_EQ(fake->StoredData(), cloud::InitialPlayerData());
}

TEST_F(Login, AFailedAccountStepReopensTheFormForAnotherConfirm) {
    struct Case {
        BackendOp failing;
        bool loginedAfter;
        int loginsInAll;
    };
    const Case cases[] = {
        {BackendOp::Login, false, 3},            // sign-in, failed creation, creation
        {BackendOp::UpdateDisplayName, true, 2}, // an error the form has no words for
        {BackendOp::UpdatePlayerData, true, 2},  // the initial values
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        customId = "retry-" + std::to_string(n++);
        int logins = CallsOf(BackendOp::Login);
        Visit();
        ASSERT_TRUE(RunUntil(LoginState::NameEntry));
        fake->FailNext(c.failing, "Service unavailable");
        Type("Nova_" + std::to_string(n));
        Confirm();
        Settle();
        EXPECT_EQ(lm()->state(), LoginState::NameEntry);
        EXPECT_FALSE(Shown(lm()->loginHidePanel));
        EXPECT_TRUE(Shown(lm()->loginPanel));
        EXPECT_EQ(lm()->logined, c.loginedAfter);

        Confirm();
        Settle();
        ASSERT_EQ(lm()->state(), LoginState::Done);
        EXPECT_EQ(CallsOf(BackendOp::Login) - logins, c.loginsInAll);
        EXPECT_EQ(fake->StoredData(), cloud::InitialPlayerData());
    }
    EXPECT_GE(logs.Count("Profile write failed", LogLevel::Error), 1);
}

TEST_F(Login, AnAccountWithoutADisplayNameAsksForOneAndKeepsItsData) {
    Seed("DEV01", std::nullopt, PlayerData("0-1-0-0"));
    Visit();
    ASSERT_TRUE(RunUntil(LoginState::NameEntry));
    EXPECT_FALSE(lm()->fistTime);
    Type("Nova_7");
    Confirm();
    Settle();
    ASSERT_EQ(lm()->state(), LoginState::Done);
    // Its stored progress is not replaced by a new account's values.
    EXPECT_EQ(fake->StoredData().at("coin"), "350");
    EXPECT_EQ(gm()->user.coin, 350);
    EXPECT_TRUE(Happened("home"));
}

TEST_F(Login, WithoutInternetTheRetryProbesAgain) {
    Seed("DEV01", "Rider42", PlayerData("1"));
    int logins = CallsOf(BackendOp::Login);
    online = false;
    Visit();
    ASSERT_TRUE(RunUntil(LoginState::Offline));
    EXPECT_TRUE(Shown(lm()->noInternetPanel));
    EXPECT_FALSE(Shown(lm()->signingInLine));
    EXPECT_EQ(CallsOf(BackendOp::Login), logins);

    online = true;
    lm()->gameObject().SendMessage("_Retry");
    EXPECT_FALSE(Shown(lm()->noInternetPanel));
    EXPECT_TRUE(Shown(lm()->signingInLine)); // signing in again
    lm()->Retry(); // a second tap while probing starts nothing
    EXPECT_EQ(probes, 2);
    Settle();
    EXPECT_EQ(lm()->state(), LoginState::Done);
    EXPECT_TRUE(Happened("home"));
}

TEST_F(Login, TheBuiltInProbeCountsAnUnreachablePageAsOffline) {
    Visit();
    lm()->probe = nullptr;
    lm()->probeUrl = "http://127.0.0.1:1/health";
    lm()->probeTimeoutMs = 2000;
    for (int i = 0; i < 4000 && lm()->state() != LoginState::Offline; ++i) {
        world.Frame(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(lm()->state(), LoginState::Offline);
    EXPECT_TRUE(Shown(lm()->noInternetPanel));
}

TEST_F(Login, BackEndFailuresAreLoggedAndLeaveARetry) {
    struct Case {
        BackendOp failing;
        const char* logged;
        LoginState state;
        bool homeShown;
    };
    const Case cases[] = {
        // First, while the reward is still due.
        {BackendOp::GetServerTime, "There was a problem getting the time. Error: fake back-end", LoginState::Done,
         true},
        {BackendOp::Login, "sign-in failed", LoginState::Offline, false},
        {BackendOp::GetProfile, "fake back-end", LoginState::Offline, false},
        {BackendOp::GetPlayerData, "Got error retrieving user data:", LoginState::Offline, false},
        // The screens handed over read prices and tuning from it: no hand-over without it.
        {BackendOp::GetTitleData, "Got error getting titleData:", LoginState::Offline, false},
    };
    Seed("DEV01", "Rider42", PlayerData("1", 39));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        logs.Clear();
        fake->FailNext(c.failing, "Service unavailable");
        Visit();
        Settle();
        EXPECT_EQ(lm()->state(), c.state);
        EXPECT_GE(logs.Count(c.logged, LogLevel::Error), 1);
        EXPECT_EQ(Happened("home"), c.homeShown);
        EXPECT_EQ(Shown(lm()->noInternetPanel), c.state == LoginState::Offline);
        if (c.state == LoginState::Offline) {
            lm()->Retry();
            Settle();
            EXPECT_EQ(lm()->state(), LoginState::Done);
        }
        // A failed time request pays nothing until the next check.
        if (c.failing == BackendOp::GetServerTime) {
            EXPECT_EQ(gm()->user.diamond, 12);
        }
    }
}

TEST_F(Login, TheDailyRewardIsPaidOnceADay) {
    struct Case {
        int storedDay;
        int today;
        int year;
        bool paid;
    };
    const Case cases[] = {
        {40, 41, 2026, true}, {40, 40, 2026, false},
        {365, 1, 2027, true}, {40, 40, 2027, false}, // only the day of the year counts
        {0, 1, 2026, true},                          // never paid before
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        customId = "daily-" + std::to_string(n++);
        Seed(customId, "Rider" + std::to_string(n), PlayerData("1", c.storedDay));
        prefs->SetInt(LoginManager::kAdsTodayKey, 3);
        fake->SetServerTime(Day(c.today, c.year));
        Visit();
        Settle();
        // Asked again in the same visit (as after a welcome gift): never a second payment.
        lm()->checkDailyReward();
        lm()->checkDailyReward();
        Settle();
        EXPECT_EQ(gm()->user.diamond, c.paid ? 12 + 7 : 12);
        EXPECT_EQ(gm()->user.day_last, c.paid ? c.today : c.storedDay);
        EXPECT_EQ(fake->StoredData().at("day_last"), std::to_string(c.paid ? c.today : c.storedDay));
        EXPECT_EQ(fake->StoredData().at("diamond"), c.paid ? "19" : "12");
        EXPECT_EQ(prefs->GetInt(LoginManager::kAdsTodayKey), c.paid ? 0 : 3);
        EXPECT_EQ(Happened("panel: Daily reward 7 diamonds"), c.paid);
        EXPECT_GE(logs.Count("The time is: " + std::to_string(c.today)), 1);
    }
}

// The reward and its day are one write: a lost write stores neither, so the next visit
// pays the reward (once) instead of finding the day marked and the diamonds missing.
TEST_F(Login, ALostDailyRewardIsPaidOnTheNextVisit) {
    Seed("DEV01", "Rider42", PlayerData("1", 40));
    fake->SetServerTime(Day(41));
    fake->FailNext(BackendOp::UpdatePlayerData, "Service unavailable");
    Visit();
    Settle();
    ASSERT_EQ(lm()->state(), LoginState::Done);
    EXPECT_EQ(CallsOf(BackendOp::UpdatePlayerData), 2) << "the seed's, then one for the reward";
    EXPECT_EQ(fake->StoredData().at("day_last"), "40");
    EXPECT_EQ(fake->StoredData().at("diamond"), "12");
    EXPECT_FALSE(Happened("panel: Daily reward 7 diamonds"));

    Visit();
    Settle();
    EXPECT_EQ(gm()->user.diamond, 19);
    EXPECT_EQ(fake->StoredData().at("day_last"), "41");
    EXPECT_EQ(fake->StoredData().at("diamond"), "19");
    EXPECT_TRUE(Happened("panel: Daily reward 7 diamonds"));
}

TEST_F(Login, ANewAccountIsPaidAfterTheWelcomeGiftAndNotAgainThatDay) {
    fake->SetServerTime(Day(120));
    Visit();
    ASSERT_TRUE(RunUntil(LoginState::NameEntry));
    Type("Nova_7");
    Confirm();
    Settle();
    ASSERT_EQ(lm()->state(), LoginState::Done);
    // The home screen, once the welcome gift is confirmed.
    lm()->fistTime = false;
    lm()->checkDailyReward();
    Settle();
    EXPECT_EQ(gm()->user.diamond, 7);
    EXPECT_EQ(fake->StoredData().at("day_last"), "120");

    // The hero chosen (stored as the first hero choice would), then the next visit that day.
    fake->UpdatePlayerData({{"heroes", "1-0-0-0"}}, {}, nullptr, nullptr);
    Visit();
    Settle();
    ASSERT_EQ(lm()->state(), LoginState::Done);
    EXPECT_TRUE(Happened("home"));
    EXPECT_EQ(gm()->user.diamond, 7);
    EXPECT_FALSE(Happened("panel: Daily reward 7 diamonds"));
}

// The screens handed over show prices and tuning: the hand-over waits for the title data,
// however late it comes after the player's data, on both ways out.
TEST_F(Login, TheHandOverWaitsForTheTitleData) {
    struct Case {
        const char* heroes;
        bool home;
    };
    for (Case c : {Case{"0-0-1-0-0", true}, Case{"0-0-0-0-0", false}}) {
        SCOPED_TRACE(c.heroes);
        customId = std::string("late-title-") + c.heroes;
        Seed(customId, std::string("Rider-") + c.heroes, PlayerData(c.heroes));
        const int timeChecks = CallsOf(BackendOp::GetServerTime);
        fake->Hold(BackendOp::GetTitleData);
        Visit();
        Settle();
        EXPECT_EQ(lm()->state(), LoginState::LoadingData);
        EXPECT_EQ(gm()->user.coin, 350) << "the player's data is in";
        EXPECT_EQ(gm()->coin_prices, TitleTuning{}.coin_prices);
        EXPECT_FALSE(Happened("home"));
        EXPECT_FALSE(Happened("balances 350 12"));
        EXPECT_FALSE(Shown(lm()->topPanel));
        EXPECT_FALSE(Shown(lm()->selectHeroFirstTimePanel));
        EXPECT_EQ(CallsOf(BackendOp::GetServerTime), timeChecks) << "no daily reward before the hand-over";

        fake->Release(BackendOp::GetTitleData);
        Settle();
        ASSERT_EQ(lm()->state(), LoginState::Done);
        EXPECT_EQ(gm()->coin_prices, (std::vector<std::string>{"100", "not", "300"}));
        EXPECT_EQ(Happened("home"), c.home);
        EXPECT_EQ(Shown(lm()->selectHeroFirstTimePanel), !c.home);
        // The featured hero is refreshed before the screens are handed over.
        auto hot = std::find(events.begin(), events.end(), "hot hero");
        auto balances = std::find(events.begin(), events.end(), "balances 350 12");
        EXPECT_LT(hot, balances);
    }
}

// Wherever the title data fails, the player lands on the no-internet panel and its retry
// runs the whole flow again; only the name form is not interrupted (the title data is
// asked for again once the name is set).
TEST_F(Login, AFailedTitleDataLeavesARetryWhereverItFails) {
    struct Case {
        const char* name;
        std::optional<std::string> displayName; // none: the form opens
        bool late;                              // the failure arrives once the flow waits for it
    };
    const Case cases[] = {
        {"before the player's data", "Rider42", false},
        {"after the player's data", "Rider43", true},
        {"while the name form is open", std::nullopt, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        customId = "title-fails-" + std::to_string(n++);
        Seed(customId, c.displayName, PlayerData("1"));
        int titleReads = CallsOf(BackendOp::GetTitleData);
        fake->FailNext(BackendOp::GetTitleData, "Service unavailable");
        if (c.late) {
            fake->Hold(BackendOp::GetTitleData);
        }
        Visit();
        Settle();
        if (c.late) {
            EXPECT_EQ(lm()->state(), c.displayName ? LoginState::LoadingData : LoginState::NameEntry);
            fake->Release(BackendOp::GetTitleData);
            Settle();
        }
        if (!c.displayName) {
            EXPECT_EQ(lm()->state(), LoginState::NameEntry);
            EXPECT_FALSE(Shown(lm()->noInternetPanel));
            Type("Nova_" + std::to_string(n));
            Confirm();
            Settle();
        } else {
            EXPECT_EQ(lm()->state(), LoginState::Offline);
            EXPECT_TRUE(Shown(lm()->noInternetPanel));
            EXPECT_FALSE(Happened("home"));
            lm()->gameObject().SendMessage("_Retry");
            Settle();
        }
        EXPECT_EQ(lm()->state(), LoginState::Done);
        EXPECT_TRUE(Happened("home"));
        EXPECT_EQ(gm()->matchTime, 90);
        EXPECT_EQ(CallsOf(BackendOp::GetTitleData) - titleReads, 2);
    }
}

TEST_F(Login, BadTitleDataKeepsWhatCameBeforeTheBadKey) {
    struct Case {
        const char* key;
        std::optional<std::string> value; // none: the key is missing
        bool hotHero;
    };
    const Case cases[] = {
        {"hot_hero", std::nullopt, false},
        {"match_time", "ninety", false},
        {"match_per_ads", "", false},
        {"coin_prices", "--", true}, // a list takes any text
    };
    Seed("DEV01", "Rider42", PlayerData("1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        KeyValues data = TitleData();
        if (c.value) {
            data[c.key] = *c.value;
        } else {
            data.erase(c.key);
        }
        fake->SetTitleData(data);
        Visit();
        Settle();
        EXPECT_EQ(lm()->state(), LoginState::Done); // a bad key is logged, and a retry would not mend it
        EXPECT_EQ(Happened("hot hero"), c.hotHero);
        EXPECT_EQ(gm()->showAds, "1"); // the first key is always read
        EXPECT_EQ(gm()->matchTime, c.hotHero ? 90 : TitleTuning{}.matchTime);
    }
    logs.Clear();
    fake->SetTitleData({});
    Visit();
    Settle();
    EXPECT_EQ(logs.Count("No MonsterName"), 1);
    EXPECT_EQ(gm()->showAds, TitleTuning{}.showAds);
    EXPECT_FALSE(Happened("hot hero"));
}

TEST_F(Login, UnreadablePlayerDataStopsBeforeTheHandOver) {
    struct Case {
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"coin", "lots"},
        {"matchs", "99999999999"},
        {"day_last", std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        KeyValues data = PlayerData("1");
        if (c.value) {
            data[c.key] = *c.value;
        } else {
            data.erase(c.key);
        }
        customId = "bad-" + std::to_string(n++);
        Seed(customId, "Rider" + std::to_string(n), data);
        logs.Clear();
        Visit();
        Settle();
        EXPECT_EQ(lm()->state(), LoginState::Stopped);
        EXPECT_FALSE(Happened("home"));
        EXPECT_FALSE(Shown(lm()->selectHeroFirstTimePanel));
        EXPECT_GE(logs.Count(std::string("\"") + c.key + "\"", LogLevel::Warning), 1);
    }
}

TEST_F(Login, AnAccountWithNoDataGetsTheInitialValues) {
    Seed("DEV01", "Rider42", {});
    Visit();
    Settle();
    ASSERT_EQ(lm()->state(), LoginState::Done);
    EXPECT_EQ(logs.Count("No Ancestor"), 1);
    EXPECT_EQ(fake->StoredData(), cloud::InitialPlayerData());
    EXPECT_TRUE(Shown(lm()->selectHeroFirstTimePanel));
}

TEST_F(Login, AnswersAfterTheSignInIsGoneAreDropped) {
    for (LoginState at :
         {LoginState::Probing, LoginState::SigningIn, LoginState::LoadingProfile, LoginState::LoadingData}) {
        SCOPED_TRACE(static_cast<int>(at));
        Seed("DEV01", "Rider42", PlayerData("1"));
        Visit();
        world.Frame(1.0 / 60); // Start: the probe is out
        ASSERT_TRUE(RunUntil(at));
        size_t calls = fake->Calls().size();
        std::string userId = gm()->user.userID;
        world.Destroy(lm()->gameObject());
        Settle();
        EXPECT_EQ(fake->Calls().size(), calls);
        EXPECT_EQ(gm()->user.userID, userId);
        EXPECT_EQ(gm()->user.username, at == LoginState::LoadingData ? "Rider42" : "Player");
        EXPECT_FALSE(Happened("home"));
        EXPECT_EQ(gm()->user.coin, 100); // the player's data never arrived
    }
}

TEST_F(Login, BuildsSignInWithTheDeviceIdentifier) {
    struct Case {
        std::optional<bool> build; // none: the default
        const char* stored;        // "" none
        const char* signsInAs;
    };
    const Case cases[] = {
        {false, "stored-device-id", "DEV01"},
        {true, "stored-device-id", "stored-device-id"},
        {true, "", "7c1f5b0e-made-on-first-run"},
        {std::nullopt, "stored-device-id", "stored-device-id"}, // players' builds by default
        {std::nullopt, "", "7c1f5b0e-made-on-first-run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signsInAs);
        prefs->DeleteAll();
        if (*c.stored != '\0') {
            prefs->SetString("USERID", c.stored);
        }
        isBuild = c.build;
        // Only the account of the expected identifier exists: signing in with any other
        // would open the name form.
        fake = std::make_shared<FakeBackendClient>(world.dispatcher());
        fake->SetTitleData(TitleData());
        fake->SetServerTime(Day(40));
        Seed(c.signsInAs, "Rider42", PlayerData("1"));
        logs.Clear();
        Visit();
        Settle();
        EXPECT_EQ(lm()->state(), LoginState::Done);
        EXPECT_EQ(lm()->diviceID, c.signsInAs);
        if (c.build.value_or(true)) {
            EXPECT_EQ(prefs->GetString("USERID"), c.signsInAs);
        }
        EXPECT_FALSE(LoggedSecret(c.signsInAs));
    }
}

// Without a hook the device's identifier is the engine's UUID, kept beside the
// preference store (here the test's folder, never the user's).
TEST_F(Login, TheDevicesOwnIdentifierIsMadeOnceBesideThePreferences) {
    isBuild = std::nullopt;
    std::string first;
    for (int visit = 0; visit < 2; ++visit) {
        Visit();
        lm()->deviceIdentifier = nullptr;
        if (visit == 1) {
            prefs->DeleteKey("USERID"); // lost preferences: the identifier file remains
        }
        ASSERT_TRUE(RunUntil(LoginState::NameEntry)); // a device the back-end does not know
        if (visit == 0) {
            first = lm()->diviceID;
        }
        EXPECT_EQ(lm()->diviceID.size(), 36u) << lm()->diviceID;
        EXPECT_EQ(lm()->diviceID, first);
        EXPECT_EQ(prefs->GetString("USERID"), first);
        EXPECT_FALSE(LoggedSecret(first));
    }
    EXPECT_TRUE(std::filesystem::exists(dir.File("device_id")));
}

} // namespace
} // namespace cagebreak
