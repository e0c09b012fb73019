#pragma once
// What the layers under the match director tell it and ask of it. The director fills the
// hooks when it wakes and empties them when it goes; without one (tests, tools) every
// hook is empty: a call does nothing and a query reads "no match" (not over, no player,
// no camera, clock at 0). One set per world, kept in the world as a system that steps
// nothing, so it goes with the world.

#include "platform/core/math.h"
#include "platform/core/world.h"

#include <functional>
#include <string>

namespace cagebreak {

class Camera;
class Character;

struct MatchEvents : System {
    // A team's score changes by `amount` (one of the named score amounts).
    std::function<void(int team, float amount)> score;
    // A robot was destroyed at `at`: the view shakes near it and a new one is spawned.
    std::function<void(Vec3 at)> robotDown;
    // A fighter of `team` who called for rescue is up again.
    std::function<void(int team)> rescueEnded;
    // The fighter at `where` calls its team-mates of `team` to come.
    std::function<void(int team, Vec3 where)> callRescue;
    std::function<bool()> matchOver;
    std::function<bool()> resultsShown;
    std::function<Character*()> playerCharacter;
    std::function<Camera*()> camera;
    // The match clock in wall-clock seconds (it runs on through a pause).
    std::function<float()> matchClock;
    // A name for the bot in `slot` (team x 4 + member), drawn from the profile's pool.
    std::function<std::string(int slot)> botName;
    // An interstitial before the end-of-match coins ended: the coin panel opens if it is
    // due (the results are up and its coins not yet taken).
    std::function<void()> coinPanelDue;

    // The world's hooks, added (empty) on first use.
    static MatchEvents& Of(World& world);
    // Every hook empty again.
    void Clear() { *this = MatchEvents{}; }

    void Score(int team, float amount) const {
        if (score) {
            score(team, amount);
        }
    }
    void RobotDown(Vec3 at) const {
        if (robotDown) {
            robotDown(at);
        }
    }
    void RescueEnded(int team) const {
        if (rescueEnded) {
            rescueEnded(team);
        }
    }
    void CallRescue(int team, Vec3 where) const {
        if (callRescue) {
            callRescue(team, where);
        }
    }
    bool MatchOver() const { return matchOver && matchOver(); }
    bool ResultsShown() const { return resultsShown && resultsShown(); }
    Character* PlayerCharacter() const { return playerCharacter ? playerCharacter() : nullptr; }
    Camera* MatchCamera() const { return camera ? camera() : nullptr; }
    float MatchClock() const { return matchClock ? matchClock() : 0.0f; }
    void CoinPanelDue() const {
        if (coinPanelDue) {
            coinPanelDue();
        }
    }
    // Without a pool a bot is "Bot" and its slot number.
    std::string BotName(int slot) const;
};

} // namespace cagebreak
