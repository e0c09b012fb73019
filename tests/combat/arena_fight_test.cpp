// A scripted fight in the test arena: the player's hero shoots an enemy down, the enemy
// is caged, a team-mate shoots the cage open, and the scores and the result table follow
// the rules.

#include "combat/cage.h"
#include "combat/character_controller.h"
#include "combat/health_controller.h"
#include "fighter/character.h"
#include "fighter/character_stat.h"
#include "hud/gui_controller.h"
#include "match/arena_manager.h"
#include "motion/character_movement.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui.h"
#include "profile/game_manager_all.h"
#include "scenes/arena_scene.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

// Builds a complete arena without a window and steps it until the match has started, so that a
// test begins with fighters it can place and command. Time moves only when world.Frame is called,
// in steps of 1/60 second, which is why the tests count their time limits in frames.
struct ArenaWorld {
    World world;
    ArenaManager* am = nullptr;

    explicit ArenaWorld(int robots = 0) {
        InstallPhysics(world);
        InstallNavigation(world);
        InstallAnimation(world);
        RendererOptions ro;
        ro.null = true;
        InstallRenderer(world, ro);
        InstallInput(world);
        InstallUi(world);
        InstallAudio(world, AudioOptions{true, 1, false});
        Template gm{"GameManagerAll", true, [](GameObject& root) {
                        auto& g = root.AddComponent<GameManagerAll>();
                        g.testArena = true;
                        g.matchTime = 90;
                        g.user.matchs = 5;
                    }};
        world.Instantiate(gm, Vec3(0), IdentityQuat());
        auto content = LoadContentTables(ContentDir());
        EXPECT_TRUE(content.has_value());
        ArenaSceneOptions o;
        o.content = *content;
        o.numberRobots = robots;
        o.botsThink = false; // scripted fighters: only the test's orders move and fire
        // The options are captured by value because the world keeps this builder, while `o` is a
        // local of the constructor.
        world.RegisterScene(kArenaSceneIndex, [o](World& w) { BuildArenaScene(w, o); });
        world.LoadSceneNow(kArenaSceneIndex);
        am = ArenaManager::Instance();
        // Waits at most 600 frames, or 10 seconds. A match that has not started by then raises no
        // error here; the caller has to check gameStarted().
        for (int i = 0; i < 600 && !am->gameStarted(); ++i) {
            world.Frame(1.0 / 60);
        }
    }
    // Returns the first fighter found on `team`, or null. The player's own character is skipped
    // even when `except` is not given, so asking for the player's team yields a team-mate.
    Character* Other(int team, const Character* except = nullptr) {
        for (Character* c : world.FindObjectsOfType<Character>()) {
            if (c->info->team == team && c != except && c != am->playerCharacter.get()) {
                return c;
            }
        }
        return nullptr;
    }
    // Aims at `at`, asks for a shot and stands (what the controls and brains do).
    static void Fire(Character& shooter, Vec3 at) {
        // These orders are given again before each frame for as long as the shooter should keep
        // firing, since the target's position is read afresh every time.
        CharacterMovement* mv = shooter.characterMovement.get();
        mv->Aim(at);
        mv->Shoot();
        mv->Move(Vec3(0));
    }
};

TEST(ArenaFight, ShotDownCagedAndShotFreeByATeamMate) {
    ArenaWorld a;
    ASSERT_TRUE(a.am->gameStarted());
    Character* p = a.am->playerCharacter.get();
    ASSERT_NE(p, nullptr);
    int pTeam = p->info->team;
    // Teams are numbered 0 to 2, so the remainder wraps round: a player on team 2 gets an enemy
    // from team 0.
    Character* e = a.Other((pTeam + 1) % 3);
    ASSERT_NE(e, nullptr);
    Character* mate = a.Other(e->info->team, e);
    ASSERT_NE(mate, nullptr);
    // An open stretch of floor in the middle of the arena.
    Vec3 centre = DefaultArenaGeometry().patrolPoints.front();
    centre.y = 0;
    // The player and the enemy face each other six units apart along x. The team-mate stands nine
    // units off to the side, out of the line between them.
    p->transform().SetPosition(centre + Vec3(-3, 0, 0));
    e->transform().SetPosition(centre + Vec3(3, 0, 0));
    mate->transform().SetPosition(centre + Vec3(3, 0, 9));
    a.world.Frame(1.0 / 60);
    float scoreBefore = a.am->scores[static_cast<size_t>(pTeam)];

    int frames = 0;
    // The limit of 1800 frames, 30 seconds, turns a fight that never ends into a failed assertion
    // instead of a hang.
    for (; frames < 60 * 30 && !e->death; ++frames) {
        ArenaWorld::Fire(*p, e->transform().position());
        a.world.Frame(1.0 / 60);
    }
    ASSERT_TRUE(e->death) << "health left " << e->healthController->currentHealth;
    float damage = p->characterStat->damage;
    // Recovers the number of hits from the total damage, with rounding to absorb float error: 1200
    // given at 400 a shot makes 3 hits.
    int hits = static_cast<int>(std::lround(p->info->damageGive / damage));
    EXPECT_GE(hits, 1);
    EXPECT_EQ(p->info->kill, 1);
    EXPECT_EQ(e->info->deathCount, 1);
    // Downing a fighter is worth 2 points and each hit 0.05, so 3 hits must add 2.15. The
    // tolerance is far below 0.05, so a single hit too many or too few fails.
    EXPECT_NEAR(a.am->scores[static_cast<size_t>(pTeam)] - scoreBefore, 2 + 0.05f * static_cast<float>(hits), 1e-3);
    EXPECT_GE(GUIController::GetText(a.am->gUIController->txtScoreInMatch[static_cast<size_t>(pTeam)]), "2");

    // Two seconds later the enemy stands in its cage.
    CageController* cage = nullptr;
    // Each link from the fighter to its cage may still be empty, so all are tested every frame.
    // The cage must also be active, as having the object is not enough. Three seconds leave one to
    // spare over the expected two.
    for (int i = 0; i < 60 * 3 && cage == nullptr; ++i) {
        a.world.Frame(1.0 / 60);
        HealthController* h = e->healthController.get();
        CheckCage* check = h->checkCage.get();
        if (check != nullptr && check->cageController && check->cageController->gameObject().activeSelf()) {
            cage = check->cageController.get();
        }
    }
    ASSERT_NE(cage, nullptr);
    EXPECT_TRUE(e->death);
    float full = cage->currentHealth;
    // The team-mate shoots the cage; the player's shots cannot touch it.
    int caged = 0;
    // Both shoot at the caged enemy in the same frames, until `death` clears or 20 seconds have
    // passed.
    for (; caged < 60 * 20 && e->death; ++caged) {
        ArenaWorld::Fire(*mate, e->transform().position());
        ArenaWorld::Fire(*p, e->transform().position());
        a.world.Frame(1.0 / 60);
    }
    EXPECT_FALSE(e->death);
    // A cage also has a time of its own, so the release must come more than a second before it.
    // With a timeCage of 10, fewer than 540 frames may pass.
    EXPECT_LT(static_cast<float>(caged) / 60, cage->timeCage - 1) << "freed early by the team-mate's shots";
    EXPECT_GT(full, 0);
    EXPECT_TRUE(e->healthController->isSuper);
    // The half is taken before the cast to float, so a whole-number maximum rounds down: 2401
    // would give 1200.
    EXPECT_EQ(e->healthController->currentHealth, static_cast<float>(e->healthController->maxHealth / 2));
    EXPECT_EQ(mate->info->damageGive, 0.0f); // cage hits are no damage to anyone

    // The result table reads the same counters.
    a.am->BeginEndGame();
    // The end of the match is called directly instead of being waited for, and the table is filled
    // after it has begun.
    a.am->_SetPanelEndGame();
    GUIController* hud = a.am->gUIController.get();
    // Rows are indexed by team, then by member, and the player is expected as member 0. The
    // columns checked are 0 for the name, 1 for kills, 2 for damage cut to a whole number and 3
    // for deaths.
    const auto& playerRow = hud->txtResul[static_cast<size_t>(pTeam)][0];
    EXPECT_EQ(GUIController::GetText(playerRow[1]), "1");
    EXPECT_EQ(GUIController::GetText(playerRow[2]), std::to_string(static_cast<int>(p->info->damageGive)));
    EXPECT_EQ(GUIController::GetText(playerRow[3]), "0");
    const auto& enemyRow = hud->txtResul[static_cast<size_t>(e->info->team)][static_cast<size_t>(e->info->mem)];
    EXPECT_EQ(GUIController::GetText(enemyRow[0]), e->info->characterName);
    EXPECT_EQ(GUIController::GetText(enemyRow[3]), "1");
}

TEST(ArenaFight, ARobotShotDownIsReplacedAndLeavesAWreckAndMaybeAnItemToCollect) {
    ArenaWorld a(2);
    Character* p = a.am->playerCharacter.get();
    ASSERT_NE(p, nullptr);
    // Searches the world anew on each call, because robots vanish and are replaced during the test
    // and a kept list would hold stale pointers.
    auto robots = [&] {
        std::vector<Character*> out;
        for (Character* c : a.world.FindObjectsOfType<Character>()) {
            if (c->info->team == kRobotTeam && !c->death) {
                out.push_back(c);
            }
        }
        return out;
    };
    for (int i = 0; i < 60 * 4 && robots().empty(); ++i) {
        a.world.Frame(1.0 / 60);
    }
    ASSERT_EQ(robots().size(), 2u);
    Vec3 centre = DefaultArenaGeometry().patrolPoints.front();
    centre.y = 0;
    int team = p->info->team;
    // Robots leave an item one time in two: shoot them down until one does.
    GameObject* item = nullptr;
    // At even odds, eight robots in a row without an item happen once in 256 runs.
    for (int kills = 0; kills < 8 && item == nullptr; ++kills) {
        // A handle turns empty when its robot is destroyed, which is what ends the firing loop; a
        // raw pointer could not tell.
        Handle<Character> rh(robots().front());
        p->transform().SetPosition(centre + Vec3(-3, 0, 0));
        rh->transform().SetPosition(centre + Vec3(3, 0, 0));
        a.world.Frame(1.0 / 60);
        float before = a.am->scores[static_cast<size_t>(team)];
        // damageGive keeps adding up over the robots, so the hits on this one come from the
        // difference.
        float given = p->info->damageGive;
        for (int i = 0; i < 60 * 30 && rh; ++i) {
            if (Character* rc = rh.get()) {
                ArenaWorld::Fire(*p, rc->transform().position());
            }
            a.world.Frame(1.0 / 60);
        }
        ASSERT_FALSE(rh);
        int hits = static_cast<int>(std::lround((p->info->damageGive - given) / p->characterStat->damage));
        // A robot brings 1 point where a fighter brings 2, plus the same 0.05 a hit, and it leaves
        // the player's kill counter at 0.
        EXPECT_NEAR(a.am->scores[static_cast<size_t>(team)] - before, 1 + 0.05f * static_cast<float>(hits), 1e-3);
        EXPECT_EQ(p->info->kill, 0);
        EXPECT_EQ(robots().size(), 2u); // replaced at once
        EXPECT_NE(a.world.FindByName("Wreck"), nullptr);
        item = a.world.FindWithTag("HealthItem");
    }
    ASSERT_NE(item, nullptr);
    HealthController* h = p->healthController.get();
    for (int i = 0; i < 60 * 10 && h->healthItems.empty(); ++i) {
        Vec3 to = item->transform().position() - p->transform().position();
        to.y = 0;
        // Steers over the ground towards the item and stops within 0.3 units, which also keeps a
        // zero-length vector out of Normalize.
        p->characterMovement->Move(Magnitude(to) > 0.3f ? Normalize(to) : Vec3(0));
        a.world.Frame(1.0 / 60);
    }
    ASSERT_EQ(h->healthItems.size(), 1u);
    // The collected item is switched off, not destroyed, so it can still be asked for its state
    // here.
    EXPECT_FALSE(item->activeSelf());
    // A known low start makes the gain plain: with a maximum of 3000, the item must bring health
    // from 100 to 1600 and be used up.
    h->currentHealth = 100;
    h->UsingHealthItem();
    EXPECT_EQ(h->currentHealth, static_cast<float>(100 + h->maxHealth / 2));
    EXPECT_TRUE(h->healthItems.empty());
}

} // namespace
} // namespace cagebreak
