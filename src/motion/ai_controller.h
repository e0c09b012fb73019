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

    void Start() override;

    void Walk();
    void SetBotStat(int botStatValue, int maulieuValue);
    void Death();
    void Relive();
    void Recuse(Vec3 pos);
    void EndCall() { recusing = false; }
};

} // namespace cagebreak
