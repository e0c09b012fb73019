// Playing through the real window loop: SDL events from a virtual game controller and
// from the mouse acting as a finger reach the HUD and move the player's hero. With
// CAGEBREAK_PLAY_SHOTS set to a folder, each run also leaves a screenshot there.

#include "combat/health_controller.h"
#include "fighter/character.h"
#include "hud/easy_joystick.h"
#include "hud/gui_controller.h"
#include "match/arena_manager.h"
#include "motion/ai_controller.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/render/app_loop.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"
#include "platform/ui/ui.h"
#include "scenes/arena_session.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace cagebreak {
namespace {

class SdlPlay : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no DISPLAY (run under xvfb-run)";
        }
        // Tests run side by side on one display, where this window may not have the
        // focus; SDL drops controller events for unfocused windows unless told otherwise.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        WindowOptions wo;
        wo.width = 1280;
        wo.height = 720;
        wo.vsync = false;
        window = Window::Create(wo);
        if (!window) {
            GTEST_SKIP() << "no OpenGL 3.3 window";
        }
        WorldOptions options;
        options.seed = 5;
        world = std::make_unique<World>(std::move(options));
        RendererOptions ro;
        ro.window = window.get();
        ro.qualityLevel = 1;
        InstallRenderer(*world, ro);
        input = &InstallInput(*world);
        input->SetMouseAsTouch(touch); // before the build: the HUD reads it then
        InstallUi(*world, UiOptions{UiDrawMode::Gl});
        InstallAudio(*world, AudioOptions{true, 1, false});
        ArenaRunSettings settings;
        settings.windowless = false;
        settings.autoConfirm = true;
        settings.matchTime = 60;
        ASSERT_TRUE(SetUpArenaTest(*world, settings));
    }

    void TearDown() override {
        world.reset(); // GL objects go while the window's context is current
        window.reset();
    }

    // Runs the window loop for `frames` frames, calling `script` before each.
    void Run(int64_t frames, std::function<void(int64_t)> script, const char* shot) {
        AppLoopOptions loop;
        loop.frames = frames;
        loop.beforeFrame = std::move(script);
        // Game time by frames, not by the wall clock: a loaded machine plays the script
        // in the same steps as an idle one.
        loop.frameTime = 1.0 / 60;
        if (const char* dir = std::getenv("CAGEBREAK_PLAY_SHOTS")) {
            loop.screenshot = (std::filesystem::path(dir) / shot).string();
        }
        EXPECT_EQ(RunAppLoop(*world, *window, loop), 0);
    }

    // Waits through the loading overlay until the match runs.
    void UntilStarted() {
        for (int i = 0; i < 600 && !ArenaManager::Instance()->gameStarted(); ++i) {
            world->Frame(1.0 / 30);
        }
        ASSERT_TRUE(ArenaManager::Instance()->gameStarted());
    }

    Character& Hero() { return *ArenaManager::Instance()->playerCharacter.get(); }

    bool touch = false;
    std::unique_ptr<Window> window;
    std::unique_ptr<World> world;
    InputSystem* input = nullptr;
};

class SdlTouchPlay : public SdlPlay {
protected:
    SdlTouchPlay() { touch = true; }
};

TEST_F(SdlPlay, AVirtualControllerMovesTheHeroAndItsButtonsAct) {
    UntilStarted();
    // One loop from plugging in to unplugging: the loop opens the controllers it is told
    // of, and closes them when it ends.
    int index = -1;
    SDL_Joystick* pad = nullptr;
    Vec3 start = Hero().transform().position();
    Vec3 moved{0};
    bool connected = false, rolled = false;
    float aimX = 0;
    Run(
        100,
        [&](int64_t frame) {
            if (frame == 0) {
                SDL_VirtualJoystickDesc desc{};
                desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
                desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
                desc.naxes = SDL_CONTROLLER_AXIS_MAX;
                desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
                desc.name = "Scripted pad";
                index = SDL_JoystickAttachVirtualEx(&desc);
                pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
                // The left stick is already held when the pad is plugged in: right and a
                // little up, for the whole run.
                if (pad != nullptr) {
                    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
                    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -8000);
                }
                return;
            }
            if (pad == nullptr) {
                return;
            }
            connected = connected || input->gamepadConnected();
            rolled = rolled || input->GetGamepadButtonDown(GamepadButton::A);
            if (frame == 90) {
                moved = Hero().transform().position() - start;
                aimX = input->GetGamepadAxis(GamepadAxis::RightX);
                SDL_JoystickClose(pad);
                SDL_JoystickDetachVirtual(index);
                pad = nullptr;
                return;
            }
            // Later the right stick is held past 0.75 (aiming).
            SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, frame > 40 ? 32767 : 0);
            SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, frame == 60 ? 1 : 0);
        },
        "gamepad.png");

    ASSERT_GE(index, 0) << SDL_GetError();
    EXPECT_TRUE(connected);
    EXPECT_TRUE(rolled) << "the A press arrived as one press";
    EXPECT_GT(moved.x, 2.0f) << "the left stick, held since the pad came, drove the hero to the right";
    EXPECT_GT(aimX, 0.9f);
    EXPECT_FALSE(input->gamepadConnected()) << "unplugged";
}

TEST_F(SdlTouchPlay, TheMouseAsAFingerDragsTheMoveStick) {
    UntilStarted();
    GUIController* hud = ArenaManager::Instance()->gUIController.get();
    ASSERT_NE(hud, nullptr);
    EasyJoystick* stick = hud->moveJoystick.get();
    ASSERT_NE(stick, nullptr);
    Vec2 at = stick->GetComponent<RectTransform>()->pivotScreenPosition();
    Uint32 windowId = SDL_GetWindowID(static_cast<SDL_Window*>(window->nativeHandle()));
    // Screen positions count up from the bottom; SDL's window points from the top.
    float height = window->windowSize().y;
    auto push = [&](Uint32 type, Vec2 p) {
        p.y = height - p.y;
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = windowId;
            e.motion.x = static_cast<int>(p.x);
            e.motion.y = static_cast<int>(p.y);
            e.motion.state = SDL_BUTTON_LMASK;
        } else {
            e.button.windowID = windowId;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = static_cast<int>(p.x);
            e.button.y = static_cast<int>(p.y);
        }
        SDL_PushEvent(&e);
    };

    Vec3 start = Hero().transform().position();
    Run(
        80,
        [&](int64_t frame) {
            if (frame == 0) {
                push(SDL_MOUSEMOTION, at);
                push(SDL_MOUSEBUTTONDOWN, at);
            } else if (frame < 10) {
                push(SDL_MOUSEMOTION, at + Vec2(12.0f * static_cast<float>(frame), 0)); // a drag to the right
            }
        },
        "touch.png");
    EXPECT_GT(stick->MoveInput().x, 0.5f) << "the finger still holds the stick to the right";
    Vec3 moved = Hero().transform().position() - start;
    EXPECT_GT(moved.x, 2.0f);

    Run(
        5,
        [&](int64_t frame) {
            if (frame == 0)
                push(SDL_MOUSEBUTTONUP, at + Vec2(108, 0));
        },
        "touch-released.png");
    EXPECT_FALSE(stick->pressed);
}

// With mouse and keyboard the left button fires at will and the right button aims and
// fires on release, wherever on the screen they are pressed (the sticks' corners too).
TEST_F(SdlPlay, TheMouseFiresAndAimsFromAnywhereOnTheScreen) {
    UntilStarted();
    ArenaManager* am = ArenaManager::Instance();
    Character& hero = Hero();
    // An enemy that stands still a few steps from the hero.
    Character* enemy = nullptr;
    for (Character* c : world->FindObjectsOfType<Character>()) {
        if (enemy == nullptr && c->info->team >= 0 && c->info->team < kNumberTeam && c->info->team != am->playerTeam) {
            enemy = c;
        }
    }
    ASSERT_NE(enemy, nullptr);
    for (AIController* ai : world->FindObjectsOfType<AIController>(true)) {
        ai->thinking = false;
        if (ai->character.get() == enemy) {
            ai->PlaceAt(hero.transform().position() + Vec3(3.5f, 0, 0));
        }
    }
    enemy->transform().SetPosition(hero.transform().position() + Vec3(3.5f, 0, 0));
    Uint32 windowId = SDL_GetWindowID(static_cast<SDL_Window*>(window->nativeHandle()));
    Vec2 size = window->windowSize();
    auto push = [&](Uint32 type, Uint8 button, Vec2 p) {
        SDL_Event e{};
        e.type = type;
        int x = static_cast<int>(p.x);
        int y = static_cast<int>(size.y - p.y); // SDL's window points count from the top
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = windowId;
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.windowID = windowId;
            e.button.button = button;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = x;
            e.button.y = y;
        }
        SDL_PushEvent(&e);
    };
    // First aim at the enemy with the right button and let go (before the enemy is down).
    Camera* camera = am->camera.get();
    ASSERT_NE(camera, nullptr);
    float before = hero.info->damageGive;
    Run(
        70,
        [&](int64_t frame) {
            Vec3 target = camera->WorldToScreenPoint(enemy->transform().position() + Vec3(0, 1, 0));
            Vec2 at(target.x, target.y);
            if (frame == 0) {
                push(SDL_MOUSEMOTION, 0, at);
                push(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, at);
            } else if (frame < 20) {
                push(SDL_MOUSEMOTION, 0, at);
            } else if (frame == 20) {
                push(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, at);
            }
        },
        "mouse-aim.png");
    EXPECT_GT(hero.info->damageGive, before) << "the aimed shot hit";
    // The lower-left third (where the move stick sits for fingers), the lower right, the
    // upper left (clear of the minimap's button) and the middle.
    for (Vec2 at : {Vec2(size.x * 0.15f, size.y * 0.2f), Vec2(size.x * 0.85f, size.y * 0.2f),
                    Vec2(size.x * 0.3f, size.y * 0.8f), Vec2(size.x * 0.5f, size.y * 0.5f)}) {
        // Back to full health, so the enemy is still up for the next press.
        enemy->healthController->currentHealth = static_cast<float>(enemy->healthController->maxHealth);
        float dealt = hero.info->damageGive;
        Run(
            70,
            [&](int64_t frame) {
                if (frame == 0) {
                    push(SDL_MOUSEMOTION, 0, at);
                    push(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, at);
                } else if (frame == 60) {
                    push(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, at);
                }
            },
            "mouse-fire.png");
        EXPECT_GT(hero.info->damageGive, dealt) << "left button held at " << at.x << ", " << at.y;
    }
}

} // namespace
} // namespace cagebreak
