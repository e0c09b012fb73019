#include "motion/bot_movement.h"

#include "match/character.h"
#include "motion/ai_controller.h"
#include "platform/anim/animator.h"
#include "platform/core/game_object.h"
#include "platform/core/world.h"
#include "platform/nav/nav.h"

namespace cagebreak {

void BotMovement::Move_2(AIController& ai) {
    if (IsDown()) {
        SetVNow(0);
        return;
    }
    NavAgent* agent = ai.agent.get();
    Vec3 v = agent != nullptr ? Normalize(agent->velocity()) : Vec3(0);
    transform().SetPosition(ai.transform().position());
    if (StillRolling()) {
        return;
    }
    CheckShotTimeout();
    if (shoting) {
        DampV(0);
        RunningLook(Normalize(target - transform().position()));
        if (agent != nullptr) {
            agent->SetSpeed(0);
        }
        if (AngleToTarget() < 2.0f && !trigerShoot) {
            for (auto& h : gunAnimator) {
                if (Animator* a = h.get()) {
                    a->SetTrigger("Shoot");
                }
            }
            trigerShoot = true;
            ShotTriggered(shotClipLength);
        }
    } else {
        RunningLook(v);
        Vec3 moveVector = AngleAxis(m_CamParentY - YawOf(transform()), vec::Up) * v;
        if (agent != nullptr) {
            agent->SetSpeed(ai.defaultSpeedAI);
        }
        DampV(Magnitude(moveVector) > 0.00001f ? 1.0f : 0.0f);
    }
    UpdateRigidMode(Magnitude(v), false);
}

} // namespace cagebreak
