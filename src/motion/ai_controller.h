#pragma once
// A bot's brain: it names and levels its fighter, patrols, fights and answers calls.
// It sits on its own object with a navigation agent; the fighter's body follows it.

#include "platform/core/component.h"
#include "platform/core/handle.h"
#include "platform/core/math.h"

namespace cagebreak {

class Character;
class NavAgent;
class GameObject;

class AIController : public Component {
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

    void Start() override;
    // The per-frame decision: move, fight or dodge, and pick the next patrol point.
    void Update() override;
    // Health items entering the brain's volume draw the bot to them.
    void OnTriggerEnter(const TriggerEvent& e) override;

    void Walk();
    void SetBotStat(int botStatValue, int maulieuValue);
    void Death();
    void Relive();
    void Recuse(Vec3 pos);
    void EndCall() { recusing = false; }

    // A destination counts as reached when the agent is within its stopping distance, or
    // when it cannot get there: no path, the end of a partial path, or less than
    // kStuckDistance moved in kStuckSeconds (so a bot never stands still for good).
    static constexpr float kStuckDistance = 0.5f;
    static constexpr double kStuckSeconds = 3.0;
    bool Arrived();

private:
    Vec3 stuckFrom_{0};
    double stuckSince_ = -1;
};

} // namespace cagebreak
