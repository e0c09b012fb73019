/*
 * Steers a bot: each frame the fighter's movement follows the agent, both healths are weighed to
 * shoot, roll or do nothing, and a new patrol point is picked on arrival. Walk, Recuse and the
 * health-item trigger write the agent's destination, and Arrived reads the agent back so that
 * Update can react. An errand sets recusing, which makes Walk return early, so it has to be ended
 * before patrol resumes. Start records the speed that the later calls give back to the agent.
 */
#include "motion/ai_controller.h"

#include "combat/character_controller.h"
#include "combat/health_controller.h"
#include "combat/items.h"
#include "fighter/character.h"
#include "fighter/character_stat.h"
#include "fighter/match_events.h"
#include "motion/character_movement.h"
#include "platform/core/game_object.h"
#include "platform/core/numbers.h"
#include "platform/core/world.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"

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
    if (!isRobot && keepIdentity) {
        if (NavAgent* a = agent.get()) {
            if (CharacterStat* stat = c->characterStat.get()) {
                a->SetSpeed(stat->speed);
            }
        }
    } else if (!isRobot) {
        Random& r = world().random();
        int level = r.InclusiveRange<1, 3>();
        // A 3 is lowered by 0 to 2, so levels 1 and 2 each come up 4 times in 9 and level 3 once
        // in 9.
        if (level == 3) {
            level -= r.InclusiveRange<0, 2>();
        }
        int slot = c->info->team * 4 + c->info->mem;
        std::string name = MatchEvents::Of(world()).BotName(slot);
        c->SetInfor(name, FormatInt(level));
        if (NavAgent* a = agent.get()) {
            if (CharacterStat* stat = c->characterStat.get()) {
                a->SetSpeed(stat->speed);
            }
        }
    }
    // Read after the stat's speed was applied, since Walk, Relive and FollowAgent all restore this
    // value; a robot keeps the speed its agent came with.
    if (NavAgent* a = agent.get()) {
        defaultSpeedAI = a->speed();
    }
    Walk();
}

// The first matching case wins. With own health 50 and maulieu 100, an enemy below 150 may be
// attacked, one above 150 brings a roll once in 100 calls, and one at exactly 150 brings neither.
BotAct DecideBotAct(const BotView& v, Random& r) {
    float margin = static_cast<float>(v.maulieu);
    if (v.hasEnemy && v.enemyHealth < v.ownHealth + margin) {
        // Acts with chance (botStat + 1) / 6.
        return r.InclusiveRange<0, 5>() > v.botStat ? BotAct::Skip : BotAct::Attack;
    }
    if (v.hasEnemy && v.enemyHealth > v.ownHealth + margin) {
        return r.InclusiveRange<0, 99>() == 0 ? BotAct::Roll : BotAct::None;
    }
    if (v.shoting && !v.hasEnemy && v.isThrowFire) {
        return BotAct::ClearFlame;
    }
    return BotAct::None;
}

void AIController::Update() {
    Character* c = character.get();
    if (!thinking || c == nullptr || c->death) {
        return;
    }
    if (MatchEvents::Of(world()).MatchOver()) {
        return;
    }
    CharacterMovement* mv = c->characterMovement.get();
    CharacterController* cc = c->characterController.get();
    HealthController* hc = c->healthController.get();
    if (mv == nullptr || cc == nullptr || hc == nullptr) {
        return;
    }
    // A call holds the bot only so long; then it patrols again.
    if (recusing && world().time().time - errandSince_ >= kErrandSeconds) {
        // The errand must end first, because Walk returns at once while recusing is set.
        EndCall();
        Walk();
    }
    // Movement runs before the decision, so an aim or shot chosen below is acted on in the next
    // frame's Move_2.
    mv->Move_2(*this);
    Character* enemy = cc->enemy.get();
    HealthController* enemyHealth = enemy != nullptr ? enemy->healthController.get() : nullptr;
    BotView view;
    view.hasEnemy = enemyHealth != nullptr;
    view.enemyHealth = enemyHealth != nullptr ? enemyHealth->currentHealth : 0;
    view.ownHealth = hc->currentHealth;
    view.botStat = botStat;
    view.maulieu = maulieu;
    view.shoting = mv->shoting;
    view.isThrowFire = cc->isThrowFire;
    switch (DecideBotAct(view, world().random())) {
    case BotAct::Skip:
        return;
    case BotAct::Attack:
        mv->Aim(enemy->transform().position());
        mv->Shoot();
        break;
    case BotAct::Roll:
        mv->Roll_2();
        break;
    case BotAct::ClearFlame:
        mv->shoting = false;
        break;
    case BotAct::None:
        break;
    }
    if (Arrived()) {
        // Come to a caller who is up again (or who called while up): the errand is done.
        if (recusing && CallerUp()) {
            EndCall();
        }
        // With the caller still down, recusing stays set and this call does nothing: the bot waits
        // at the spot until the caller is up or the errand times out.
        Walk();
    }
}

// A handle that no longer resolves counts as up, so an errand without a caller ends on arrival
// instead of waiting out its time limit.
bool AIController::CallerUp() const {
    const Character* by = caller.get();
    return by == nullptr || !by->death;
}

bool AIController::Arrived() {
    NavAgent* a = agent.get();
    if (a == nullptr) {
        return false;
    }
    Vec3 pos = transform().position();
    double now = world().time().time;
    // Progress is measured from an anchor, not frame by frame: creeping 0.1 units a second covers
    // 0.3 in 3 s, less than 0.5, and counts as stuck.
    if (stuckSince_ < 0 || Distance(pos, stuckFrom_) >= kStuckDistance) {
        stuckFrom_ = pos;
        stuckSince_ = now;
    }
    if (!a->hasPath()) {
        return true;
    }
    Vec3 d = a->destination() - pos;
    d.y = 0;
    if (glm::length(d) < a->stoppingDistance()) {
        return true;
    }
    if (now - stuckSince_ >= kStuckSeconds) {
        // Restarts the wait, so a bot held on an errand reports being stuck once per period and
        // not on every frame.
        stuckSince_ = now;
        return true;
    }
    return false;
}

void AIController::OnTriggerEnter(const TriggerEvent& e) {
    if (!e.OtherHasTag("HealthItem")) {
        return;
    }
    Character* c = character.get();
    HealthController* hc = c != nullptr ? c->healthController.get() : nullptr;
    ItemPickUp* item = e.otherObject().GetComponentInParent<ItemPickUp>();
    if (hc == nullptr || item == nullptr || item->pickuping || hc->healthItems.size() > 1) {
        return;
    }
    target = e.otherObject().transform().position();
    if (NavAgent* a = agent.get()) {
        a->SetDestination(target);
    }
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
    // A negative time makes the next Arrived take a fresh anchor, so time spent on the last leg
    // does not count against this one.
    stuckSince_ = -1;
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

// Only the speed goes to zero; the destination is left alone, so Relive just has to restore the
// speed.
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

void AIController::PlaceAt(Vec3 position) {
    NavAgent* a = agent.get();
    if (a == nullptr) {
        return;
    }
    a->Warp(position);
    stuckSince_ = -1;
    if (recusing) {
        a->SetDestination(target);
    }
}

void AIController::Recuse(Vec3 pos) {
    Handle<Character> by;
    const Character* c = character.get();
    Character* player = MatchEvents::Of(world()).PlayerCharacter();
    if (c != nullptr && player != nullptr && player->info->team == c->info->team) {
        by = Handle<Character>(player);
    }
    // With no player on this bot's team the caller stays empty; the call is still taken.
    Recuse(pos, by);
}

void AIController::Recuse(Vec3 pos, Handle<Character> by) {
    Character* c = character.get();
    if (c == nullptr) {
        return;
    }
    CharacterController* cc = c->characterController.get();
    bool hasTarget = cc != nullptr && cc->enemy.valid();
    // A downed bot that holds an enemy ignores the call; one without an enemy takes the errand now
    // and sets off when Relive restores its speed.
    if (c->death && hasTarget) {
        return;
    }
    recusing = true;
    caller = by;
    errandSince_ = world().time().time;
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
