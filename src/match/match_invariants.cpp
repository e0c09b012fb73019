#include "match/match_invariants.h"

#include "combat/cage.h"
#include "combat/health_controller.h"
#include "match/arena_manager.h"
#include "match/character.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/numbers.h"
#include "platform/core/world.h"

#include <cmath>

namespace cagebreak {

namespace {

// The amounts a single score change may have.
bool IsRuleAmount(float amount) {
    for (float a : {0.05f, 2.0f, -1.0f, 1.0f}) {
        if (std::abs(amount - a) < 1e-4f) {
            return true;
        }
    }
    return false;
}

bool IsCaged(const HealthController& h) {
    const CheckCage* check = h.checkCage.get();
    const CageController* cage = check != nullptr ? check->cageController.get() : nullptr;
    return cage != nullptr && cage->gameObject().activeInHierarchy() && !cage->isFree;
}

} // namespace

void MatchInvariants::Start() {
    if (ArenaManager* am = ArenaManager::Instance()) {
        Handle<MatchInvariants> self(this);
        am->onScore = [self](int team, float amount, bool compensation) {
            MatchInvariants* me = self.get();
            if (me == nullptr || compensation || IsRuleAmount(amount)) {
                return;
            }
            me->Fail("team " + FormatInt(team) + " scored " + FormatFloat(amount) + ", not a rule amount");
        };
    }
}

void MatchInvariants::Fail(const std::string& what) {
    violations_.push_back(what);
    // One log line per kind of fault, not one per frame.
    std::string kind = what.substr(0, what.find(':'));
    if (reported_[kind]++ == 0) {
        log::Error("match invariant broken: " + what);
    }
}

void MatchInvariants::CheckFighter(Character& c, double now) {
    HealthController* h = c.healthController.get();
    if (h == nullptr) {
        return;
    }
    const std::string who = c.info->characterName.empty() ? c.gameObject().name() : c.info->characterName;
    if (h->currentHealth < 0 || h->currentHealth > static_cast<float>(h->maxHealth) + 1e-3f) {
        Fail("health: " + who + " has " + FormatFloat(h->currentHealth) + " of " + FormatInt(h->maxHealth));
    }
    if (h->healthItems.size() > 2) {
        Fail("items: " + who + " holds " + FormatInt(static_cast<int64_t>(h->healthItems.size())));
    }
    bool caged = IsCaged(*h);
    if (!c.death && caged) {
        Fail("cage: " + who + " is up and caged");
    }
    if (c.info->team == kRobotTeam) {
        return;
    }
    auto it = downed_.find(c.instanceId());
    if (c.death) {
        if (it == downed_.end()) {
            it = downed_.emplace(c.instanceId(), Downed{now, false, 0}).first;
            ++downs_;
        }
        Downed& d = it->second;
        if (caged && !d.caged) {
            d.caged = true;
            d.cagedAt = now;
        }
        if (!d.caged && now - d.since > cageWithin) {
            Fail("caging: " + who + " is down and not caged after " + FormatFloat(now - d.since) + " s");
            d.since = now; // report again only after another full wait
        }
        const CheckCage* check = h->checkCage.get();
        const CageController* cage = check != nullptr ? check->cageController.get() : nullptr;
        double limit = (cage != nullptr ? cage->timeCage : 15.0) + reviveMargin;
        if (d.caged && now - d.cagedAt > limit) {
            Fail("revival: " + who + " is still caged after " + FormatFloat(now - d.cagedAt) + " s");
            d.cagedAt = now;
        }
    } else if (it != downed_.end()) {
        downed_.erase(it);
        ++revivals_;
    }
}

void MatchInvariants::LateUpdate() {
    ArenaManager* am = ArenaManager::Instance();
    if (am == nullptr || !am->gameStarted() || am->endGame) {
        return;
    }
    ++frames_;
    // The cage timers run on the wall clock, so the deadlines are measured on it too.
    double now = world().wallClock().NowSeconds();
    if (startedAt_ < 0) {
        startedAt_ = now;
    }
    int robotsUp = 0;
    for (Character* c : world().FindObjectsOfType<Character>()) {
        CheckFighter(*c, now);
        if (c->info->team == kRobotTeam && !c->death) {
            ++robotsUp;
        }
    }
    // Robots come in 3 s after the start; from then on each one lost is replaced.
    if (now - startedAt_ > 3.5) {
        if (robotsUp != am->numberRobots) {
            Fail("robots: " + FormatInt(robotsUp) + " up, " + FormatInt(am->numberRobots) + " expected");
        }
    }
}

} // namespace cagebreak
