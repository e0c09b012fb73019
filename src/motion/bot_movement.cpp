#include "motion/bot_movement.h"

#include "fighter/character.h"
#include "motion/ai_controller.h"
#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/nav/nav.h"

namespace cagebreak {

void BotMovement::Move_2(AIController& ai) {
    // A robot's guns fire, each on its own animator; the body keeps its height.
    FollowAgent(ai, false, [this] {
        for (auto& h : gunAnimator) {
            if (Animator* a = h.get()) {
                a->SetTrigger("Shoot");
            }
        }
        trigerShoot = true;
        ShotTriggered(shotClipLength);
    });
}

} // namespace cagebreak
