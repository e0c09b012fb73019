#pragma once
// The end-of-match coin reward: after the result panel opens (and an interstitial, when
// one is due), the player's match score becomes a bounded coin reward, counted up on a
// panel and credited when the player takes it; taking it reveals the home button.

#include "platform/core/handle.h"
#include "platform/core/routine.h"
#include "platform/core/singleton.h"
#include "platform/ui/widgets.h"

#include <functional>

namespace cagebreak {

class MessageTable;

class CoinEndGame : public Component, public Singleton<CoinEndGame> {
public:
    Handle<Text> txtCoin;  // laid out showing 0, where the count starts
    float coinRecevie = 0; // this match's reward, in coins
    Handle<GameObject> coinPanel;
    Handle<GameObject> goHomeButton; // shown once the coins are taken

    // Plays an interstitial video ad, freezing game time until it ends. Unset when the
    // results open, the video manager's (VideoAdsManager::InterAdHook) is taken; without
    // one no ad is ever ready and the panel opens 1 s after the results.
    std::function<void()> playInterAd;

    static constexpr int kMinCoin = 10;
    static constexpr double kStepSeconds = 0.1;

    void Awake() override { RegisterInstance(this); }
    void OnDestroy() override { UnregisterInstance(this); }

    // The result panel has opened.
    void CoinEndGameActive();
    // Computes the reward and starts the count (also when an interstitial closes or fails).
    // Once the coins are taken it does nothing: the panel never reopens.
    void ShowCoin();
    // The panel's button: hide it, show the home button, credit the coins. Pays at most
    // once a match, whatever the order of the scheduled ShowCoin, the ads and the button.
    void _GetCoin();

    bool counting() const;
    // Whether this match's coins have been taken (credited, unless in the test arena).
    bool coinsTaken() const { return taken_; }
    static void BindMessages(MessageTable& m);

private:
    Routine CountUp();
    void ComputeReward();
    RoutineId count_ = 0;
    bool rewardComputed_ = false;
    bool taken_ = false;
};

// The reward for a match score: raised to 10 when below it, else cut to `maxCoin`.
float CoinReward(float playerScore, int maxCoin);

} // namespace cagebreak
