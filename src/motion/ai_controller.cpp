#include "motion/ai_controller.h"

#include "combat/character_controller.h"
#include "combat/health_controller.h"
#include "match/character.h"
#include "match/character_stat.h"
#include "platform/core/game_object.h"
#include "platform/core/numbers.h"
#include "platform/core/world.h"
#include "platform/nav/nav.h"
#include "profile/game_manager_all.h"

namespace cagebreak {

void AIController::Start() {
    if (!agent) {
        agent = Handle<NavAgent>(GetComponent<NavAgent>());
    }
    path = Handle<GameObject>(world().FindWithTag("PatrolPath"));
    Character* c = character.get();
    if (c == nullptr) {
        return;
    }
    if (HealthController* h = c->healthController.get()) {
        h->aIController = Handle<AIController>(this);
    }
    if (!isRobot) {
        Random& r = world().random();
        int level = r.RangeInclusive(1, 3).value_or(1);
        if (level == 3) {
            level -= r.RangeInclusive(0, 2).value_or(0);
        }
        int slot = c->info->team * 4 + c->info->mem;
        GameManagerAll* gm = GameManagerAll::Instance();
        std::string name = gm != nullptr ? gm->TakeBotName(slot) : "Bot" + FormatInt(slot);
        c->SetInfor(name, FormatInt(level));
        if (NavAgent* a = agent.get()) {
            if (CharacterStat* stat = c->characterStat.get()) {
                a->SetSpeed(stat->speed);
            }
        }
    }
    if (NavAgent* a = agent.get()) {
        defaultSpeedAI = a->speed();
    }
    Walk();
}

void AIController::Walk() {
    Character* c = character.get();
    if (c == nullptr || c->death || recusing) {
        return;
    }
    GameObject* p = path.get();
    if (p == nullptr || p->childCount() == 0) {
        return;
    }
    Random& r = world().random();
    int index = r.RangeExclusive(0, static_cast<int>(p->childCount())).value_or(0);
    Vec3 dest = p->child(static_cast<size_t>(index))->transform().position();
    dest.x += r.Range(-5.0f, 5.0f);
    dest.z += r.Range(-5.0f, 5.0f);
    target = dest;
    if (NavAgent* a = agent.get()) {
        a->SetDestination(dest);
        a->SetSpeed(defaultSpeedAI);
    }
    if (HealthController* h = c->healthController.get()) {
        if (h->currentHealth < 50) {
            h->UsingHealthItem();
        }
    }
}

void AIController::SetBotStat(int botStatValue, int maulieuValue) {
    if (isRobot) {
        return;
    }
    botStat = botStatValue;
    maulieu = maulieuValue;
}

void AIController::Death() {
    if (NavAgent* a = agent.get()) {
        a->SetSpeed(0);
    }
}

void AIController::Relive() {
    if (NavAgent* a = agent.get()) {
        a->SetSpeed(defaultSpeedAI);
    }
}

void AIController::Recuse(Vec3 pos) {
    Character* c = character.get();
    if (c == nullptr) {
        return;
    }
    CharacterController* cc = c->characterController.get();
    bool hasTarget = cc != nullptr && cc->enemy.valid();
    if (c->death && hasTarget) {
        return;
    }
    recusing = true;
    target = pos;
    if (NavAgent* a = agent.get()) {
        a->SetDestination(pos);
        // A downed bot keeps still until revived, so its caged body does not jump.
        if (!c->death) {
            a->SetSpeed(defaultSpeedAI);
        }
    }
}

} // namespace cagebreak
