#pragma once
// A bot's brain: it names and levels its fighter, patrols, fights and answers calls.
// It sits on its own object with a navigation agent; the fighter's body follows it.

#include "fighter/fighter_parts.h"
#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/math.h"
#include "platform/core/random.h"

namespace cagebreak {

class Character;
class NavAgent;
class GameObject;

// What a brain sees in one frame, and what it does about it (a pure rule, so its odds
// can be tested on their own).
struct BotView {
    bool hasEnemy = false;
    float enemyHealth = 0;
    float ownHealth = 0;
    int botStat = 4;
    int maulieu = 100;
    bool shoting = false;
    bool isThrowFire = false;
};

enum class BotAct {
    None,       // nothing this frame, then the arrival check
    Attack,     // aim at the enemy and shoot, then the arrival check
    Roll,       // outmatched: dodge, then the arrival check
    ClearFlame, // a flame thrower with no target stops its shot, then the arrival check
    Skip,       // may attack but holds fire this frame: no arrival check either
};

BotAct DecideBotAct(const BotView& v, Random& random);

class AIController : public FighterBrain {
public:
    Handle<Character> character;
    Handle<NavAgent> agent;
    Handle<GameObject> path;
    Vec3 target{0};
    float defaultSpeedAI = 0;
    bool isRobot = false;
    bool recusing = false;
    int botStat = 4;
    int maulieu = 100;
    // Off for scripted fights (tests, tools): the brain still names and levels its
    // fighter, but makes no decisions.
    bool thinking = true;
    // Drives the player's own hero (an unattended player): the hero keeps the profile's
    // name and level instead of taking a bot's.
    bool keepIdentity = false;

    void Start() override;
    // The per-frame decision: move, fight or dodge, and pick the next patrol point.
    void Update() override;
    // Health items entering the brain's volume draw the bot to them.
    void OnTriggerEnter(const TriggerEvent& e) override;

    void Walk();
    void SetBotStat(int botStatValue, int maulieuValue);
    void Death() override;
    void Relive() override;
    // A call for help from the arena's player (when on this bot's team).
    void Recuse(Vec3 pos);
    // A call for help from `caller` at `pos`. The errand ends when the call ends
    // (EndCall), when the caller is up and the bot has come, or after kErrandSeconds.
    void Recuse(Vec3 pos, Handle<Character> caller);
    // The body was put at `position` by something other than the agent (a cage's
    // placement): the agent goes there too, keeping an errand's destination.
    void PlaceAt(Vec3 position) override;
    void EndCall() { recusing = false; }

    // A destination counts as reached when the agent is within its stopping distance, or
    // when it cannot get there: no path, the end of a partial path, or less than
    // kStuckDistance moved in kStuckSeconds (so a bot never stands still for good).
    static constexpr float kStuckDistance = 0.5f;
    static constexpr double kStuckSeconds = 3.0;
    bool Arrived();

    // Game seconds an errand lasts at most: long enough to walk across the arena and
    // shoot a cage open (a cage opens by itself after 12 s), short enough that a call
    // never holds the team at one spot for the rest of the match.
    static constexpr double kErrandSeconds = 12.0;
    Handle<Character> caller;

private:
    // The caller is neither down nor caged (or is gone).
    bool CallerUp() const;

    double errandSince_ = 0;
    Vec3 stuckFrom_{0};
    double stuckSince_ = -1;
};

} // namespace cagebreak
