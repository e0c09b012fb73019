/*
 * Runs a loading bar from one routine and hands over to the arena when it is done. Start gives the
 * bar a random head start and Filling advances it frame by frame; if the bar goes away meanwhile,
 * the routine ends with nothing started.
 */
#include "match/load_bar_controller.h"

#include "hud/gui_controller.h"
#include "match/arena_manager.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/ui/widgets.h"
#include "profile/game_manager_all.h"

namespace cagebreak {

void LoadBarController::Start() {
    if (Image* f = fill.get()) {
        f->SetFillAmount(world().random().Range(0.0f, 0.3f));
    }
    StartRoutine(Filling());
}

Routine LoadBarController::Filling() {
    for (;;) {
        Image* f = fill.get();
        if (f == nullptr) {
            co_return;
        }
        // A fresh divisor each frame moves the rate between 1 and 1/4 of the bar per second; at a
        // steady 2, a bar starting at 0.18 passes 0.98 after about 1.6 s.
        int k = world().random().InclusiveRange<1, 4>();
        f->SetFillAmount(f->fillAmount() + world().time().dt() / static_cast<float>(k));
        if (f->fillAmount() > 0.98f) {
            break;
        }
        co_await NextFrame{};
    }
    if (world().activeSceneIndex() != 1) {
        co_return;
    }
    if (Image* f = fill.get()) {
        if (GameObject* overlay = f->gameObject().parent()) {
            overlay->SetActive(false);
        }
    }
    ArenaManager* arena = ArenaManager::Instance();
    GameManagerAll* gm = GameManagerAll::Instance();
    if (arena == nullptr) {
        co_return;
    }
    // The match being started is already counted, so 1 means the player's first match.
    if (gm != nullptr && gm->user.matchs < 2) {
        if (GUIController* hud = arena->gUIController.get()) {
            GUIController::Show(hud->tutorialPanel, true);
        }
        // StartGame is not called on this path, so the match stays unstarted while the tutorial is
        // up.
        world().SetTimeScale(0);
    } else {
        arena->StartGame();
    }
}

} // namespace cagebreak
