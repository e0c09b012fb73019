#pragma once
// The unattended player's hands in a match: a bot brain that plays the player's hero
// through a virtual gamepad, queuing the pad's events into the input system as a person
// holding one would. The HUD reads them like any other input (and a recorder sees them),
// so nothing here touches the hero, the match or the world's generator: its choices
// come from a generator of its own, and its paths from read-only navigation queries.
//
// It walks the patrol points along the navigation mesh with the left stick, flicks the
// right stick (a short push and release: the HUD fires at its current enemy) whenever
// the hero has one, presses A to roll away from a stronger enemy now and then, and X to
// use a health item when hurt.

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/random.h"

#include <vector>

namespace cagebreak::app {

class PadPilot : public Component {
public:
    uint64_t seed = 1;
    // A corner this close counts as reached; a destination this close too.
    static constexpr float kReach = 1.2f;
    // Less than kStuckDistance moved in kStuckSeconds: a new destination.
    static constexpr float kStuckDistance = 0.5f;
    static constexpr double kStuckSeconds = 3.0;
    // Hurt below this, with an item in hand, it uses one (at most every kItemPause s).
    static constexpr float kHurtHealth = 50;
    static constexpr double kItemPause = 2.0;

    void Update() override;

private:
    void Stick(int axisX, Vec2 value, Vec2& held);
    void Tap(int button);
    void PickDestination(Vec3 from);
    Vec2 Steer(Vec3 from);

    Random random_{1};
    bool started_ = false;
    Vec2 left_{0};
    Vec2 right_{0};
    std::vector<int> releaseButtons_;
    bool flicked_ = false;
    bool hasDestination_ = false;
    Vec3 destination_{0};
    std::vector<Vec3> corners_;
    double repathAt_ = 0;
    Vec3 stuckFrom_{0};
    double stuckSince_ = 0;
    double lastItemAt_ = -100;
};

} // namespace cagebreak::app
