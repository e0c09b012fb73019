#pragma once
// The director of one match: bot controllers per slot, team placement, the player's
// hero, robots, the clock, scores, ranking and the result table, the way home, and the
// pause compensation.

#include "fighter/team_mark.h"
#include "fighter/match_result.h"
#include "fighter/match_rules.h"
#include "platform/audio/clips.h"
#include "platform/core/singleton.h"
#include "platform/core/world.h"
#include "platform/render/color.h"
#include "platform/render/material.h"

#include <array>
#include <functional>
#include <vector>

namespace cagebreak {

class CoinEndGame;

class AIController;
class AudioSource;
class Animator;
class Camera;
class Character;
class CameraController;
class GUIController;
struct SoundClip;

class ArenaManager : public Component, public Singleton<ArenaManager> {
public:
    Handle<Camera> camera;
    Handle<GUIController> gUIController;
    Handle<CameraController> cameraController; // the follow camera; enabled at the start
    Handle<Character> playerCharacter;
    Handle<CoinEndGame> coinEndGame; // the coin reward panel's manager
    // [team][member]; the player's slot reads empty once its controller is gone.
    std::array<std::array<Handle<AIController>, kNumberMem>, kNumberTeam> AITeams;
    Template AIPrefap;                             // a bot controller, laid out inactive
    std::vector<Handle<GameObject>> tranformTeams; // spawn groups: child m is member m's point
    std::array<float, 4> scores{0, 0, 0, 0};
    std::vector<Template> HeroList; // by hero id
    std::vector<Material> skinTeams;
    // Each team's mark (shape and colour), by team like skinTeams, and the robots'.
    std::vector<TeamMark> teamMarks;
    TeamMark robotMark{TeamShape::Diamond, Color(0.6f, 0.64f, 0.68f, 1)};
    int playerTeam = 0;
    std::vector<Template> robots;
    Handle<GameObject> pathPoint;
    int numberTeam = kNumberTeam;
    int numberMem = kNumberMem;
    int numberRobots = 6;
    Color cicleMe{0.2f, 1.0f, 0.3f, 1};
    Color cicleTeamate{0.25f, 0.55f, 1.0f, 1};
    Color cicleEnemy{1.0f, 0.25f, 0.2f, 1};
    float startTime = 0;
    float currentTime = 0;
    int timeOfMatch = 150;
    std::array<Color, 3> iconRank{Color{1.0f, 0.8f, 0.2f, 1}, Color{0.8f, 0.85f, 0.9f, 1}, Color{0.8f, 0.5f, 0.25f, 1}};
    Color bgrResulePlayer{1.0f, 0.85f, 0.3f, 0.55f};
    std::array<int, kNumberTeam> rank{2, 2, 2};
    Handle<Animator> timeAnimator;
    bool endGame = false;
    // Every slot is a bot, the player's too (simulations, soak runs, the attract view).
    bool botsOnly = false;
    // The player's hero is driven by a bot brain (an unattended player), not the HUD.
    bool autopilot = false;
    Handle<AudioSource> audioSource;
    // Match start, countdown tick, final-second sound.
    std::array<SoundId, 3> audioClips{SoundId::MatchStart, SoundId::CountdownTick, SoundId::FinalSecond};
    bool playEndgameAudio = false;
    bool paused = false;
    float t1 = 0;
    float timeBefore = 0;

    // Runs once the result panel is shown (the end-of-match reward starts there).
    std::function<void()> onResultsShown;
    // Hears every score change (the invariant checks); `compensation` marks a pause's.
    std::function<void(int team, float amount, bool compensation)> onScore;

    void Awake() override;
    void OnDestroy() override;
    void OnApplicationPause(bool pausedNow) override;

    void StartGame();
    void _OKTutorial();
    void SetTeamTrans();
    void SpawnRobots();
    void SpawnRobot();
    void AddScore(int team, float score);
    void CallRecuse(int team, Vec3 pos);
    void EndCall(int team);
    void BeginEndGame();
    void _SetPanelEndGame();
    float PlayerScore() const;
    // Shakes the camera for a blast at `at`: `nearStress` next to the player's hero,
    // fading to nothing at `radius`.
    void ShakeNear(Vec3 at, float nearStress, float radius);
    void _GoHome();
    // Paints every fighter again from skinTeams, teamMarks, robotMark and the ring
    // colours, after the scene changed them (a palette change mid-match).
    void RepaintFighters();

    // Every fighter in play: the heroes by team and slot, then the robots not destroyed, in
    // spawning order.
    void ForEachFighter(const std::function<void(Character&)>& visit) const;

    bool gameStarted() const { return gameStarted_; }
    // The result shown on the panel, from the match's records (empty before the panel).
    const MatchResult& result() const { return result_; }
    bool resultsShown() const { return resultsShown_; }

private:
    // The match's side of MatchEvents: what combat, movement and the HUD tell and ask.
    void HookMatchEvents();
    Routine Clock();
    void PlaySound(SoundId id);
    Character* FighterOf(int team, int member) const;
    MatchResult MakeResult() const;
    void PlacePlayer(AIController& brain, int team, const Material& skin, Vec3 pos, Quat rot);
    void PlaceBot(AIController& brain, int team, int member, const Material& skin, Vec3 pos, Quat rot);
    static void SetRing(Character& c, Color color);
    // The fighter's mark and its ring's colour by side; `mine`: the player's hero (or
    // the watched bot).
    void PaintMarks(Character& c, bool mine);
    void FollowWithCamera(Character& c);

    bool gameStarted_ = false;
    bool compensating_ = false;
    bool resultsShown_ = false;
    // Fighters by slot, for the result table (the player's slot included).
    std::array<std::array<Handle<Character>, kNumberMem>, kNumberTeam> fighters_;
    std::vector<Handle<Character>> robots_;
    MatchResult result_;
};

} // namespace cagebreak
