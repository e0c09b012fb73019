/*
 * Watches a running match from outside, in two independent parts that share the caged test and
 * stop once the match has ended. MatchInvariants judges: it checks score changes as they happen
 * and the fighters' state in LateUpdate, and every breach goes through Fail. MatchMeasures passes
 * no judgement: it remembers each fighter between frames and turns the differences into counts and
 * greatest distances.
 */
#include "match/match_invariants.h"

#include "combat/cage.h"
#include "combat/health_controller.h"
#include "fighter/character.h"
#include "fighter/match_rules.h"
#include "match/arena_manager.h"
#include "motion/ai_controller.h"
#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/numbers.h"
#include "platform/core/world.h"

#include <algorithm>
#include <cmath>

namespace cagebreak {

namespace {

// The amounts a single score change may have.
bool IsRuleAmount(float amount) {
    // The amounts are floats, so they match within a tolerance: were 1 listed, 1.00005 would pass
    // and 1.001 would not.
    for (float a : kScoreAmounts) {
        if (std::abs(amount - a) < 1e-4f) {
            return true;
        }
    }
    return false;
}

// A cage that is still active but already marked free does not count, nor does one hidden through
// a parent.
bool IsCaged(const HealthController& h) {
    const CheckCage* check = h.checkCage.get();
    const CageController* cage = check != nullptr ? check->cageController.get() : nullptr;
    return cage != nullptr && cage->gameObject().activeInHierarchy() && !cage->isFree;
}

float HorizontalDistance(Vec3 a, Vec3 b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

} // namespace

void MatchInvariants::Start() {
    if (ArenaManager* am = ArenaManager::Instance()) {
        // The callback is stored in the arena and may outlast this component, so it holds a handle
        // and does nothing once that reads empty.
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
    // The kind is the text before the first colon, so "health: A has 120 of 100" and the same
    // fault on B share one log line. A text without a colon, like the score one, is a kind by
    // itself. The list of violations still receives each of them.
    if (reported_[kind]++ == 0) {
        log::Error("match invariant broken: " + what);
    }
}

// Health, item and cage limits hold for robots as well; the down and revival tracking after them
// is for heroes. A downed_ entry exists from the first frame a hero is seen dead until the first
// it is seen up, so each fall counts once however long it lasts.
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
        // The first caged frame starts the revival wait. The flag then stays set until the hero is
        // up, so a cage that drops out for a moment restarts neither wait.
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
        // The cage's own time sets the limit, with 15 s used when there is no cage to ask; a
        // margin of 2 s would then allow 17 s.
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
    // Negative means no frame of play has been seen yet; the robots' grace period counts from the
    // first one.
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
        // The count must match exactly, so a surplus robot is reported as well as a missing one.
        if (robotsUp != am->numberRobots) {
            Fail("robots: " + FormatInt(robotsUp) + " up, " + FormatInt(am->numberRobots) + " expected");
        }
    }
}

// --- Measures -------------------------------------------------------------------------------

void MatchMeasures::Watch(Character& c, Watched& w) {
    // Compares the fighter with what was noted on earlier frames, so a cage or a revival is
    // counted on the change of state and not on each frame that it lasts.
    HealthController* h = c.healthController.get();
    if (h == nullptr) {
        return;
    }
    Vec3 at = c.transform().position();
    if (w.robot) {
        // The list is copied afresh each frame because RobotGone needs it when the robot can no
        // longer be asked.
        w.items.assign(h->healthItems.begin(), h->healthItems.end());
        return;
    }
    bool caged = IsCaged(*h);
    if (caged && !w.caged) {
        w.cagedAt = at;
        ++cages_;
    }
    if (caged) {
        cageDrift_ = std::max(cageDrift_, HorizontalDistance(at, w.cagedAt));
    }
    w.caged = caged;
    if (c.death) {
        w.down = true;
        // Overwritten on every frame spent down, which leaves the last such position to measure
        // the revival jump from.
        w.lastDownAt = at;
        return;
    }
    if (!w.down) {
        return;
    }
    w.down = false;
    // The body stood where it was last seen down; from now on it follows the agent.
    const AIController* ai = h->aIController.get();
    // A fighter without a bot controller has no agent to compare with, so its revival is left out
    // of both the count and the jump.
    if (ai != nullptr) {
        ++revivals_;
        revivalJump_ = std::max(revivalJump_, HorizontalDistance(w.lastDownAt, ai->transform().position()));
    }
}

// An item survives its robot if it is active in the world, or inactive but still in some fighter's
// list, hidden fighters included. Anything else is lost, a destroyed item among them: of two
// items, one lying active and one destroyed, itemsLost_ rises by 1.
void MatchMeasures::RobotGone(const Watched& w) {
    ++robotsGone_;
    for (const auto& handle : w.items) {
        const GameObject* item = handle.get();
        bool inPlay = item != nullptr && item->activeInHierarchy();
        if (item != nullptr && !inPlay) {
            for (const HealthController* hc : world().FindObjectsOfType<HealthController>(true)) {
                for (const auto& held : hc->healthItems) {
                    inPlay = inPlay || held.get() == item;
                }
            }
        }
        itemsLost_ += inPlay ? 0 : 1;
    }
}

void MatchMeasures::LateUpdate() {
    // The end of a match hides every fighter: that is no part of play.
    if (ArenaManager* am = ArenaManager::Instance(); am != nullptr && am->endGame) {
        return;
    }
    // Adds a fighter on first sight and leaves a known one alone; whether it is a robot is settled
    // then, since the team cannot be read after it is gone.
    auto know = [this](Character& c) {
        Watched& w = watched_[c.instanceId()];
        if (!w.who) {
            w.who = Handle<Character>(&c);
            w.robot = c.info->team == kRobotTeam;
        }
    };
    // The director's roster once it has started a match, or else (fighters set up by hand)
    // the whole world.
    if (ArenaManager* am = ArenaManager::Instance(); am != nullptr && am->gameStarted()) {
        am->ForEachFighter(know);
    } else {
        for (Character* c : world().FindObjectsOfType<Character>(true)) {
            know(*c);
        }
    }
    // Entries outlive their fighters, and an empty handle is how a departure shows. A robot's
    // items are accounted for before its entry is erased; a departed hero is simply forgotten. The
    // iterator moves on by hand because erase returns the next entry.
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (Character* c = it->second.who.get()) {
            Watch(*c, it->second);
            ++it;
            continue;
        }
        if (it->second.robot) {
            RobotGone(it->second);
        }
        it = watched_.erase(it);
    }
}

} // namespace cagebreak
