// The economy operations of GameManagerAll: change the profile in memory, send the changed
// keys, move the screens on when the back-end answers.

#include "platform/core/log.h"
#include "platform/core/numbers.h"
#include "profile/game_manager_all.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace cagebreak {

namespace {

constexpr const char* kWriteFailedLine = "Profile write failed";
constexpr int kRewardDiamonds = 3;

// Stored and title texts are quoted in errors; a long one is cut, the log is no dump.
std::string Quote(const std::string& text) {
    constexpr size_t kMax = 24;
    return "\"" + (text.size() > kMax ? text.substr(0, kMax) + "..." : text) + "\"";
}

bool InRange(int index, size_t size) {
    return index >= 0 && static_cast<size_t>(index) < size;
}

// A hero id that names an entry of the hero list; logged otherwise.
bool CheckHero(const User& user, int heroID, const char* op) {
    if (InRange(heroID, user.hero_list.size())) {
        return true;
    }
    log::Error(std::string(op) + ": hero " + FormatInt(heroID) + " is not in the hero list (" +
               FormatInt(static_cast<int64_t>(user.hero_list.size())) + " heroes); nothing changed");
    return false;
}

// A price list entry as a whole number of at least 0; logged otherwise ("not", empty,
// no entry).
std::optional<int> ReadPrice(const std::vector<std::string>& list, int index, const char* listName, const char* op) {
    if (!InRange(index, list.size())) {
        log::Error(std::string(op) + ": " + listName + " has no entry " + FormatInt(index) + " (" +
                   FormatInt(static_cast<int64_t>(list.size())) + " entries); nothing changed");
        return std::nullopt;
    }
    const std::string& text = list[static_cast<size_t>(index)];
    auto price = ParseInt(text);
    if (!price || *price < 0) {
        log::Error(std::string(op) + ": " + listName + "[" + FormatInt(index) + "] is " + Quote(text) +
                   ", not a price; nothing changed");
        return std::nullopt;
    }
    return price;
}

// `balance` + `delta` when it stays an int; logged otherwise (stored balances are not
// trusted to be small).
std::optional<int> Sum(int balance, int64_t delta, const char* what, const char* op) {
    int64_t sum = int64_t{balance} + delta;
    if (sum < std::numeric_limits<int>::min() || sum > std::numeric_limits<int>::max()) {
        log::Error(std::string(op) + ": the " + what + " balance " + FormatInt(balance) + " cannot take " +
                   FormatInt(delta) + "; nothing changed");
        return std::nullopt;
    }
    return static_cast<int>(sum);
}

// An unset hook does nothing.
void Run(const std::function<void()>& hook) {
    if (hook) {
        hook();
    }
}

} // namespace

void GameManagerAll::WriteProfile(KeyValues changes, std::function<void()> done, std::function<void()> failed) {
    Handle<GameManagerAll> self(this);
    auto client = backendClient.lock();
    if (!client) {
        if (!backendMissingLogged_) {
            backendMissingLogged_ = true;
            log::Warning("profile: no back-end client; changes stay in memory only");
        }
        // As after a failed write, and like an answer, later rather than inside the caller.
        if (failed) {
            Later(std::move(failed));
        }
        return;
    }
    client->UpdatePlayerData(
        changes, backend::OwnerToken::From([self] { return self.get() != nullptr; }),
        [done = std::move(done)] {
            if (done) {
                done();
            }
        },
        [failed = std::move(failed)](const backend::BackendError& e) {
            if (failed) {
                failed();
            }
            log::Error(kWriteFailedLine);
            log::Error(e.report);
        });
}

void GameManagerAll::Later(std::function<void()> fn) {
    world().dispatcher().Post([self = Handle<GameManagerAll>(this), fn = std::move(fn)] {
        if (self.get() != nullptr) {
            fn();
        }
    });
}

void GameManagerAll::ShowCompletePanel(const std::string& title, CompletePanelLook look) const {
    if (hooks.onShowCompletePanel) {
        hooks.onShowCompletePanel(title, look);
    }
}

bool GameManagerAll::BuyHero(int heroID, bool withDiamonds, const char* op) {
    if (!CheckHero(user, heroID, op)) {
        return false;
    }
    if (int level = HeroLevel(user, heroID); level > 0) {
        log::Warning(std::string(op) + ": hero " + FormatInt(heroID) + " is already owned (level " + FormatInt(level) +
                     "); nothing changed");
        return false;
    }
    auto price = withDiamonds ? ReadPrice(diamond_prices, heroID, "diamond_prices", op)
                              : ReadPrice(coin_prices, heroID, "coin_prices", op);
    if (!price) {
        return false;
    }
    // Bought means level 1, whatever unreadable text the entry held before.
    return PayForHero(heroID, withDiamonds, *price, "1", op);
}

bool GameManagerAll::UpLevel(int heroID, bool withDiamonds, const char* op) {
    if (!CheckHero(user, heroID, op)) {
        return false;
    }
    const std::string& text = user.hero_list[static_cast<size_t>(heroID)];
    auto level = ParseInt(text);
    if (!level || *level < 0) {
        log::Error(std::string(op) + ": hero " + FormatInt(heroID) + " has the level " + Quote(text) +
                   ", not a whole number; nothing changed");
        return false;
    }
    if (*level < 1 || *level >= kMaxHeroLevel) {
        log::Error(std::string(op) + ": hero " + FormatInt(heroID) + " is at level " + FormatInt(*level) +
                   " and cannot be levelled up; nothing changed");
        return false;
    }
    // One list for all heroes, indexed by the current level.
    auto price = withDiamonds ? ReadPrice(uplevel_diamond_prices, *level - 1, "uplevel_diamond_prices", op)
                              : ReadPrice(uplevel_coin_prices, *level - 1, "uplevel_coin_prices", op);
    if (!price) {
        return false;
    }
    return PayForHero(heroID, withDiamonds, *price, FormatInt(*level + 1), op);
}

// Takes the price, sets the hero's level and writes the balance and the hero list; the
// shop moves on when the write is stored. A write that fails for good is taken back, so
// memory again matches what the back-end holds.
bool GameManagerAll::PayForHero(int heroID, bool withDiamonds, int price, std::string level, const char* op) {
    const char* currency = withDiamonds ? "diamond" : "coin";
    int& balance = withDiamonds ? user.diamond : user.coin;
    if (price > balance) {
        log::Warning(std::string(op) + ": the price " + FormatInt(price) + " is above the " + currency + " balance " +
                     FormatInt(balance) + "; nothing changed");
        return false;
    }
    if (backendClient.expired()) {
        // A purchase kept only in memory would be lost at the next sign-in, and any later
        // write of the balance would store half of it.
        log::Warning(std::string(op) + ": no back-end to store the purchase; nothing changed");
        return false;
    }
    balance -= price; // price <= balance and price >= 0: no overflow
    std::string previous = std::exchange(user.hero_list[static_cast<size_t>(heroID)], std::move(level));
    WriteProfile(
        {{withDiamonds ? cloud::kDiamond : cloud::kCoin, FormatInt(balance)},
         {cloud::kHeroes, cloud::JoinList(user.hero_list)}},
        [this, withDiamonds] {
            Run(hooks.onBuyComplete);
            Run(withDiamonds ? hooks.onSubDiamond : hooks.onSubCoin);
        },
        [this, heroID, withDiamonds, price, previous = std::move(previous), op] {
            int& b = withDiamonds ? user.diamond : user.coin;
            if (auto back = Sum(b, price, withDiamonds ? "diamond" : "coin", op)) {
                b = *back;
            }
            if (InRange(heroID, user.hero_list.size())) {
                user.hero_list[static_cast<size_t>(heroID)] = previous;
            }
            log::Warning(std::string(op) + ": the purchase was not stored and is taken back");
            Run(hooks.onPurchaseFailed);
        });
    return true;
}

bool GameManagerAll::BuyHeroWithCoin(int heroID) {
    return BuyHero(heroID, false, "BuyHeroWithCoin");
}

bool GameManagerAll::BuyHeroWithDiamond(int heroID) {
    return BuyHero(heroID, true, "BuyHeroWithDiamond");
}

bool GameManagerAll::UpLevelWithCoin(int heroID) {
    return UpLevel(heroID, false, "UpLevelWithCoin");
}

bool GameManagerAll::UpLevelWithDiamond(int heroID) {
    return UpLevel(heroID, true, "UpLevelWithDiamond");
}

void GameManagerAll::SetCharacterLastUse(int id) {
    if (!CheckHero(user, id, "SetCharacterLastUse")) {
        return;
    }
    user.character_use = id;
    WriteProfile({{cloud::kCharacterUse, FormatInt(id)}}, [this] { Run(hooks.onShowHero); });
}

void GameManagerAll::SelectHeroFirstTime(int heroID) {
    if (!CheckHero(user, heroID, "SelectHeroFirstTime")) {
        return;
    }
    user.hero_list[static_cast<size_t>(heroID)] = "1";
    WriteProfile({{cloud::kHeroes, cloud::JoinList(user.hero_list)}}, [this, heroID] { SetCharacterLastUse(heroID); });
}

void GameManagerAll::SelectHeroFirstTime(int heroID, int welcomeCoins, std::string welcomeTitle,
                                         std::function<void()> chainEnded) {
    constexpr const char* op = "SelectHeroFirstTime";
    auto end = [chainEnded = std::move(chainEnded)] { Run(chainEnded); };
    if (!CheckHero(user, heroID, op)) {
        Later(end);
        return;
    }
    if (welcomeCoins < 0) {
        log::Error(std::string(op) + ": the welcome gift is " + FormatInt(welcomeCoins) + " coins; nothing changed");
        Later(end);
        return;
    }
    auto coin = Sum(user.coin, welcomeCoins, "coin", op);
    if (!coin) {
        Later(end);
        return;
    }
    // All of it at once in memory, so the screens show the hero and the gift now.
    std::string previousLevel = std::exchange(user.hero_list[static_cast<size_t>(heroID)], "1");
    const int previousUse = std::exchange(user.character_use, heroID);
    user.coin = *coin;
    // The hero and its gift travel together: stored both or neither.
    WriteProfile(
        {{cloud::kHeroes, cloud::JoinList(user.hero_list)}, {cloud::kCoin, FormatInt(user.coin)}},
        [this, heroID, title = std::move(welcomeTitle), end] {
            ShowCompletePanel(title, CompletePanelLook::Coin);
            WriteProfile(
                {{cloud::kCharacterUse, FormatInt(heroID)}},
                [this, end] {
                    Run(hooks.onShowHero);
                    end();
                },
                end);
        },
        [this, heroID, welcomeCoins, previousLevel = std::move(previousLevel), previousUse, end, op] {
            // Kept in memory, the gift would reach the back-end with the next "coin" write
            // while the hero did not, and the next visit would pay it again.
            if (InRange(heroID, user.hero_list.size())) {
                user.hero_list[static_cast<size_t>(heroID)] = previousLevel;
            }
            if (auto back = Sum(user.coin, -int64_t{welcomeCoins}, "coin", op)) {
                user.coin = *back;
            }
            user.character_use = previousUse;
            log::Warning(std::string(op) + ": the choice was not stored and is taken back");
            end();
        });
}

void GameManagerAll::AddCoin(int coinNumber, std::string _title) {
    auto sum = Sum(user.coin, coinNumber, "coin", "AddCoin");
    if (!sum) {
        return;
    }
    user.coin = *sum;
    WriteProfile({{cloud::kCoin, FormatInt(user.coin)}},
                 [this, title = std::move(_title)] { ShowCompletePanel(title, CompletePanelLook::Coin); });
}

void GameManagerAll::AddDiamondWithTitle(int diamondNumber, std::function<std::string()> title, const char* op,
                                         KeyValues alsoWritten) {
    auto sum = Sum(user.diamond, diamondNumber, "diamond", op);
    if (!sum) {
        return;
    }
    user.diamond = *sum;
    alsoWritten[cloud::kDiamond] = FormatInt(user.diamond);
    WriteProfile(std::move(alsoWritten),
                 [this, title = std::move(title)] { ShowCompletePanel(title(), CompletePanelLook::Diamond); });
}

void GameManagerAll::AddDiamond(int diamondNumber) {
    std::string title = diamondNumber == 1 ? "Receive 1 diamond" : "Receive " + FormatInt(diamondNumber) + " diamonds";
    AddDiamondWithTitle(
        diamondNumber, [title] { return title; }, "AddDiamond");
}

void GameManagerAll::AddDiamondReward() {
    AddDiamondWithTitle(
        kRewardDiamonds, [] { return "Receive " + FormatInt(kRewardDiamonds) + " diamonds"; }, "AddDiamondReward");
}

void GameManagerAll::AddDiamonDaily() {
    if (diamondDaily < 0) {
        log::Error("AddDiamonDaily: the daily reward is " + FormatInt(diamondDaily) + " diamonds; nothing changed");
        return;
    }
    // The title reads the tuning value when the answer arrives.
    AddDiamondWithTitle(
        diamondDaily, [this] { return "Daily reward " + FormatInt(diamondDaily) + " diamonds"; }, "AddDiamonDaily");
}

void GameManagerAll::AddDiamonDaily(int day) {
    if (diamondDaily < 0) {
        log::Error("AddDiamonDaily: the daily reward is " + FormatInt(diamondDaily) + " diamonds; nothing changed");
        return;
    }
    if (day < 1 || day > 366) {
        log::Error("AddDiamonDaily: day " + FormatInt(day) + " is no day of the year; nothing changed");
        return;
    }
    if (!Sum(user.diamond, diamondDaily, "diamond", "AddDiamonDaily")) {
        return; // not paid, so not marked as paid either
    }
    user.day_last = day;
    AddDiamondWithTitle(diamondDaily, [this] { return "Daily reward " + FormatInt(diamondDaily) + " diamonds"; },
                        "AddDiamonDaily", {{cloud::kDayLast, FormatInt(day)}});
}

void GameManagerAll::RemoveAds() {
    user.remove_ads = "1";
    WriteProfile({{cloud::kRemoveAds, user.remove_ads}},
                 [this] { ShowCompletePanel("Remove ads complete", CompletePanelLook::AdsRemoved); });
}

void GameManagerAll::AddCoinForMatch(int coinNumber) {
    auto sum = Sum(user.coin, coinNumber, "coin", "AddCoinForMatch");
    if (!sum) {
        return;
    }
    user.coin = *sum;
    if (testArena) {
        return; // the test arena has no signed-in player to write to
    }
    WriteProfile({{cloud::kCoin, FormatInt(user.coin)}}, {});
}

void GameManagerAll::AddMatch() {
    auto sum = Sum(user.matchs, 1, "match", "AddMatch");
    if (!sum) {
        return;
    }
    user.matchs = *sum;
    WriteProfile(
        {{cloud::kMatchs, FormatInt(user.matchs)}}, [this] { world().LoadScene(kArenaScene); },
        [this] {
            // The wait has ended and is waiting for this answer: cancel it as its
            // button would, so the player is back on the home screen.
            --user.matchs;
            Run(hooks.onCancelBattle);
        });
}

std::optional<int> GameManagerAll::AdCyclePosition() const {
    if (matchsPerAds < 1) {
        log::Error("ads: the ad cycle is " + FormatInt(matchsPerAds) + " matches; no ad is shown");
        return std::nullopt;
    }
    if (user.matchs < 0) {
        log::Error("ads: the match count is " + FormatInt(user.matchs) + "; no ad is shown");
        return std::nullopt;
    }
    return user.matchs % matchsPerAds;
}

bool GameManagerAll::IsShowAds() const {
    if (user.remove_ads != "0" || (showAds != "1" && showAds != "2")) {
        return false;
    }
    auto r = AdCyclePosition();
    return r && *r == 0;
}

bool GameManagerAll::IsShowAdsMatching() const {
    if (user.remove_ads != "0" || (showAds != "1" && showAds != "3")) {
        return false;
    }
    auto r = AdCyclePosition();
    if (!r) {
        return false;
    }
    return showAds == "1" ? *r == 1 : *r == matchsPerAds - 1;
}

} // namespace cagebreak
