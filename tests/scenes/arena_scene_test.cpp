// The arena's content: layout rules, templates that build complete fighters, and a
// whole test-arena match played windowless to its result table.

#include "combat/character_controller.h"
#include "combat/health_controller.h"
#include "fighter/character.h"
#include "fighter/character_stat.h"
#include "hud/camera_controller.h"
#include "hud/gui_controller.h"
#include "hud/stress_receiver.h"
#include "hud/ui_on_health_controller.h"
#include "match/arena_manager.h"
#include "match/coin_end_game.h"
#include "motion/character_movement.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/effects.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui.h"
#include "profile/game_manager_all.h"
#include "scenes/arena_scene.h"
#include "scenes/arena_session.h"
#include "scenes/fighter_templates.h"

#include <gtest/gtest.h>

#include <set>

namespace cagebreak {
namespace {

// Builds a windowless world with the arena scene loaded, ready for a test to step with Frame().
// The systems go in first, then the game-wide object, then the scene, so the test-arena flag and
// match time are already set when the scene is built. No frame has run when the constructor
// returns.
struct Arena {
    World world;
    explicit Arena(uint64_t seed, int matchTime) : world(Options(seed)) {
        InstallPhysics(world);
        InstallNavigation(world);
        InstallAnimation(world);
        RendererOptions ro;
        ro.null = true;
        InstallRenderer(world, ro);
        InstallInput(world);
        InstallUi(world);
        InstallAudio(world, AudioOptions{true, 1, false});
        Template gm{"GameManagerAll", true, [matchTime](GameObject& root) {
                        // The settings are written while the template builds its object, and the
                        // match time is captured by value, so the lambda depends on nothing of the
                        // constructor's frame.
                        auto& g = root.AddComponent<GameManagerAll>();
                        g.testArena = true;
                        g.matchTime = matchTime;
                        g.user.matchs = 5; // not a first match: no tutorial
                    }};
        world.Instantiate(gm, Vec3(0), IdentityQuat());
        auto content = LoadContentTables(ContentDir());
        EXPECT_TRUE(content.has_value());
        ArenaSceneOptions o;
        o.content = *content;
        // The scene builder keeps its own copy of the options, because it stays registered after
        // this constructor's local is gone.
        world.RegisterScene(kArenaSceneIndex, [o](World& w) { BuildArenaScene(w, o); });
        world.LoadSceneNow(kArenaSceneIndex);
    }
    // Static because it runs in the initializer of `world`, before any member exists to be read.
    static WorldOptions Options(uint64_t seed) {
        WorldOptions o;
        o.seed = seed;
        return o;
    }
};

TEST(ArenaScene, LayoutHasGroupsPathNavmeshAndTenHeroes) {
    const ArenaGeometry& g = DefaultArenaGeometry();
    EXPECT_GE(g.spawnGroups.size(), 3u);
    EXPECT_GE(g.patrolPoints.size(), 12u);
    // Spawn groups are far apart.
    for (size_t i = 0; i < g.spawnGroups.size(); ++i) {
        // Starting at i + 1 compares each pair once and never a group with itself, whose distance
        // of 0 would fail.
        for (size_t j = i + 1; j < g.spawnGroups.size(); ++j) {
            EXPECT_GT(Distance(g.spawnGroups[i], g.spawnGroups[j]), 30.0f);
        }
    }
    Arena a(1, 60);
    ArenaManager* am = ArenaManager::Instance();
    ASSERT_NE(am, nullptr);
    // The hero count is exact, while robots, groups and patrol points only have a lower bound and
    // may grow without touching this test.
    EXPECT_EQ(am->HeroList.size(), 10u);
    EXPECT_GE(am->robots.size(), 2u);
    GameObject* path = a.world.FindWithTag("PatrolPath");
    ASSERT_NE(path, nullptr);
    EXPECT_GE(path->childCount(), 12u);
    NavSystem* nav = a.world.GetSystem<NavSystem>();
    ASSERT_NE(nav, nullptr);
    // Every patrol point and spawn point stands on the navigation mesh.
    for (Vec3 p : g.patrolPoints) {
        auto onMesh = nav->SamplePosition(p, 2.0f);
        ASSERT_TRUE(onMesh.has_value()) << p.x << "," << p.z;
        // Getting an answer from the mesh is not enough: the point it returns must lie less than 1
        // unit from the patrol point.
        EXPECT_LT(Distance(*onMesh, p), 1.0f);
    }
}

// Builds each hero of the manager's list in a loaded arena and compares its parts with the content
// tables, which are loaded a second time here as the reference.
TEST(FighterTemplates, EveryHeroBuildsACompleteFighter) {
    Arena a(1, 60);
    ArenaManager* am = ArenaManager::Instance();
    auto content = LoadContentTables(ContentDir());
    ASSERT_TRUE(content.has_value());
    // One index serves both lists, so HeroList must keep the order of the heroes in the content
    // tables.
    for (size_t id = 0; id < am->HeroList.size(); ++id) {
        GameObject& o = a.world.Instantiate(am->HeroList[id], Vec3(0, 0, 0), IdentityQuat());
        Character* c = o.GetComponent<Character>();
        ASSERT_NE(c, nullptr) << id;
        EXPECT_TRUE(o.CompareTag("Player"));
        EXPECT_EQ(o.layer(), kLayerFighter);
        ASSERT_TRUE(c->characterStat && c->healthController && c->characterController && c->characterMovement);
        EXPECT_GE(c->characterStat->maxHealths.size(), 3u);
        EXPECT_GE(c->skinMeshs.size(), 1u) << id;
        const HeroDef& def = content->heroes[id];
        // The weapon's shape must follow the table: the flame flag is copied as it is, and there
        // is one shoot point for each muzzle.
        EXPECT_EQ(c->characterController->isThrowFire, def.weapon.flame);
        EXPECT_EQ(static_cast<int>(c->characterController->shootPoints.size()), def.weapon.muzzles) << id;
        if (def.weapon.flame) {
            ASSERT_TRUE(c->characterController->flame);
            // A flame weapon starts with its flame switched off; heroes without one are not asked
            // for the object at all.
            EXPECT_FALSE(c->characterController->flame->activeSelf());
        }
        EXPECT_TRUE(c->UIOnHead && c->targetLook && c->cicleBottom && c->indicator);
        // Levels count from 1 and the tables from 0, so level "2" must give maxHealths[1]. Health
        // is expected to be filled to that new maximum at once, with no frame in between.
        c->SetInfor("Name", "2");
        EXPECT_EQ(c->characterStat->maxHealth, def.maxHealths[1]);
        EXPECT_EQ(c->healthController->currentHealth, static_cast<float>(def.maxHealths[1]));
        // Each fighter is removed before the next one is built at the same spot.
        a.world.Destroy(o);
    }
}

// Plays a 20 second match for two seeds, opens the result table and takes the coins, checking at
// each stage which panels and buttons are shown.
TEST(ArenaMatch, ATestArenaMatchPlaysToTheResultTable) {
    for (uint64_t seed : {1u, 7u}) {
        Arena a(seed, 20);
        ArenaManager* am = ArenaManager::Instance();
        // At most 2400 frames of 1/60 s, which is 40 seconds for a 20 second match. The limit
        // turns a match that never ends into a failed assertion below instead of an endless loop.
        for (int i = 0; i < 60 * 40 && !am->endGame; ++i) {
            a.world.Frame(1.0 / 60);
        }
        ASSERT_TRUE(am->endGame) << seed;
        GUIController* hud = am->gUIController.get();
        EXPECT_EQ(GUIController::GetText(hud->txtTime), "00:00");
        Character* player = am->playerCharacter.get();
        ASSERT_NE(player, nullptr);
        // Test-arena mode: hero 5 at level 2.
        GameManagerAll* gm = GameManagerAll::Instance();
        EXPECT_EQ(player->characterStat->maxHealth, 950);
        EXPECT_EQ(player->info->characterName, gm->user.username);
        // The test opens the result panel itself here, so the table's texts are read only after
        // this call.
        am->_SetPanelEndGame();
        std::set<std::string> names;
        for (int t = 0; t < kNumberTeam; ++t) {
            // Only the "#" is compared, since the rank behind it depends on how the match went.
            EXPECT_EQ(GUIController::GetText(hud->txtRank[t]).substr(0, 1), "#");
            for (int m = 0; m < kNumberMem; ++m) {
                names.insert(GUIController::GetText(hud->txtResul[t][m][0]));
            }
        }
        // A set drops duplicates, so 12 entries mean 12 different names in the table; two fighters
        // sharing a name would lower the count.
        EXPECT_EQ(names.size(), 12u) << seed;
        EXPECT_TRUE(hud->endGamePanel->activeSelf());
        EXPECT_FALSE(hud->goHomeButton->activeSelf()) << "the coins come first";
        // 240 frames give the coin panel 4 seconds to appear.
        for (int i = 0; i < 60 * 4; ++i) {
            a.world.Frame(1.0 / 60);
        }
        CoinEndGame* coins = am->coinEndGame.get();
        ASSERT_NE(coins, nullptr);
        EXPECT_TRUE(coins->coinPanel->activeSelf());
        // The button is checked straight after the message, so taking the coins must show it
        // without waiting for a frame.
        coins->gameObject().SendMessage("_GetCoin");
        EXPECT_TRUE(hud->goHomeButton->activeSelf());
    }
}

} // namespace
} // namespace cagebreak

namespace cagebreak {
namespace {

// Follows one session over a scene change: a short match to its results, the way home, and a new
// arena with a new game-wide object.
TEST(ArenaSession, HomeFromATestMatchStartsTheNextOneWithAFreshProfile) {
    WorldOptions wo;
    wo.seed = 9;
    World world(std::move(wo));
    ArenaRunSettings s;
    s.matchTime = 5;
    // With this set the test never opens the results or takes the coins itself; it only runs
    // frames until they are done.
    s.autoConfirm = true;
    ASSERT_TRUE(SetUpArenaTest(world, s));
    // A handle rather than a pointer, because the object is expected to be destroyed and a handle
    // can then be asked whether it still refers to something.
    Handle<GameManagerAll> first = GameManagerAll::InstanceHandle();
    ASSERT_TRUE(first);
    ArenaManager* am = ArenaManager::Instance();
    // The 5 second match gets up to 20 seconds to show its results.
    for (int i = 0; i < 60 * 20 && !am->resultsShown(); ++i) {
        world.Frame(1.0 / 60);
    }
    ASSERT_TRUE(am->resultsShown());
    GUIController* hud = am->gUIController.get();
    for (int i = 0; i < 60 * 10 && !hud->goHomeButton->activeSelf(); ++i) {
        world.Frame(1.0 / 60);
    }
    EXPECT_TRUE(hud->goHomeButton->activeSelf()) << "unattended runs take the coins too";
    // `am` and `hud` belong to the arena being left, so after this call the manager is fetched
    // again through Instance().
    am->_GoHome();
    world.Frame(1.0 / 60); // home: a new game-wide object
    world.Frame(1.0 / 60); // and the arena again
    world.Frame(1.0 / 60);
    EXPECT_EQ(world.activeSceneIndex(), kArenaSceneIndex);
    ASSERT_NE(GameManagerAll::Instance(), nullptr);
    EXPECT_FALSE(first); // the old one went with the way home
    // Exactly one: the old object must not survive beside the new one, and the new one must not be
    // created twice.
    EXPECT_EQ(world.FindObjectsOfType<GameManagerAll>().size(), 1u);
    EXPECT_NE(ArenaManager::Instance(), nullptr);
    // A manager whose match has not started shows that this is a new arena and not the finished
    // one.
    EXPECT_FALSE(ArenaManager::Instance()->gameStarted());
}

} // namespace
} // namespace cagebreak

namespace cagebreak {
namespace {

TEST(ArenaHud, TheMinimapOpensAndABlastNearThePlayersHeroShakesTheView) {
    Arena a(2, 60);
    ArenaManager* am = ArenaManager::Instance();
    // Waits up to 10 seconds of game time for the match to start.
    for (int i = 0; i < 600 && !am->gameStarted(); ++i) {
        a.world.Frame(1.0 / 60);
    }
    ASSERT_TRUE(am->gameStarted());
    // The minimap: hidden with its camera until its button is pressed.
    GUIController* hud = am->gUIController.get();
    ASSERT_TRUE(hud->minimap && hud->btnMinimap && hud->cameraO);
    EXPECT_FALSE(hud->minimap->activeSelf());
    EXPECT_FALSE(hud->cameraO->activeSelf());
    ASSERT_NE(hud->cameraO->GetComponent<Camera>(), nullptr);
    EXPECT_TRUE(hud->cameraO->GetComponent<Camera>()->targetTexture != nullptr);
    // Calls the handler by its name, so renaming the method breaks this line at run time and not
    // at compile time.
    a.world.messages().Call(*hud, "_OpenMinimap");
    EXPECT_TRUE(hud->minimap->activeSelf());
    EXPECT_TRUE(hud->cameraO->activeSelf());
    EXPECT_FALSE(hud->btnMinimap->activeSelf());
    StressReceiver* stress = am->cameraController->GetComponent<StressReceiver>();
    ASSERT_NE(stress, nullptr);
    // No frame runs from here to the end, so the hero stays at this position for both blasts.
    Vec3 hero = am->playerCharacter->transform().position();
    // The far blast comes first because it must leave the trauma at exactly 0. At 40 units it adds
    // nothing with a 12 passed as the last argument; at 3 units it adds something, but no more
    // than the 0.6 passed in.
    am->ShakeNear(hero + Vec3(40, 0, 0), 0.6f, 12.0f);
    EXPECT_EQ(stress->_trauma, 0.0f);
    am->ShakeNear(hero + Vec3(3, 0, 0), 0.6f, 12.0f);
    EXPECT_GT(stress->_trauma, 0.0f);
    EXPECT_LE(stress->_trauma, 0.6f);
}

} // namespace
} // namespace cagebreak
