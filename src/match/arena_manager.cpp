/*
 * Runs one match from spawning to results. Awake makes an inactive brain for each team slot and
 * installs the MatchEvents hooks, through which other code reports scores, robot losses and rescue
 * calls. StartGame moves the brains to spawn points, places a hero at each, and starts the clock
 * and the delayed robots. When time is up, BeginEndGame stops time and shows the banner;
 * _SetPanelEndGame then fixes the ranks, copies the result, switches the fighters off and lets
 * time run again. The scores and the fighter slots are the state these stages share.
 */
#include "match/arena_manager.h"

#include "combat/health_controller.h"
#include "fighter/character.h"
#include "fighter/character_stat.h"
#include "fighter/match_events.h"
#include "home/video_ads_manager.h"
#include "hud/camera_controller.h"
#include "hud/gui_controller.h"
#include "hud/stress_receiver.h"
#include "hud/ui_on_health_controller.h"
#include "match/coin_end_game.h"
#include "match/time_counter.h"
#include "motion/ai_controller.h"
#include "motion/character_movement.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/expect.h"
#include "platform/core/log.h"
#include "platform/core/numbers.h"
#include "platform/nav/nav.h"
#include "platform/render/effects.h"
#include "platform/ui/widgets.h"
#include "profile/game_manager_all.h"

namespace cagebreak {

namespace {
// Reads 0 when there is no TimeCounter, so callers need no null check of their own.
float Now() {
    TimeCounter* tc = TimeCounter::Instance();
    return tc != nullptr ? tc->GetTime() : 0.0f;
}

// The banner's line for a team's rank: "1ST PLACE", "2ND PLACE", "3RD PLACE".
std::string PlaceText(int rank) {
    // A rank out of range takes the nearest place: 0 reads 1ST PLACE and 5 reads 3RD PLACE.
    switch (std::clamp(rank, 1, 3)) {
    case 1:
        return "1ST PLACE";
    case 2:
        return "2ND PLACE";
    default:
        return "3RD PLACE";
    }
}
} // namespace

void ArenaManager::Awake() {
    RegisterInstance(this);
    HookMatchEvents();
    for (int team = 0; team < numberTeam; ++team) {
        for (int m = 0; m < numberMem; ++m) {
            GameObject& brain = world().Instantiate(AIPrefap, transform().position(), IdentityQuat());
            // Stays inactive until PlaceBot, or PlacePlayer on autopilot, has given the brain a
            // fighter to drive.
            brain.SetActive(false);
            AITeams[team][m] = Handle<AIController>(brain.GetComponent<AIController>());
            if (!AITeams[team][m]) {
                log::Error("ArenaManager: the bot controller template has no AIController");
            }
        }
    }
    world().SetTargetFrameRate(60);
    // Without a GameManagerAll, timeOfMatch keeps the value it already had.
    if (GameManagerAll* gm = GameManagerAll::Instance()) {
        timeOfMatch = gm->matchTime;
    }
}

void ArenaManager::OnDestroy() {
    UnregisterInstance(this);
    // This also drops botName and matchClock, which hold no handle to the director and would go on
    // answering after it.
    MatchEvents::Of(world()).Clear();
}

void ArenaManager::HookMatchEvents() {
    // Handles, not `this`: a hook heard after the director is gone does nothing.
    Handle<ArenaManager> self(this);
    MatchEvents& e = MatchEvents::Of(world());
    e.score = [self](int team, float amount) {
        if (ArenaManager* am = self.get()) {
            am->AddScore(team, amount);
        }
    };
    e.robotDown = [self](Vec3 at) {
        if (ArenaManager* am = self.get()) {
            // A robot blowing up near the player's hero shakes the view.
            am->ShakeNear(at, 0.6f, 12.0f);
            // One new robot for each one lost keeps the number that SpawnRobots set up.
            am->SpawnRobot();
        }
    };
    e.rescueEnded = [self](int team) {
        if (ArenaManager* am = self.get()) {
            am->EndCall(team);
        }
    };
    e.callRescue = [self](int team, Vec3 where) {
        if (ArenaManager* am = self.get()) {
            am->CallRecuse(team, where);
        }
    };
    // The query hooks still answer once the director is gone: match not over, no results, no hero,
    // no camera.
    e.matchOver = [self] {
        const ArenaManager* am = self.get();
        return am != nullptr && am->endGame;
    };
    e.resultsShown = [self] {
        const ArenaManager* am = self.get();
        return am != nullptr && am->resultsShown();
    };
    e.playerCharacter = [self]() -> Character* {
        const ArenaManager* am = self.get();
        return am != nullptr ? am->playerCharacter.get() : nullptr;
    };
    e.botName = [](int slot) {
        GameManagerAll* gm = GameManagerAll::Instance();
        // With no GameManagerAll, slot 3 is called Bot3.
        return gm != nullptr ? gm->TakeBotName(slot) : "Bot" + FormatInt(slot);
    };
    e.coinPanelDue = [self] {
        // Paying twice is refused by the panel too; a panel before the results would pay
        // a match not yet over.
        const ArenaManager* am = self.get();
        CoinEndGame* coins = CoinEndGame::Instance();
        if (am != nullptr && am->resultsShown() && coins != nullptr && !coins->coinsTaken()) {
            coins->ShowCoin();
        }
    };
    e.camera = [self]() -> Camera* {
        const ArenaManager* am = self.get();
        return am != nullptr ? am->camera.get() : nullptr;
    };
    e.matchClock = [] {
        const TimeCounter* tc = TimeCounter::Instance();
        return tc != nullptr ? tc->GetTime() : 0.0f;
    };
}

// Draws a spawn group for each team without putting it back: groups is a copy, and the drawn entry
// is erased so that no other team can get it. Member m takes the group's child m. Only the brains
// move here; StartGame then reads their poses as the fighters' starting poses, so this has to run
// before the fighters are placed.
void ArenaManager::SetTeamTrans() {
    std::vector<Handle<GameObject>> groups = tranformTeams;
    for (int team = 0; team < numberTeam; ++team) {
        // An empty list yields no value: with two groups for three teams, the third team's brains
        // stay where Awake made them.
        auto g = world().random().RangeExclusive(0, static_cast<int>(groups.size()));
        if (!g) {
            log::Error("SetTeamTrans: fewer spawn groups than teams");
            return;
        }
        GameObject* group = groups[static_cast<size_t>(*g)].get();
        for (int m = 0; m < numberMem && group != nullptr; ++m) {
            AIController* ai = AITeams[team][m].get();
            GameObject* point = group->child(static_cast<size_t>(m));
            if (ai != nullptr && point != nullptr) {
                ai->transform().SetPositionAndRotation(point->transform().position(), point->transform().rotation());
            }
        }
        groups.erase(groups.begin() + *g);
    }
}

void ArenaManager::StartGame() {
    // A double click on the tutorial's button must not place a second hero.
    if (gameStarted_) {
        return;
    }
    gameStarted_ = true;
    SetTeamTrans();
    startTime = Now();
    // Chosen before any fighter is placed, because PaintMarks compares each fighter's team with it
    // to pick the ring colour.
    playerTeam = world().random().RangeExclusive(0, numberTeam).value_or(0);
    // The slots are fixed arrays: the design's counts never reach past them.
    for (int team = 0; team < std::min(numberTeam, kNumberTeam); ++team) {
        // Skins repeat when there are fewer of them than teams: with two, team 2 gets skin 0. The
        // conditional makes a temporary Material, which the reference keeps alive to the end of
        // the loop body.
        const Material& skin = skinTeams.empty() ? Material{} : skinTeams[static_cast<size_t>(team) % skinTeams.size()];
        for (int i = 0; i < std::min(numberMem, kNumberMem); ++i) {
            AIController* ai = AITeams[team][i].get();
            if (ai == nullptr || HeroList.empty()) {
                continue;
            }
            Vec3 pos = ai->transform().position();
            Quat rot = ai->transform().rotation();
            // Slot 0 of the player's team goes to the player. In a bots-only match PlaceBot fills
            // it as well and marks it as the watched fighter.
            if (team == playerTeam && i == 0 && !botsOnly) {
                PlacePlayer(*ai, team, skin, pos, rot);
            } else {
                PlaceBot(*ai, team, i, skin, pos, rot);
            }
        }
    }
    Invoke(&ArenaManager::SpawnRobots, 3.0);
    StartRoutine(Clock());
    if (AudioSource* a = audioSource.get()) {
        a->PlayOneShot(audioClips[0]);
        a->Play();
    }
}

// The player's own hero in slot 0 of its team, from the profile: its hero, name and level.
void ArenaManager::PlacePlayer(AIController& brain, int team, const Material& skin, Vec3 pos, Quat rot) {
    AIController* ai = &brain;
    GameManagerAll* gm = GameManagerAll::Instance();
    GUIController* hud = gUIController.get();
    int heroId = 0;
    std::string name = "Player";
    std::string level = "1";
    if (gm != nullptr) {
        // The level is read from hero_list at heroId below, so the list is padded to the roster's
        // size, and the id resolved against that same size, first.
        PadHeroList(gm->user, static_cast<int>(HeroList.size()));
        heroId = ResolveCharacterUse(gm->user, static_cast<int>(HeroList.size()));
        name = gm->user.username;
        level = gm->user.hero_list[static_cast<size_t>(heroId)];
    }
    GameObject& hero = world().Instantiate(HeroList[static_cast<size_t>(heroId)], pos, rot);
    Character* c = hero.GetComponent<Character>();
    if (!CB_EXPECT(c != nullptr, "StartGame: a hero template has no Character")) {
        return;
    }
    playerCharacter = Handle<Character>(c);
    c->SetInfor(name, level);
    c->SetTeam(team, skin);
    c->info->mem = 0;
    // PaintMarks reads the team from the character's info, so the team has to be set by now.
    PaintMarks(*c, true);
    c->SetTeamWithPlayer(true);
    c->gUIController = gUIController;
    hero.transform().SetPositionAndRotation(pos, rot);
    if (CharacterMovement* mv = c->characterMovement.get()) {
        mv->waitNextShoot = 0.5f;
    }
    if (hud != nullptr) {
        // On autopilot the brain moves the hero; the HUD only shows.
        if (!autopilot) {
            hud->character = playerCharacter;
        }
        hud->SetEnabled(true);
    }
    FollowWithCamera(*c);
    fighters_[team][0] = playerCharacter;
    if (autopilot) {
        ai->character = playerCharacter;
        ai->keepIdentity = true;
        ai->gameObject().SetActive(true);
        return;
    }
    // The player drives this hero, so its brain goes and the slot is emptied; CallRecuse, EndCall
    // and _SetPanelEndGame then pass over it.
    world().Destroy(ai->gameObject());
    AITeams[team][0].reset();
}

// A bot in slot `i`: a random hero, a random skill and nerve, driven by its brain.
void ArenaManager::PlaceBot(AIController& brain, int team, int i, const Material& skin, Vec3 pos, Quat rot) {
    AIController* ai = &brain;
    auto pick = world().random().RangeExclusive(0, static_cast<int>(HeroList.size()));
    GameObject& bot = world().Instantiate(HeroList[static_cast<size_t>(pick.value_or(0))], pos, rot);
    Character* c = bot.GetComponent<Character>();
    // Both rolls are made even when the template check fails or the brain is a robot's, so the
    // random sequence moves on by the same amount on every path.
    int botStat = world().random().InclusiveRange<1, 5>();
    int maulieu = world().random().InclusiveRange<-5, 49>();
    if (!CB_EXPECT(c != nullptr, "StartGame: a hero template has no Character")) {
        return;
    }
    c->SetTeam(team, skin);
    c->info->mem = i;
    // The watched fighter wears the player's own marks although a brain drives it.
    bool watched = botsOnly && team == playerTeam && i == 0;
    PaintMarks(*c, watched);
    if (team == playerTeam) {
        c->SetTeamWithPlayer(false);
    }
    ai->character = Handle<Character>(c);
    if (!ai->isRobot) {
        ai->SetBotStat(botStat, maulieu);
    }
    fighters_[team][i] = Handle<Character>(c);
    if (botsOnly && team == playerTeam && i == 0) {
        // The player's slot is watched, not driven: the camera follows it.
        playerCharacter = Handle<Character>(c);
        FollowWithCamera(*c);
    }
    // The brain wakes last, when its fighter and its skill are already in place.
    ai->gameObject().SetActive(true);
}

void ArenaManager::_OKTutorial() {
    // The match starts at normal speed, whatever time scale was in force behind the tutorial
    // panel.
    world().SetTimeScale(1);
    if (GUIController* hud = gUIController.get()) {
        GUIController::Show(hud->tutorialPanel, false);
    }
    StartGame();
}

void ArenaManager::SpawnRobots() {
    for (int i = 0; i < numberRobots; ++i) {
        SpawnRobot();
    }
}

// Makes one robot near a random patrol point as two objects, a brain and a body, both held
// inactive until they are joined and set up. With no patrol point or no template it logs a warning
// and makes nothing.
void ArenaManager::SpawnRobot() {
    GameObject* path = pathPoint.get();
    if (path == nullptr || path->childCount() == 0 || robots.empty()) {
        log::Warning("SpawnRobot: no patrol points or robot templates");
        return;
    }
    Random& r = world().random();
    int k = r.RangeExclusive(0, static_cast<int>(path->childCount())).value_or(0);
    GameObject* point = path->child(static_cast<size_t>(k));
    Vec3 pos = point->transform().position();
    // Scatters robots that draw the same point: a point at x 10 gives a robot between 8 and 12.
    // The height stays the point's own.
    pos.x += r.Range(-2.0f, 2.0f);
    pos.z += r.Range(-2.0f, 2.0f);
    Quat rot = point->transform().rotation();
    GameObject& brain = world().Instantiate(AIPrefap, pos, rot);
    brain.SetActive(false);
    AIController* ai = brain.GetComponent<AIController>();
    int which = r.RangeExclusive(0, static_cast<int>(robots.size())).value_or(0);
    GameObject& robot = world().Instantiate(robots[static_cast<size_t>(which)], brain.transform().position(), rot);
    robot.SetActive(false);
    Character* c = robot.GetComponent<Character>();
    // If either half lacks its component both are destroyed, so no brain is left without a body or
    // the reverse.
    if (!CB_EXPECT(ai != nullptr && c != nullptr, "SpawnRobot: a robot or controller template is incomplete")) {
        world().Destroy(brain);
        world().Destroy(robot);
        return;
    }
    // Has to precede PaintMarks, which recognises a robot by this team value.
    c->info->team = kRobotTeam;
    PaintMarks(*c, false);
    ai->character = Handle<Character>(c);
    if (NavAgent* agent = brain.GetComponent<NavAgent>()) {
        if (CharacterStat* stat = c->characterStat.get()) {
            agent->SetSpeed(stat->speed);
        }
    }
    ai->isRobot = true;
    // Handles of robots already gone are dropped where the list grows, so it does not lengthen
    // with every respawn of the match.
    robots_.erase(std::remove_if(robots_.begin(), robots_.end(), [](const Handle<Character>& h) { return !h; }),
                  robots_.end());
    robots_.emplace_back(c);
    brain.SetActive(true);
    robot.SetActive(true);
    if (HealthController* h = c->healthController.get()) {
        h->StartRun();
    }
}

void ArenaManager::AddScore(int team, float score) {
    if (team < 0 || team >= numberTeam) {
        return;
    }
    scores[static_cast<size_t>(team)] += score;
    if (onScore) {
        // The last argument tells the listener whether the points make up for a pause or come from
        // play.
        onScore(team, score, compensating_);
    }
    if (GUIController* hud = gUIController.get()) {
        GUIController::SetText(hud->txtScoreInMatch[static_cast<size_t>(team)],
                               FormatInt(TruncToInt(scores[static_cast<size_t>(team)])));
    }
}

void ArenaManager::CallRecuse(int team, Vec3 pos) {
    if (team < 0 || team >= numberTeam) {
        return;
    }
    // The slot of a hero the player drives is empty here, so the call reaches only brains.
    for (auto& h : AITeams[static_cast<size_t>(team)]) {
        if (AIController* ai = h.get()) {
            ai->Recuse(pos);
        }
    }
}

void ArenaManager::EndCall(int team) {
    if (team < 0 || team >= numberTeam) {
        return;
    }
    for (auto& h : AITeams[static_cast<size_t>(team)]) {
        if (AIController* ai = h.get()) {
            ai->EndCall();
        }
    }
}

// Ticks about once a second until timeOfMatch is used up, then calls BeginEndGame and ends. The
// time is read from the match clock rather than counted in ticks, so late ticks do not add up to a
// longer match.
Routine ArenaManager::Clock() {
    for (;;) {
        co_await WaitSeconds{1.0};
        float elapsed = Now() - startTime - static_cast<float>(world().time().unscaledDeltaTime);
        currentTime = elapsed;
        // Truncating the elapsed time rounds the remaining time up: a 60 second match with 50.9
        // elapsed shows 10.
        int remaining = timeOfMatch - TruncToInt(elapsed);
        GUIController* hud = gUIController.get();
        if (remaining >= 0 && hud != nullptr) {
            GUIController::SetText(hud->txtTime, ClockText(remaining));
        }
        if (remaining >= 1 && remaining <= 9) {
            if (Animator* a = timeAnimator.get()) {
                a->SetTrigger("Action");
            }
            // From 9 down to 2 each tick plays clip 1. At 1, clips 1 and 2 play together, and
            // playEndgameAudio keeps a second tick that still reads 1 silent.
            if (remaining >= 2) {
                PlaySound(audioClips[1]);
            } else if (!playEndgameAudio) {
                PlaySound(audioClips[1]);
                PlaySound(audioClips[2]);
                playEndgameAudio = true;
            }
        }
        if (remaining >= 1) {
            continue;
        }
        if (hud != nullptr) {
            // Written outright because a late tick can find the remaining time below 0, and the
            // update above then leaves the old text standing.
            GUIController::SetText(hud->txtTime, "00:00");
        }
        BeginEndGame();
        co_return;
    }
}

void ArenaManager::PlaySound(SoundId id) {
    if (AudioSource* a = audioSource.get()) {
        a->PlayOneShot(id);
    }
}

// Stops time under the banner and sets endGame, which the matchOver hook reports and without which
// _SetPanelEndGame does nothing. The places worked out here serve the banner only; the rank field
// is not replaced until the results.
void ArenaManager::BeginEndGame() {
    world().SetTimeScale(0);
    if (GUIController* hud = gUIController.get()) {
        // Ranked from the scores at time-up as the result table ranks them; time stands
        // still behind the banner, so the results agree.
        std::array<int, kNumberTeam> place = RankTeams({scores[0], scores[1], scores[2]}, rank);
        SetText(hud->txtPlace, PlaceText(place[static_cast<size_t>(std::clamp(playerTeam, 0, kNumberTeam - 1))]));
        // The banner takes the screen: a cage's timer under it would show through.
        if (Text* cageSeconds = hud->txtTimeCage.get()) {
            if (GameObject* timer = cageSeconds->gameObject().parent()) {
                timer->SetActive(false);
            }
        }
        GUIController::Show(hud->beginEndGame, true);
    }
    endGame = true;
    if (AudioSource* a = audioSource.get()) {
        a->Stop();
    }
}

// Measures from the player's hero, not from the camera. The robot blast, with stress 0.6 and
// radius 12, adds 0.3 trauma at 6 units and nothing from 12 on. Without a hero, or a
// StressReceiver beside the camera controller, nothing shakes.
void ArenaManager::ShakeNear(Vec3 at, float nearStress, float radius) {
    CameraController* cam = cameraController.get();
    Character* player = playerCharacter.get();
    StressReceiver* stress = cam != nullptr ? cam->GetComponent<StressReceiver>() : nullptr;
    if (stress == nullptr || player == nullptr) {
        return;
    }
    float s = StressReceiver::StressAtDistance(Distance(at, player->transform().position()), nearStress, radius);
    if (s > 0) {
        stress->Shake(s);
    }
}

void ArenaManager::FollowWithCamera(Character& c) {
    if (CameraController* cam = cameraController.get()) {
        cam->targetLook = c.targetLook;
        cam->SetEnabled(true);
    }
}

void ArenaManager::SetRing(Character& c, Color color) {
    if (SpriteRenderer* ring = c.cicleBottom.get()) {
        ring->color = color;
    }
}

// Sets the mark by team and the ring by how the fighter stands to the player: own hero, team-mate
// or enemy. Both the fighter's team and playerTeam must be settled before the call.
void ArenaManager::PaintMarks(Character& c, bool mine) {
    int team = c.info->team;
    if (team == kRobotTeam) {
        // Robots keep the ring their template gives them: they are on nobody's side.
        c.SetMark(robotMark, false);
        return;
    }
    if (team < 0 || team >= numberTeam) {
        return;
    }
    // With fewer marks than teams, the teams beyond the list keep the mark they have but still get
    // their ring.
    if (static_cast<size_t>(team) < teamMarks.size()) {
        c.SetMark(teamMarks[static_cast<size_t>(team)], mine);
    }
    SetRing(c, mine ? cicleMe : (team == playerTeam ? cicleTeamate : cicleEnemy));
}

void ArenaManager::RepaintFighters() {
    const Character* mine = playerCharacter.get();
    for (Character* c : world().FindObjectsOfType<Character>(true)) {
        int team = c->info->team;
        if (team >= 0 && team < numberTeam && !skinTeams.empty()) {
            // The skin is picked by the same modulo as in StartGame; if the two differed, a
            // repaint would change a team's skin.
            c->SetTeam(team, skinTeams[static_cast<size_t>(team) % skinTeams.size()]);
        }
        PaintMarks(*c, c == mine);
    }
}

// Visits the team slots first and the robots after them, skipping empty handles. The visitor must
// not spawn a robot: SpawnRobot erases from and adds to robots_, which would invalidate the loop
// over it.
void ArenaManager::ForEachFighter(const std::function<void(Character&)>& visit) const {
    for (const auto& team : fighters_) {
        for (const auto& slot : team) {
            if (Character* c = slot.get()) {
                visit(*c);
            }
        }
    }
    for (const auto& robot : robots_) {
        if (Character* c = robot.get()) {
            visit(*c);
        }
    }
}

// Copies the figures out of the fighters, so the result table does not depend on objects that are
// about to be switched off. It reads the rank field, which has to be final by then. A slot without
// a fighter leaves its row at the defaults.
MatchResult ArenaManager::MakeResult() const {
    MatchResult r;
    r.playerTeam = playerTeam;
    for (int j = 0; j < kNumberTeam && j < numberTeam; ++j) {
        MatchResult::Team& team = r.teams[static_cast<size_t>(j)];
        team.rank = rank[static_cast<size_t>(j)];
        team.score = TruncToInt(scores[static_cast<size_t>(j)]);
        for (int a = 0; a < kNumberMem && a < numberMem; ++a) {
            MatchResult::Row& row = team.rows[static_cast<size_t>(a)];
            if (const Character* c = FighterOf(j, a)) {
                row.name = c->info->characterName;
                row.kills = c->info->kill;
                row.damage = TruncToInt(c->info->damageGive);
                row.downs = c->info->deathCount;
            }
        }
    }
    return r;
}

// Null can mean a slot out of range, which fails the expectation, or simply a slot with no fighter
// in it.
Character* ArenaManager::FighterOf(int team, int member) const {
    if (!CB_EXPECT(team >= 0 && team < kNumberTeam && member >= 0 && member < kNumberMem, "FighterOf: no such slot")) {
        return nullptr;
    }
    return fighters_[static_cast<size_t>(team)][static_cast<size_t>(member)].get();
}

void ArenaManager::_SetPanelEndGame() {
    // The banner's control may fire twice; the results (and the reward) happen once.
    if (resultsShown_ || !endGame) {
        return;
    }
    // Raised before any other work, so a second call made from within the steps below returns at
    // the check above.
    resultsShown_ = true;
    // Stored before MakeResult copies it; PlayerScore reads the same field later.
    rank = RankTeams({scores[0], scores[1], scores[2]}, rank);
    result_ = MakeResult();
    GUIController* hud = gUIController.get();
    if (hud != nullptr) {
        hud->ShowResults(result_, iconRank, bgrResulePlayer);
    }
    for (int j = 0; j < numberTeam; ++j) {
        for (int a = 0; a < numberMem; ++a) {
            Character* c = FighterOf(j, a);
            if (c != nullptr) {
                if (UIOnHealthController* plate = c->UIOnHead.get()) {
                    plate->gameObject().SetActive(false);
                }
                c->gameObject().SetActive(false);
            }
            if (AIController* ai = AITeams[j][a].get()) {
                ai->gameObject().SetActive(false);
            }
        }
    }
    // The loop above reaches only the team slots; this one takes in the robots as well.
    for (Character* c : world().FindObjectsOfType<Character>()) {
        c->gameObject().SetActive(false);
    }
    if (hud != nullptr) {
        GUIController::Show(hud->beginEndGame, false);
        GUIController::Show(hud->endGamePanel, true);
    }
    // BeginEndGame stopped time. It runs again only now, when the fighters and their brains are
    // off and cannot act behind the results.
    world().SetTimeScale(1);
    if (CoinEndGame* coins = coinEndGame.get()) {
        coins->CoinEndGameActive();
    }
    if (onResultsShown) {
        onResultsShown();
    }
}

float ArenaManager::PlayerScore() const {
    const Character* p = playerCharacter.get();
    if (p == nullptr) {
        return 0;
    }
    // The rank used here is the final one only after _SetPanelEndGame has run. The qualified name
    // reaches the free function, since the plain name would find this method.
    return cagebreak::PlayerScore(p->info->damageGive, p->info->kill, p->info->deathCount,
                                  rank[static_cast<size_t>(std::clamp(playerTeam, 0, kNumberTeam - 1))]);
}

void ArenaManager::_GoHome() {
    // The home scene brings fresh ones, and the sign-in runs again for them.
    if (GameManagerAll* gm = GameManagerAll::Instance()) {
        world().Destroy(gm->gameObject());
    }
    if (VideoAdsManager* v = VideoAdsManager::Instance()) {
        world().Destroy(v->gameObject());
    }
    world().LoadScene(0);
}

// Notes the clock on pausing and, on return, gives each team points for the time away. With
// startTime 10, a pause at 100 and a return at 130, timeBefore is 90 and away is 30. An absence of
// 5 seconds or less earns nothing.
void ArenaManager::OnApplicationPause(bool pausedNow) {
    if (pausedNow) {
        paused = true;
        t1 = Now();
        timeBefore = t1 - startTime;
        return;
    }
    if (!paused || !(Now() - t1 > 5.0f)) {
        return;
    }
    float away = Now() - t1;
    for (int team = 0; team < kNumberTeam; ++team) {
        // Drawn afresh for each team, so equal scores can receive different amounts.
        float r = world().random().Range(0.75f, 1.0f);
        compensating_ = true;
        // Goes through AddScore so the listener and the HUD hear of it; that method also drops
        // team numbers beyond numberTeam.
        AddScore(team, PauseCompensation(scores[static_cast<size_t>(team)], timeBefore, away, r));
        compensating_ = false;
    }
    paused = false;
}

} // namespace cagebreak
