#pragma once
// The game-wide object: the player profile, the tuning values and the bot names. It is
// created with the home scene, kept across the arena load, and the newest instance wins.
// It also carries the economy operations: every change to coins, diamonds, heroes, the
// hero in use, the ad setting and the match count goes through one of them.

#include "platform/backend/backend_client.h"
#include "platform/core/singleton.h"
#include "profile/cloud_data.h"
#include "profile/user.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cagebreak {

// The look of the home screen's completion panel; when the player confirms it, the coin
// (Coin) or diamond (Diamond) counter counts up to the new balance.
enum class CompletePanelLook { Coin = 0, Diamond = 1, AdsRemoved = 2 };

// What the screens do once a profile write has been accepted (and, for onCancelBattle,
// when the match count could not be stored). Set by the shop and the home screen; an
// unset hook does nothing. The game-wide object outlives those screens (it is kept across
// the arena load), so a hook should reach its screen through a Handle, not a pointer.
struct EconomyHooks {
    std::function<void()> onBuyComplete; // the shop: confirmation closed, confetti, busy overlay off
    std::function<void()> onSubCoin;     // the home screen's coin counter counts down to the balance
    std::function<void()> onSubDiamond;  // the same for diamonds
    std::function<void(const std::string& title, CompletePanelLook look)> onShowCompletePanel;
    std::function<void()> onShowHero;     // the home screen's hero preview for user.character_use
    std::function<void()> onCancelBattle; // the matching wait's cancel: back to the home screen
    // The shop: a buy or level-up whose write failed for good was taken back in memory.
    std::function<void()> onPurchaseFailed;
};

class GameManagerAll : public Component, public TitleTuning, public Singleton<GameManagerAll> {
public:
    // The arena scene's index, loaded once a started match is counted.
    static constexpr int kArenaScene = 1;
    // The level at which a hero can rise no further.
    static constexpr int kMaxHeroLevel = 3;

    User user;
    // Test-arena mode: the arena runs without sign-in (hero `testHero` at `testLevel`, no
    // cloud writes). Scene settings, read when the object wakes; set them before activation.
    bool testArena = false;
    int testHero = 5;
    int testLevel = 2;
    std::vector<std::string> names;

    // Where profile writes go. Not owned: the app's back-end service owns the client and
    // ends it before the world, so an expired pointer simply reads as no back-end.
    std::weak_ptr<backend::BackendClient> backendClient;
    EconomyHooks hooks;

    void Awake() override;
    void OnDestroy() override;

    // Takes a random name out of `names` (each given once); when the list has run out,
    // "Bot" followed by `slot`.
    std::string TakeBotName(int slot);

    // --- Economy operations ------------------------------------------------------------
    // Each changes `user` at once, then sends only the changed keys as one profile write.
    // The four purchases return whether a write was sent: they refuse (logged, nothing
    // changed or sent) an owned hero, a level outside 1-2, a price above the balance, or a
    // missing back-end. A purchase whose write fails for good (after the client's retries)
    // is taken back in memory: the price given back, the hero's previous level text
    // restored, then onPurchaseFailed. So a later single-key write (a reward's "coin")
    // never stores half of it.
    // On success the hooks named below run; a failed write is logged and the in-memory
    // change stays (AddMatch alone takes its change back). The callers check balances.
    // A hero id, level or price that the lists cannot answer is logged and changes
    // nothing. Without a back-end the change stays in memory, as after a failed write.
    // Answers that arrive after this object is destroyed are dropped.

    // coin -= coin_prices[heroID], the hero at level 1; "coin", "heroes"; onBuyComplete, onSubCoin.
    bool BuyHeroWithCoin(int heroID);
    // diamond -= diamond_prices[heroID], the hero at level 1; "diamond", "heroes";
    // onBuyComplete, onSubDiamond.
    bool BuyHeroWithDiamond(int heroID);
    // coin -= uplevel_coin_prices[level - 1], level + 1; "coin", "heroes"; onBuyComplete, onSubCoin.
    bool UpLevelWithCoin(int heroID);
    // diamond -= uplevel_diamond_prices[level - 1], level + 1; "diamond", "heroes";
    // onBuyComplete, onSubDiamond.
    bool UpLevelWithDiamond(int heroID);
    // character_use = id; "character_use"; onShowHero.
    void SetCharacterLastUse(int id);
    // The hero at level 1; "heroes"; then SetCharacterLastUse(heroID).
    void SelectHeroFirstTime(int heroID);
    // The first hero choice with its welcome gift: the hero at level 1, the hero in use and
    // coin += welcomeCoins at once in memory; "heroes" and "coin" in one write (so the gift
    // is never stored without the hero, nor paid twice), then "character_use". On the
    // first write's success onShowCompletePanel(welcomeTitle, Coin), then the second write;
    // on its success onShowHero. `chainEnded` runs once when the chain ends, stored or not:
    // after the second write's answer, or after the first write failed. A first write that
    // fails for good (or no back-end) takes the whole choice back in memory, so no later
    // "coin" write can store the gift without the hero; HeroLevel(user, heroID) then reads 0
    // and the player can choose again. A refused call (bad hero id, negative or unstorable
    // gift) changes nothing, is logged, and still ends the chain (on the next frame).
    void SelectHeroFirstTime(int heroID, int welcomeCoins, std::string welcomeTitle, std::function<void()> chainEnded);
    // coin += coinNumber; "coin"; onShowCompletePanel(_title, Coin).
    void AddCoin(int coinNumber, std::string _title);
    // diamond += diamondNumber; "diamond"; onShowCompletePanel("Receive N diamonds", Diamond).
    void AddDiamond(int diamondNumber);
    // diamond += 3; "diamond"; onShowCompletePanel("Receive 3 diamonds", Diamond).
    void AddDiamondReward();
    // diamond += diamondDaily; "diamond"; onShowCompletePanel("Daily reward N diamonds",
    // Diamond), N read when the answer arrives.
    void AddDiamonDaily();
    // The daily reward of day `day` (1-366) with its marker: diamond += diamondDaily and
    // day_last = day, "diamond" and "day_last" in one write, so the reward is never stored
    // without the day it was paid for (nor the day without the reward); then as above.
    void AddDiamonDaily(int day);
    // remove_ads = "1"; "remove_ads"; onShowCompletePanel("Remove ads complete", AdsRemoved).
    void RemoveAds();
    // coin += coinNumber (already bounded by the caller); "coin", nothing sent in test-arena
    // mode; no success step.
    void AddCoinForMatch(int coinNumber);
    // matchs += 1; "matchs"; loads the arena scene. On failure the count is taken back and
    // onCancelBattle runs before the log lines.
    void AddMatch();

    // Whether an interstitial is due at the end of a match / during the matching wait, from
    // showAds, matchsPerAds and user.matchs. False unless user.remove_ads is "0".
    bool IsShowAds() const;
    bool IsShowAdsMatching() const;

private:
    // Sends `changes`; `done` runs on success, `failed` (if any) on failure or without a
    // back-end, before the failure is logged. Both are dropped once this object is gone.
    void WriteProfile(KeyValues changes, std::function<void()> done, std::function<void()> failed = {});
    bool BuyHero(int heroID, bool withDiamonds, const char* op);
    bool UpLevel(int heroID, bool withDiamonds, const char* op);
    bool PayForHero(int heroID, bool withDiamonds, int price, std::string level, const char* op);
    void AddDiamondWithTitle(int diamondNumber, std::function<std::string()> title, const char* op,
                             KeyValues alsoWritten = {});
    // Runs `fn` on the next frame unless this object is gone by then.
    void Later(std::function<void()> fn);
    void ShowCompletePanel(const std::string& title, CompletePanelLook look) const;
    // user.matchs modulo matchsPerAds, or none (logged) when either cannot take part.
    std::optional<int> AdCyclePosition() const;

    bool backendMissingLogged_ = false;
};

} // namespace cagebreak
