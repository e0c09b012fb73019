#include "match/coin_end_game.h"

#include "home/video_ads_manager.h"
#include "hud/gui_controller.h"
#include "match/arena_manager.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/core/numbers.h"
#include "profile/game_manager_all.h"

namespace cagebreak {

float CoinReward(float playerScore, int maxCoin) {
    if (playerScore < static_cast<float>(CoinEndGame::kMinCoin)) {
        return static_cast<float>(CoinEndGame::kMinCoin);
    }
    if (playerScore > static_cast<float>(maxCoin)) {
        return static_cast<float>(maxCoin);
    }
    return playerScore;
}

void CoinEndGame::BindMessages(MessageTable& m) {
    m.Bind<CoinEndGame>("_GetCoin", &CoinEndGame::_GetCoin);
}

void CoinEndGame::CoinEndGameActive() {
    // The video manager is kept across the load and the arena built after it: the panel
    // takes the manager's interstitial when it first needs one.
    if (!playInterAd && VideoAdsManager::Instance() != nullptr) {
        playInterAd = VideoAdsManager::InterAdHook();
    }
    GameManagerAll* gm = GameManagerAll::Instance();
    if (gm != nullptr && gm->IsShowAds() && playInterAd) {
        playInterAd();
    }
    // Game time: after an ad (which freezes it), a second after the ad ends.
    Invoke(&CoinEndGame::ShowCoin, 1.0);
}

void CoinEndGame::ComputeReward() {
    ArenaManager* am = ArenaManager::Instance();
    GameManagerAll* gm = GameManagerAll::Instance();
    int maxCoin = gm != nullptr ? gm->maxCoinPerMatch : TitleTuning{}.maxCoinPerMatch;
    coinRecevie = CoinReward(am != nullptr ? am->PlayerScore() : 0.0f, maxCoin);
    rewardComputed_ = true;
}

void CoinEndGame::ShowCoin() {
    // The scheduled call and an interstitial's end can both come after the button: the
    // panel must not open again, or its button would pay a second time.
    if (taken_) {
        return;
    }
    ComputeReward();
    GUIController::Show(coinPanel, true);
    // Shown again (an ad closing after the scheduled call): one count, from where it is.
    if (IsRoutineRunning(count_)) {
        StopRoutine(count_);
    }
    count_ = StartRoutine(CountUp());
}

bool CoinEndGame::counting() const {
    return IsRoutineRunning(count_);
}

Routine CoinEndGame::CountUp() {
    int start = ParseInt(GUIController::GetText(txtCoin)).value_or(0);
    int newCoin = TruncToInt(coinRecevie);
    // A tenth of the way per step; at least one coin, so a count resumed close to the
    // reward still ends.
    int step = std::max((newCoin - start) / 10, 1);
    int shown = start;
    log::Debug("coin panel: counting up");
    while (shown < newCoin) {
        shown += step;
        GUIController::SetText(txtCoin, FormatInt(shown));
        co_await WaitSeconds{kStepSeconds};
    }
    GUIController::SetText(txtCoin, FormatInt(newCoin));
}

void CoinEndGame::_GetCoin() {
    if (taken_) {
        return; // a second tap, or a message sent again: paid once
    }
    taken_ = true;
    if (!rewardComputed_) {
        ComputeReward(); // the button came first: pay what the panel would have shown
    }
    if (IsRoutineRunning(count_)) {
        StopRoutine(count_);
    }
    GUIController::Show(coinPanel, false);
    GUIController::Show(goHomeButton, true);
    GameManagerAll* gm = GameManagerAll::Instance();
    if (gm != nullptr && !gm->testArena) {
        gm->AddCoinForMatch(TruncToInt(coinRecevie));
    }
}

} // namespace cagebreak
