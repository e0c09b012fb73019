// Pictures of a scripted arena fight for eyes, not for assertions: runs only when
// CAGEBREAK_FIGHT_SHOT names an output folder and a display is there (xvfb-run).
//   CAGEBREAK_FIGHT_SHOT=/tmp/fight xvfb-run -a -s "-screen 0 1280x720x24"
//       build/tests/test_game --gtest_filter='FightShot.*'

#include "combat/cage.h"
#include "combat/health_controller.h"
#include "fighter/character.h"
#include "hud/camera_controller.h"
#include "match/arena_manager.h"
#include "motion/character_movement.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"
#include "platform/ui/ui.h"
#include "profile/game_manager_all.h"
#include "scenes/arena_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace cagebreak {
namespace {

// Plays a scripted fight in the real arena scene and saves pictures of it at four stages. It opens
// a window, installs the platform systems in a world, loads the arena and runs frames until the
// match has started. The player then shoots an opponent down, and a team mate of that opponent
// takes over firing until the fighter is up again. Without the output variable, a display or a
// window, the test skips.
TEST(FightShot, ShotsDownCageAndRevival) {
    const char* out = std::getenv("CAGEBREAK_FIGHT_SHOT");
    if (out == nullptr || std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "set CAGEBREAK_FIGHT_SHOT and run under a display";
    }
    // Parent folders are made as well, and a folder that exists already is no error, so runs can
    // share one output path.
    std::filesystem::create_directories(out);
    WindowOptions wo;
    wo.vsync = false;
    std::unique_ptr<Window> window = Window::Create(wo);
    if (!window) {
        GTEST_SKIP() << "no OpenGL window";
    }
    {
        // The inner block destroys the world, and with it the renderer that holds a raw pointer to
        // the window, before window.reset() runs below. Merging the scopes would leave the
        // renderer with a dead window.
        World world;
        InstallPhysics(world);
        InstallNavigation(world);
        InstallAnimation(world);
        RendererOptions ro;
        ro.window = window.get();
        ro.qualityLevel = kDefaultQualityLevel; // the look as a GPU shows it, also under llvmpipe
        Renderer& renderer = InstallRenderer(world, ro);
        InstallInput(world);
        InstallUi(world, UiOptions{UiDrawMode::Gl});
        InstallAudio(world, AudioOptions{true, 1, false});
        Template gm{"GameManagerAll", true, [](GameObject& root) {
                        auto& g = root.AddComponent<GameManagerAll>();
                        g.testArena = true;
                        g.matchTime = 90;
                        g.user.matchs = 5;
                    }};
        world.Instantiate(gm, Vec3(0), IdentityQuat());
        auto content = LoadContentTables(ContentDir());
        ASSERT_TRUE(content.has_value());
        ArenaSceneOptions o;
        o.content = *content;
        o.numberRobots = 0;
        // The options are captured by copy, so the scene builder keeps its own content tables
        // however late or often it is run.
        world.RegisterScene(kArenaSceneIndex, [o](World& w) { BuildArenaScene(w, o); });
        world.LoadSceneNow(kArenaSceneIndex);
        ArenaManager* am = ArenaManager::Instance();
        // The wait is capped at 600 frames of 1/60 s, that is 10 simulated seconds, so a match
        // that never starts can't hang the run.
        for (int i = 0; i < 600 && !am->gameStarted(); ++i) {
            world.Frame(1.0 / 60);
            window->Swap();
        }
        // With the follow controller off, the camera keeps the fixed pose it is given below.
        if (CameraController* follow = am->cameraController.get()) {
            follow->SetEnabled(false);
        }
        Character* p = am->playerCharacter.get();
        ASSERT_NE(p, nullptr);
        Character* e = nullptr;
        Character* mate = nullptr;
        // The first fighter outside the player's team becomes the target, and the next one of the
        // target's own team becomes its rescuer. Fighters of a third team found in between are
        // passed over.
        for (Character* c : world.FindObjectsOfType<Character>()) {
            if (c == p || c->info->team == p->info->team) {
                continue;
            }
            if (e == nullptr) {
                e = c;
            } else if (mate == nullptr && c->info->team == e->info->team) {
                mate = c;
            }
        }
        ASSERT_TRUE(e != nullptr && mate != nullptr);
        Vec3 centre = DefaultArenaGeometry().patrolPoints.front();
        // Only the patrol point's horizontal place is wanted, so the fighters are set down at
        // height 0.
        centre.y = 0;
        p->transform().SetPosition(centre + Vec3(-3, 0, 0));
        e->transform().SetPosition(centre + Vec3(3, 0, 0));
        mate->transform().SetPosition(centre + Vec3(3, 0, 8));
        GameObject* cam = world.FindWithTag("MainCamera");
        ASSERT_NE(cam, nullptr);
        Quat q = EulerToQuat(Vec3(40, 0, 0));
        // The camera backs off 13 units along its own view direction from centre + (0, 1, 3), so
        // that point stays in the middle of the picture even if the pitch is changed.
        cam->transform().SetPositionAndRotation(centre + Vec3(0, 1, 3) - (q * vec::Forward) * 13.0f, q);
        // Aim comes before Shoot so that the shot uses this frame's target position. The zero move
        // keeps the shooter standing.
        auto fire = [](Character& c, Vec3 at) {
            c.characterMovement->Aim(at);
            c.characterMovement->Shoot();
            c.characterMovement->Move(Vec3(0));
        };
        auto shot = [&](const char* name) {
            EXPECT_TRUE(renderer.CaptureScreenshot(std::string(out) + "/" + name + ".png")) << name;
        };
        int frame = 0;
        bool shotFired = false;
        bool shotDown = false;
        // At most 2400 frames, or 40 simulated seconds. The loop normally ends earlier, at the
        // break after the cage picture.
        for (; frame < 60 * 40; ++frame) {
            // Once the target is down the mate fires at it instead, since its shots are the ones
            // that lead to the cage and the revival pictures.
            if (!e->death) {
                fire(*p, e->transform().position());
            } else {
                fire(*mate, e->transform().position());
            }
            world.Frame(1.0 / 60);
            if (!shotFired && world.FindWithTag("Bullet") != nullptr) {
                // Four more frames let the projectiles fly clear of the muzzle. No new orders are
                // given meanwhile.
                for (int i = 0; i < 4; ++i) {
                    world.Frame(1.0 / 60);
                }
                shot("1_projectiles");
                shotFired = true;
            }
            if (e->death && !shotDown) {
                world.Frame(1.0 / 60);
                shot("2_down");
                shotDown = true;
            }
            // The checkCage handle is tested before it is followed, and the picture waits until
            // the cage object itself is switched on.
            if (shotDown && e->healthController->checkCage &&
                e->healthController->checkCage->cageController->gameObject().activeSelf()) {
                // Half a second of further fire (30 frames) puts the mate's shots at the cage into
                // the picture.
                for (int i = 0; i < 30; ++i) {
                    fire(*mate, e->transform().position());
                    world.Frame(1.0 / 60);
                }
                shot("3_caged");
                break;
            }
            window->Swap();
        }
        // Carries on for up to 20 simulated seconds and stops as soon as the fighter is no longer
        // down.
        for (int i = 0; i < 60 * 20 && e->death; ++i) {
            fire(*mate, e->transform().position());
            world.Frame(1.0 / 60);
            window->Swap();
        }
        for (int i = 0; i < 6; ++i) {
            world.Frame(1.0 / 60);
        }
        shot("4_revived");
    }
    window.reset();
}

} // namespace
} // namespace cagebreak
