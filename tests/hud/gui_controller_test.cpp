// The player's hands: the right stick's manual aim and auto-fire, moves at the hero's own
// speed from every input, the keyboard's rescue call, the sticks only for fingers, and the
// graphics settings panel with its stored level.

#include "combat/combat_fixture.h"
#include "hud/easy_joystick.h"
#include "hud/gui_controller.h"
#include "match/arena_manager.h"
#include "platform/core/messages.h"
#include "platform/core/preferences.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/ui/theme.h"
#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"
#include "scenes/arena_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace cagebreak {
namespace {

// The combat fixture's fighters with the HUD's sticks, driven by real pointer events.
struct HudRig : test::CombatFixture {
    // The renderer, input and UI are installed before the canvas and sticks are made, and the HUD
    // is enabled after its handles are set, so its first frame finds the complete set. isMobile
    // starts out true, so a test of mouse, keyboard or pad beside them has to clear it.
    HudRig() : CombatFixture(test::Director::With) {
        RendererOptions ro;
        // The null renderer draws nothing but still keeps a quality level, which the settings
        // tests set and read back.
        ro.null = true;
        renderer = &InstallRenderer(world, ro);
        input = &InstallInput(world);
        InstallUi(world, UiOptions{UiDrawMode::None});
        // Binds the message names, such as _OpenSetting, to the controller's methods. SendMessage
        // with those names depends on this call.
        GUIController::BindMessages(world.messages());
        GameObject& canvas = theme::CreateCanvas(world, "Sticks");
        move = &CreateJoystick(canvas, "MoveJoystick", theme::Layout::At(Vec2(0, 0), Vec2(230, 210), Vec2(0)), false);
        aim = &CreateJoystick(canvas, "RotateJoystick", theme::Layout::At(Vec2(1, 0), Vec2(-230, 210), Vec2(0)), true);
        hero = Fighter("Hero", Vec3(0), {.team = 0});
        GameObject& indicator = world.CreateObject("AimIndicator", &hero.root());
        indicator.transform().SetLocalPosition(Vec3(0, 0.05f, 0));
        // Hidden at the start, so a test that finds the indicator active knows that the HUD
        // switched it on.
        indicator.SetActive(false);
        hero.c->indicator = Handle<GameObject>(&indicator);
        hud->moveJoystick = Handle<EasyJoystick>(move);
        hud->rotateJoystick = Handle<EasyJoystick>(aim);
        hud->character = Handle<Character>(hero.c);
        hud->isMobile = true;
        hud->SetEnabled(true);
        Frames(2);
    }

    GameObject& indicator() const { return *hero.c->indicator.get(); }
    // A point `coordinates` of the stick's radius away from the aiming stick's centre.
    Vec2 AimAt(Vec2 coordinates) const {
        RectTransform& r = *aim->GetComponent<RectTransform>();
        return r.pivotScreenPosition() + coordinates * aim->dragRadius * r.pixelsPerUnit();
    }
    // The horizontal direction from the hero to its aim point.
    Vec3 AimDirection() const {
        // Drops the height before normalising, so a target above or below the hero does not
        // shorten the horizontal direction. The aim point must differ from the hero's position in
        // x or z, or there is no direction to return.
        Vec3 to = hero.mv->target - hero.root().transform().position();
        to.y = 0;
        return Normalize(to);
    }

    Renderer* renderer = nullptr;
    InputSystem* input = nullptr;
    EasyJoystick* move = nullptr;
    EasyJoystick* aim = nullptr;
    test::FighterParts hero;
};

// Compares component by component and does not normalise, so both vectors must have the same
// length. That also makes it usable for plain positions, as the rescue call test does.
void ExpectDirection(Vec3 actual, Vec3 expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-3f) << what;
}

// Each case pushes the aiming stick through `pushes` (one frame each, as coordinates)
// and lifts it; the shot must go along `expected`, or at the enemy when there is one
// and the push stayed short.
TEST(GUIControllerTouch, AReleaseFiresByHandPastTheThresholdAndAtTheEnemyOrAheadOtherwise) {
    struct Case {
        const char* name;
        bool enemy;
        std::vector<Vec2> pushes;
        std::optional<Vec3> expected; // empty: at the enemy
        bool manual;
    };
    // The rows bracket the manual aim threshold: a push of 0.7 stays automatic, while (-0.6, 0.6),
    // about 0.85 long, counts as manual. The second row shows that manual aim, once entered,
    // survives a return to 0.2 and keeps the direction of the last long push.
    const Case cases[] = {
        {"a push to 0.7 fires at the enemy, not along the stick", true, {Vec2(-0.7f, 0)}, std::nullopt, false},
        {"0.9 down, back to 0.2 right: along the last long push",
         true,
         {Vec2(0, -0.9f), Vec2(0.2f, 0)},
         Vec3(0, 0, -1),
         true},
        {"a tap with no enemy fires straight ahead", false, {}, Vec3(1, 0, 0), false},
        {"a short push with no enemy fires ahead too", false, {Vec2(0, 0.5f)}, Vec3(1, 0, 0), false},
        {"a long push with no enemy fires along it", false, {Vec2(-0.6f, 0.6f)}, Normalize(Vec3(-1, 0, 1)), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HudRig rig;
        // The hero faces +x.
        rig.hero.root().transform().SetRotation(LookRotation(Vec3(1, 0, 0)));
        // Stands at distance 5 in direction (0.8, 0, 0.6), which matches neither the hero's facing
        // nor a push in the table. A shot at the enemy cannot be mistaken for one along the stick
        // or straight ahead.
        Vec3 enemyAt(4, 0, 3);
        Handle<Character> enemy;
        if (k.enemy) {
            enemy = Handle<Character>(rig.Fighter("Enemy", enemyAt, {.team = 1}).c);
            // The targeting needs a few frames to pick up a newly placed fighter. Without them the
            // hero would have no enemy yet, and the release would fire ahead.
            rig.Frames(3);
            ASSERT_EQ(rig.hero.cc->enemy.get(), enemy.get()) << "the targeting sphere found the enemy";
        }
        rig.input->Queue(InputEvent::TouchDown(1, rig.AimAt(Vec2(0))));
        rig.Frames(1);
        for (Vec2 p : k.pushes) {
            rig.input->Queue(InputEvent::TouchMove(1, rig.AimAt(p)));
            // One frame per push, so the HUD sees the positions one after another. Queued together
            // they could collapse into the last one, and the second row would lose its long push.
            rig.Frames(1);
        }
        EXPECT_EQ(rig.hud->pressed, k.manual);
        EXPECT_EQ(rig.indicator().activeSelf(), k.manual) << "the indicator shows only in manual aim";
        EXPECT_FALSE(rig.hero.mv->shoting) << "nothing fires before the release";
        // The finger lifts where it last was, so the release itself adds no movement that could
        // change the aim.
        Vec2 last = k.pushes.empty() ? Vec2(0) : k.pushes.back();
        rig.input->Queue(InputEvent::TouchUp(1, rig.AimAt(last)));
        rig.Frames(1);
        EXPECT_TRUE(rig.hero.mv->shoting) << "the release fired";
        ExpectDirection(rig.AimDirection(), k.expected.value_or(Normalize(enemyAt)), "aim");
        EXPECT_FALSE(rig.hud->pressed);
        EXPECT_FALSE(rig.indicator().activeSelf());
        EXPECT_FALSE(rig.aim->pointerUp) << "the release is handled";
    }
}

TEST(GUIControllerTouch, EachReleaseFiresOnce) {
    HudRig rig;
    // Shortens the shot pacing to 0.05 s. The ten frames below last 0.2 s, so the pacing cannot be
    // what prevents a second shot.
    rig.hero.mv->waitNextShoot = 0.05f;
    rig.input->Queue(InputEvent::TouchDown(1, rig.AimAt(Vec2(0))));
    rig.Frames(1);
    rig.input->Queue(InputEvent::TouchUp(1, rig.AimAt(Vec2(0))));
    rig.Frames(1);
    ASSERT_TRUE(rig.hero.mv->shoting);
    // An accepted shot moves nextShootTime on. Comparing it later reveals a repeated shot even if
    // shoting has been cleared again by then.
    double next = rig.hero.mv->nextShootTime;
    rig.hero.mv->CancelShot();
    rig.Frames(10); // long past the shot pacing: another shot would be accepted
    EXPECT_EQ(rig.hero.mv->nextShootTime, next);
    EXPECT_FALSE(rig.hero.mv->shoting);
}

TEST(GUIControllerTouch, TheLeftStickMovesTheHero) {
    HudRig rig;
    RectTransform& r = *rig.move->GetComponent<RectTransform>();
    Vec2 centre = r.pivotScreenPosition();
    rig.input->Queue(InputEvent::TouchDown(0, centre));
    rig.Frames(1);
    rig.input->Queue(InputEvent::TouchMove(0, centre + Vec2(0, 65) * r.pixelsPerUnit()));
    rig.Frames(25); // half a second at speed 4
    Vec3 p = rig.hero.root().transform().position();
    // Full speed would cover about 2 units in this time. Asking for more than 1 leaves room for a
    // push that is not quite full, because this test is about direction and not about speed.
    EXPECT_GT(p.z, 1.0f) << "moved along world z for screen up";
    EXPECT_NEAR(p.x, 0, 0.05f);
}

// The hero's team-mate bots, each with a brain the rescue call reaches.
TEST(GUIControllerKeys, PressingCTwiceCallsTheTeamTwiceAndCalledStaysSet) {
    HudRig rig;
    std::vector<AIController*> brains;
    for (int m = 1; m < 3; ++m) {
        test::FighterParts mate = rig.Fighter("Mate", Vec3(-5.0f * m, 0, 0), {.team = 0});
        auto& ai = rig.world.CreateObject("Brain").AddComponent<AIController>();
        ai.character = Handle<Character>(mate.c);
        // The brains go into slots 1 and 2 of row 0, the row that matches the hero's team number.
        // The call has to find them through this table.
        rig.arena->AITeams[0][static_cast<size_t>(m)] = Handle<AIController>(&ai);
        brains.push_back(&ai);
    }
    test::FighterParts other = rig.Fighter("Other", Vec3(9, 0, 9), {.team = 1});
    auto& otherAi = rig.world.CreateObject("Brain").AddComponent<AIController>();
    otherAi.character = Handle<Character>(other.c);
    // A bot in another team's row, there to show that the call does not run through the whole
    // table.
    rig.arena->AITeams[1][1] = Handle<AIController>(&otherAi);
    rig.hud->isMobile = false;
    rig.hero.c->info->team = 0;

    const Vec3 spots[] = {Vec3(2, 0, 1), Vec3(-3, 0, 6)};
    ScriptedInput script;
    rig.input->AddSource(script);
    for (int i = 0; i < 2; ++i) {
        rig.hero.root().transform().SetPosition(spots[i]);
        for (AIController* ai : brains) {
            // Clears the answer to the previous call, so recusing being true after the key press
            // must come from the new one. The hero has moved as well, which exposes a target left
            // over from the first call.
            ai->EndCall();
        }
        script.TapKey(rig.world.time().frameCount, Key::C);
        rig.world.Frame(0.02);
        for (AIController* ai : brains) {
            EXPECT_TRUE(ai->recusing) << "call " << i;
            ExpectDirection(ai->target, spots[i], "the call's place");
        }
        // Still true in the second round, although the bots' own state was reset in between. The
        // flag must not block a further call.
        EXPECT_TRUE(rig.hero.c->called);
        rig.world.Frame(0.02); // the key comes up
    }
    EXPECT_FALSE(otherAi.recusing) << "another team's bots are not called";
    // The script is a local declared after the rig and so is destroyed first. The input system
    // must let go of it before that happens.
    rig.input->RemoveSource(script);
}

// Mouse and keyboard: a camera above the hero looking down at it and a wide floor.
struct DeskRig : HudRig {
    // The floor box is 1 unit thick and centred at -0.5, so its top lies at height 0, where the
    // fighters stand. It reaches 300 units in each horizontal direction, so the far point used in
    // the ray test is on it. The camera looks down at 45 degrees, straight at the origin.
    DeskRig() {
        hud->isMobile = false;
        GameObject& floor = world.CreateObject("Floor");
        floor.SetLayer(kLayerFloor);
        floor.transform().SetPosition(Vec3(0, -0.5f, 0));
        floor.AddComponent<BoxCollider>(Vec3(600, 1, 600));
        GameObject& camObject = world.CreateObject("Camera");
        camObject.transform().SetPosition(Vec3(0, 20, -20));
        camObject.transform().SetRotation(LookRotation(Vec3(0, -20, 20)));
        camera = &camObject.AddComponent<Camera>();
        hud->camera_m = Handle<Camera>(camera);
        Frames(2);
    }
    // Projects a world point to the pointer position that covers it. The HUD's ray goes the
    // opposite way, so aiming at Screen(p) for a floor point p should come back to p.
    Vec2 Screen(Vec3 worldPoint) const { return Vec2(camera->WorldToScreenPoint(worldPoint)); }
    // Gives the event a frame of its own, so a press and its release are seen as two separate
    // steps.
    void Mouse(InputEvent e) {
        input->Queue(std::move(e));
        Frames(1);
    }

    Camera* camera = nullptr;
};

TEST(GUIControllerMouse, TheRightButtonAimsAtTheFloorUnderThePointerAndFiresOnRelease) {
    DeskRig rig;
    Vec3 spot(3, 0, -4);
    Vec2 p = rig.Screen(spot);
    rig.Mouse(InputEvent::MouseMove(p));
    rig.Mouse(InputEvent::MouseDown(MouseButton::Right, p));
    EXPECT_TRUE(rig.indicator().activeSelf());
    EXPECT_NEAR(rig.hero.mv->target.x, spot.x, 0.01f);
    EXPECT_NEAR(rig.hero.mv->target.z, spot.z, 0.01f);
    // The ray meets the floor, but the aim takes just x and z from there. Keeping the hero's own
    // height makes the shot level instead of tilting it into the ground.
    EXPECT_EQ(rig.hero.mv->target.y, rig.hero.root().transform().position().y) << "aims at its own height";
    ExpectDirection(rig.indicator().transform().forward(), Normalize(Vec3(3, 0, -4)), "the indicator looks there");
    EXPECT_FALSE(rig.hero.mv->shoting) << "holding only aims";
    rig.Mouse(InputEvent::MouseUp(MouseButton::Right, p));
    EXPECT_TRUE(rig.hero.mv->shoting);
    EXPECT_FALSE(rig.indicator().activeSelf());
}

// From the camera at (0, 20, -20) the first point is about 32 units away and the second about 171.
// The floor exists at both, so the length of the ray alone decides that the second is missed. The
// exact comparison at the end checks that the old aim was left as it was.
TEST(GUIControllerMouse, ARayThatHitsNothingWithinAHundredUnitsLeavesTheAim) {
    DeskRig rig;
    Vec3 near(-2, 0, 5);
    rig.Mouse(InputEvent::MouseMove(rig.Screen(near)));
    rig.Mouse(InputEvent::MouseDown(MouseButton::Right, rig.Screen(near)));
    Vec3 aimed = rig.hero.mv->target;
    ASSERT_NEAR(aimed.z, near.z, 0.01f);
    // The floor 170 units ahead is beyond the reach of the ray.
    rig.Mouse(InputEvent::MouseMove(rig.Screen(Vec3(0, 0, 150))));
    EXPECT_EQ(rig.hero.mv->target, aimed);
}

TEST(GUIControllerMouse, ThePointerOnTheHerosOwnBodyAimsAtTheFloorBehindIt) {
    DeskRig rig;
    Vec2 p = rig.Screen(Vec3(0, 1.5f, 0)); // the hero's chest
    rig.Mouse(InputEvent::MouseMove(p));
    rig.Mouse(InputEvent::MouseDown(MouseButton::Right, p));
    Vec3 to = rig.hero.mv->target - rig.hero.root().transform().position();
    // The line from the camera through the chest, at height 1.5, reaches the floor at z of about
    // 1.6. Stopping at the body would leave the aim close to the hero itself, without a useful
    // direction.
    EXPECT_GT(to.z, 1.0f) << "the ray goes on past the body to the floor";
    EXPECT_NEAR(to.x, 0, 0.01f);
}

TEST(GUIControllerMouse, TheLeftButtonAutoFiresButAPressOnTheHudIsTheHuds) {
    struct Case {
        const char* name;
        bool onButton; // else on the aiming stick's place: the sticks are not there with a mouse
        bool fires;
    };
    for (Case k : {Case{"on the arena", false, true}, Case{"on a HUD button", true, false}}) {
        SCOPED_TRACE(k.name);
        DeskRig rig;
        int clicks = 0;
        GameObject& canvas = theme::CreateCanvas(rig.world, "Buttons");
        Button& button =
            theme::CreateButton(canvas, "Roll", "Roll", theme::Layout::At(Vec2(1, 0), Vec2(-410, 170), Vec2(130, 70)));
        button.onClick.AddListener([&] { ++clicks; });
        Vec3 enemyAt(-3, 0, 4);
        Handle<Character> enemy(rig.Fighter("Enemy", enemyAt, {.team = 1}).c);
        rig.Frames(3);
        ASSERT_EQ(rig.hero.cc->enemy.get(), enemy.get());
        // The free spot is deliberately the place of the aiming stick. With a mouse the stick must
        // not take the press, so the click has to go through to the arena and fire.
        Vec2 p = k.onButton ? button.GetComponent<RectTransform>()->pivotScreenPosition() : rig.AimAt(Vec2(0));
        rig.Mouse(InputEvent::MouseMove(p));
        rig.Mouse(InputEvent::MouseDown(MouseButton::Left, p));
        // Checked while the button is still down: the left button fires on the press, unlike the
        // right one, which fires on the release. The HUD button's own click is counted further
        // down, after the mouse button comes up.
        EXPECT_EQ(rig.hero.mv->shoting, k.fires);
        if (k.fires) {
            ExpectDirection(rig.AimDirection(), Normalize(enemyAt), "at the enemy");
        }
        rig.Mouse(InputEvent::MouseUp(MouseButton::Left, p));
        EXPECT_EQ(clicks, k.onButton ? 1 : 0);
        EXPECT_FALSE(rig.aim->pressed);
    }
}

TEST(GUIControllerKeys, KeysMoveRollAndUseAnItem) {
    DeskRig rig;
    ScriptedInput script;
    rig.input->AddSource(script);
    uint64_t f = rig.world.time().frameCount;
    // One KeyDown and no KeyUp keeps the key held through the 25 frames. The release is scheduled
    // later with a freshly read frame number, since f is long past by then.
    script.At(f, InputEvent::KeyDown(Key::D));
    rig.Frames(25);
    EXPECT_EQ(rig.hud->inputMove, Vec3(1, 0, 0));
    EXPECT_GT(rig.hero.root().transform().position().x, 1.0f);
    script.At(rig.world.time().frameCount, InputEvent::KeyUp(Key::D));
    rig.Frames(1);
    EXPECT_EQ(rig.hud->inputMove, Vec3(0));

    // Lowered to 100 so the item's 500 points fit below the maximum. At full health the gain could
    // not be seen.
    rig.hero.hc->currentHealth = 100;
    rig.hero.hc->healthItems.emplace_back(&rig.world.CreateObject("Item"));
    script.TapKey(rig.world.time().frameCount, Key::H);
    rig.Frames(2);
    EXPECT_EQ(rig.hero.hc->currentHealth, 600);
    EXPECT_TRUE(rig.hero.hc->healthItems.empty());

    EXPECT_FALSE(rig.hero.mv->rolling);
    script.TapKey(rig.world.time().frameCount, Key::Space);
    rig.Frames(1);
    EXPECT_TRUE(rig.hero.mv->rolling);
    rig.input->RemoveSource(script);
}

// Tests queue this ahead of the first axis or button event, so that a pad is present when its
// input arrives.
InputEvent PadConnected() {
    InputEvent e;
    e.type = InputEvent::Type::GamepadConnected;
    return e;
}

// The axis travels in the button field as a number and its position in value. Vertical axes count
// downward, so -1 on a Y axis is a push up.
InputEvent PadAxis(GamepadAxis a, float v) {
    InputEvent e;
    e.type = InputEvent::Type::GamepadAxisMotion;
    e.button = static_cast<int>(a);
    e.value = v;
    return e;
}

// Half a second of steady input at speed 4 covers 2 units, whichever way it points.
constexpr int kMoveFrames = 25;
// Speed 4 for 25 frames of 0.02 s each: 4 * 25 * 0.02 = 2 units.
constexpr float kMoveDistance = 4 * kMoveFrames * 0.02f;

TEST(GUIControllerKeys, DiagonalsAreNoFasterThanStraightMoves) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
        Vec2 pad; // the left stick, y down; (0, 0): no pad
        Vec3 direction;
    };
    // Adding two directions without normalising would give a length of 1.41 and carry the hero
    // about 2.83 units instead of 2, far outside the tolerance of 0.05. The pad's (1, -1) is right
    // and up, which becomes +x and +z in the world.
    const Case cases[] = {
        {"D", {Key::D}, Vec2(0), Vec3(1, 0, 0)},
        {"W and D", {Key::W, Key::D}, Vec2(0), Normalize(Vec3(1, 0, 1))},
        {"Down and Left", {Key::Down, Key::Left}, Vec2(0), Normalize(Vec3(-1, 0, -1))},
        {"the pad's left stick in a corner", {}, Vec2(1, -1), Normalize(Vec3(1, 0, 1))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DeskRig rig;
        if (k.pad != Vec2(0)) {
            rig.input->Queue(PadConnected());
            rig.input->Queue(PadAxis(GamepadAxis::LeftX, k.pad.x));
            rig.input->Queue(PadAxis(GamepadAxis::LeftY, k.pad.y));
        }
        for (Key key : k.keys) {
            rig.input->Queue(InputEvent::KeyDown(key));
        }
        // Lets the input take effect before the starting point is noted, so a delay at the start
        // does not shorten the measured distance.
        rig.Frames(3);
        ExpectDirection(rig.hud->inputMove, k.direction, "the direction, at length 1");
        Vec3 from = rig.hero.root().transform().position();
        rig.Frames(kMoveFrames);
        Vec3 moved = rig.hero.root().transform().position() - from;
        EXPECT_NEAR(Magnitude(moved), kMoveDistance, 0.05f) << "the hero's speed, not more";
        // A cosine of 0.999 allows about 2.5 degrees of deviation. The length is checked on the
        // line above, so direction and speed fail separately.
        EXPECT_GT(glm::dot(Normalize(moved), k.direction), 0.999f);
    }
}

TEST(GUIControllerPanels, TheMinimapButtonsSwapTheMapAndItsButton) {
    HudRig rig;
    auto panel = [&](const char* name, bool shown) {
        GameObject& o = rig.world.CreateObject(name);
        o.SetActive(shown);
        return Handle<GameObject>(&o);
    };
    rig.hud->minimap = panel("Minimap", false);
    rig.hud->btnMinimap = panel("MinimapButton", true);
    rig.hud->cameraO = panel("MinimapCamera", false);
    // Reads the states in the order map, button, camera. The map and its camera must switch
    // together and the button opposite to them, so the player can see either the map or the way to
    // open it.
    auto shown = [&] {
        return std::array<bool, 3>{rig.hud->minimap->activeSelf(), rig.hud->btnMinimap->activeSelf(),
                                   rig.hud->cameraO->activeSelf()};
    };
    rig.hud->gameObject().SendMessage("_OpenMinimap");
    EXPECT_EQ(shown(), (std::array<bool, 3>{true, false, true}));
    rig.hud->gameObject().SendMessage("_OffMinimap");
    EXPECT_EQ(shown(), (std::array<bool, 3>{false, true, false}));
}

TEST(GUIControllerPanels, TheFlatResultCellsFillTheTableOnTheFirstFrame) {
    test::ArenaFixture f;
    GameObject& o = f.world.CreateObject("Hud2");
    auto& g = o.AddComponent<GUIController>();
    std::vector<Text*> cells;
    for (int i = 0; i < GUIController::kResultCells; ++i) {
        Text& t = f.world.CreateObject("cell", &o).AddComponent<Text>();
        cells.push_back(&t);
        g.txtResulTemp.emplace_back(&t);
    }
    f.world.Frame(1.0 / 60);
    struct Case {
        int flat, team, mem, col;
    };
    // A flat index is team * 16 + member * 4 + column. So 19 is 16 + 0 + 3, the last column of
    // team 1's first member, and 47 is 32 + 12 + 3, the last column of team 2's fourth member.
    for (Case k : {Case{0, 0, 0, 0}, Case{5, 0, 1, 1}, Case{19, 1, 0, 3}, Case{47, 2, 3, 3}, Case{30, 1, 3, 2}}) {
        EXPECT_EQ(g.txtResul[k.team][k.mem][k.col].get(), cells[static_cast<size_t>(k.flat)]) << k.flat;
    }
}

// The settings panel against a preference file of its own.
struct SettingsRig : HudRig {
    SettingsRig() {
        // The test's name is part of the path, so tests of this kind do not read each other's
        // levels. A file left behind by an interrupted run is removed before the preferences are
        // opened.
        path = ::testing::TempDir() + "/gui_prefs_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::remove(path.c_str());
        hud->preferences = std::make_shared<Preferences>(path);
        GameObject& canvas = theme::CreateCanvas(world, "Settings");
        GameObject& panel = theme::CreatePanel(canvas, "Panel", theme::Layout::Center(Vec2(600, 300)));
        slider = &theme::CreateSlider(panel, "Quality", theme::Layout::Center(Vec2(360, 40)), 0, 5);
        panel.SetActive(false);
        hud->settingPanel = Handle<GameObject>(&panel);
        hud->settingSlider = Handle<Slider>(slider);
        // A known starting level for the renderer. Tests that store some other number can then
        // tell the stored level from the level in use.
        renderer->SetQualityLevel(4);
    }
    ~SettingsRig() { std::remove(path.c_str()); }
    bool PanelShown() const { return hud->settingPanel->activeSelf(); }
    // Goes through the bound name, as a button would. Tests compare the result with 1 to make sure
    // that the message found its handler.
    int Send(const char* name) { return hud->gameObject().SendMessage(name); }
    // Opens the file afresh on each call instead of asking the HUD's own object, so a value that
    // was set but not written out would be noticed. The fallback of -1 lies outside the slider's
    // range and stands for nothing stored.
    int Stored() const { return Preferences(path).GetInt("GraphicSetting", -1); }

    std::string path;
    Slider* slider = nullptr;
};

TEST(GUIControllerSettings, OpeningTwiceOpensThenClosesAndStoresNothing) {
    SettingsRig rig;
    rig.hud->preferences->SetInt("GraphicSetting", 3);
    ASSERT_EQ(rig.Send("_OpenSetting"), 1);
    EXPECT_TRUE(rig.PanelShown());
    EXPECT_EQ(rig.slider->value(), 3) << "the slider shows the stored level";
    rig.slider->SetValue(1); // the player drags, then changes their mind
    rig.Send("_OpenSetting");
    EXPECT_FALSE(rig.PanelShown());
    EXPECT_EQ(rig.Stored(), 3);
    // The renderer is still at 4 although 3 is stored and the slider was dragged to 1. Neither
    // opening nor closing the panel applies a level.
    EXPECT_EQ(rig.renderer->qualityLevel(), 4);
    // Cancel stores nothing either.
    rig.Send("_OpenSetting");
    rig.slider->SetValue(0);
    rig.Send("_CancelSetting");
    EXPECT_FALSE(rig.PanelShown());
    EXPECT_EQ(rig.Stored(), 3);
}

// A fresh profile has no level stored yet: the panel shows the level the game renders at,
// so OK without touching the slider changes nothing.
TEST(GUIControllerSettings, WithNoStoredLevelTheSliderShowsAndOkKeepsTheLevelInUse) {
    // Includes both ends of the slider's range. Level 0 matters most here, because it must not be
    // taken for a missing value.
    for (int inUse : {4, 2, 0, 5}) {
        SCOPED_TRACE(inUse);
        SettingsRig rig;
        rig.renderer->SetQualityLevel(inUse);
        // Puts the slider somewhere other than the expected level. If opening the panel failed to
        // set it, the comparison below could not pass by luck.
        rig.slider->SetValue(inUse == 0 ? 3.f : 0.f); // wherever the layout left it
        rig.Send("_OpenSetting");
        EXPECT_EQ(rig.slider->value(), static_cast<float>(inUse));
        EXPECT_EQ(rig.Stored(), -1) << "opening stores nothing";
        rig.Send("_SetGraphic");
        EXPECT_EQ(rig.Stored(), inUse);
        EXPECT_EQ(rig.renderer->qualityLevel(), inUse);
    }
    // A stored level still wins over the one in use.
    SettingsRig rig;
    // The renderer is at 4 from the rig's constructor, so a slider at 1 can come from the file
    // alone. The rigs of the loop are already gone and the constructor clears the path, so no
    // level of theirs is left in it.
    rig.hud->preferences->SetInt("GraphicSetting", 1);
    rig.Send("_OpenSetting");
    EXPECT_EQ(rig.slider->value(), 1);
}

TEST(GUIControllerSettings, WithNoRendererAndNothingStoredTheSliderShowsTheDefaultLevel) {
    World world;
    std::string path =
        ::testing::TempDir() + "/gui_prefs_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::remove(path.c_str());
    // Built without the rig because the rig installs a renderer. The message names are not bound
    // here either, so OpenSetting is called directly.
    auto& hud = world.CreateObject("HUD").AddComponent<GUIController>();
    hud.preferences = std::make_shared<Preferences>(path);
    GameObject& panel = world.CreateObject("Panel");
    Slider& slider = world.CreateObject("Quality", &panel).AddComponent<Slider>();
    slider.SetRange(0, 5);
    panel.SetActive(false);
    hud.settingPanel = Handle<GameObject>(&panel);
    hud.settingSlider = Handle<Slider>(&slider);
    hud.OpenSetting();
    // With neither a stored level nor a renderer to ask, the panel falls back to the constant. It
    // must also get through this case without using the missing renderer.
    EXPECT_EQ(slider.value(), static_cast<float>(kDefaultQualityLevel));
    std::remove(path.c_str());
}

TEST(GUIControllerSettings, TheSliderValueIsStoredTruncatedAndApplied) {
    struct Case {
        float slider;
        int stored;
    };
    // 2.7 and 4.99 separate truncation from rounding, which would give 3 and 5. The whole numbers,
    // the two ends of the range among them, have to pass through unchanged.
    for (Case k : {Case{2.7f, 2}, Case{0.0f, 0}, Case{4.99f, 4}, Case{5.0f, 5}, Case{1.0f, 1}}) {
        SCOPED_TRACE(k.slider);
        SettingsRig rig;
        rig.Send("_OpenSetting");
        rig.slider->SetValue(k.slider);
        ASSERT_EQ(rig.Send("_SetGraphic"), 1);
        EXPECT_EQ(rig.Stored(), k.stored) << "read back from the file";
        EXPECT_EQ(rig.renderer->qualityLevel(), k.stored);
        EXPECT_FALSE(rig.PanelShown());
    }
}

TEST(GUIControllerSettings, ThePaletteToggleFlipsStoresAndRepaintsAtOnce) {
    // The scene gives the palette in use: standard, or colour-blind (from the command line
    // or the stored choice). Each press flips it; two presses come back.
    for (bool given : {false, true}) {
        SCOPED_TRACE(given);
        SettingsRig rig;
        Text& label = rig.world.CreateObject("PaletteLabel").AddComponent<Text>();
        rig.hud->paletteLabel = Handle<Text>(&label);
        rig.hud->colorBlindPalette = given;
        std::vector<bool> repaints;
        // Records the argument of each repaint, so the final comparison checks the number of calls
        // and their order as well as the values.
        rig.hud->onPaletteChanged = [&](bool colorBlind) { repaints.push_back(colorBlind); };
        // The choice is stored as 0 or 1, so the fallback of -1 keeps a palette that was stored as
        // off apart from one that was not stored.
        auto stored = [&] { return Preferences(rig.path).GetInt(GUIController::kPaletteKey, -1); };
        const char* givenLabel = given ? "COLOUR-BLIND: ON" : "COLOUR-BLIND: OFF";
        const char* flippedLabel = given ? "COLOUR-BLIND: OFF" : "COLOUR-BLIND: ON";

        rig.Send("_OpenSetting");
        EXPECT_EQ(label.text, givenLabel) << "the panel names the palette in use";
        EXPECT_EQ(stored(), -1) << "opening stores nothing";
        ASSERT_EQ(rig.Send("_SetPalette"), 1);
        EXPECT_EQ(stored(), given ? 0 : 1) << "read back from the file";
        EXPECT_EQ(label.text, flippedLabel);
        EXPECT_TRUE(rig.PanelShown()) << "the panel stays open to see the change";
        rig.Send("_SetPalette");
        EXPECT_EQ(stored(), given ? 1 : 0);
        EXPECT_EQ(label.text, givenLabel);
        // Starting from standard, the first press reports true and the second false. Starting from
        // colour-blind it is the other way round. Opening the panel must not add a repaint of its
        // own.
        EXPECT_EQ(repaints, (std::vector<bool>{!given, given}));
        // The graphics panel's cancel does not undo a palette already applied and stored.
        rig.Send("_SetPalette");
        // Cancel applies to the slider, whose value waits for OK. The palette took effect on its
        // press, so the third flip must still stand after the panel closes.
        rig.Send("_CancelSetting");
        EXPECT_EQ(stored(), given ? 0 : 1);
        EXPECT_EQ(rig.hud->colorBlindPalette, !given);
    }
}

// The test arena's HUD: its buttons reach the player's hero through the bound names.
TEST(GUIControllerArena, TheHudButtonsRollCallAndSetTheGraphicsOfTheRealHero) {
    World world;
    ArenaRunSettings settings;
    settings.autoConfirm = true;
    settings.numberRobots = 0;
    ASSERT_TRUE(SetUpArenaTest(world, settings));
    ArenaManager* am = ArenaManager::Instance();
    // Waits for the match to begin but gives up after 600 frames, ten seconds of game time, so a
    // start that does not happen fails the assertion below instead of hanging.
    for (int i = 0; i < 600 && !am->gameStarted(); ++i) {
        world.Frame(1.0 / 60);
    }
    ASSERT_TRUE(am->gameStarted());
    GUIController* hud = am->gUIController.get();
    Character* hero = am->playerCharacter.get();
    ASSERT_NE(hud, nullptr);
    ASSERT_NE(hero, nullptr);
    world.Frame(1.0 / 60); // the HUD's first frame
    EXPECT_EQ(hud->camera_m.get(), am->camera.get());
    std::string path = ::testing::TempDir() + "/gui_prefs_arena";
    std::remove(path.c_str());
    // Set before a button is clicked, so the OK further down writes to this file and not to the
    // preferences that the HUD was given by the scene.
    hud->preferences = std::make_shared<Preferences>(path);

    // The indicator turns about the hero, so one unit along it is one unit from the hero.
    GameObject* indicator = hero->indicator.get();
    ASSERT_NE(indicator, nullptr);
    Vec3 offset = indicator->transform().position() - hero->transform().position();
    EXPECT_NEAR(offset.x, 0, 1e-4f);
    EXPECT_NEAR(offset.z, 0, 1e-4f);

    InputSystem* input = GetInput(world);
    // Clicks a widget by its object name, with the press and the release in separate frames, as a
    // Button needs to see both. A missing name is reported and then skipped, so the lookup's null
    // is not dereferenced.
    auto click = [&](const char* name) {
        GameObject* o = world.FindByName(name);
        EXPECT_NE(o, nullptr) << name;
        if (o == nullptr) {
            return;
        }
        Vec2 p = o->GetComponent<RectTransform>()->pivotScreenPosition();
        input->Queue(InputEvent::MouseMove(p));
        input->Queue(InputEvent::MouseDown(MouseButton::Left, p));
        world.Frame(1.0 / 60);
        input->Queue(InputEvent::MouseUp(MouseButton::Left, p));
        world.Frame(1.0 / 60);
    };
    CharacterMovement* mv = hero->characterMovement.get();
    click("RollButton");
    EXPECT_TRUE(mv->rolling);
    EXPECT_FALSE(mv->shoting) << "a click on a button is not a shot";
    click("CallButton");
    EXPECT_TRUE(hero->called);

    click("SettingsButton");
    ASSERT_TRUE(hud->settingPanel->activeSelf());
    // Not a whole number, so this also runs the truncation through the real buttons: 1.4 must be
    // stored and applied as 1.
    hud->settingSlider->SetValue(1.4f);
    click("SettingOkButton");
    EXPECT_FALSE(hud->settingPanel->activeSelf());
    EXPECT_EQ(Preferences(path).GetInt("GraphicSetting", -1), 1);
    EXPECT_EQ(GetRenderer(world)->qualityLevel(), 1);
    std::remove(path.c_str());
}

} // namespace
} // namespace cagebreak

namespace cagebreak {
namespace {

InputEvent PadButton(GamepadButton b, bool down) {
    InputEvent e;
    e.type = down ? InputEvent::Type::GamepadButtonDown : InputEvent::Type::GamepadButtonUp;
    e.button = static_cast<int>(b);
    return e;
}

// The right stick of a gamepad aims like the touch aiming stick, beside the mouse and
// keyboard: a flick fires at the target, a long push aims by hand and fires on release.
TEST(GUIControllerGamepad, TheRightStickFlicksAndAimsAndAButtonRolls) {
    struct Case {
        const char* name;
        bool enemy;
        Vec2 push; // pad axes, y down
        std::optional<Vec3> expected;
    };
    // Pushes of 0.5 and 0.4 count as flicks and ignore their own direction: the last row pushes up
    // but fires along +x, where the hero faces. The push of 0.95 is long enough for manual aim,
    // and as the pad's y points down it becomes -z in the world.
    const Case cases[] = {
        {"a flick fires at the enemy", true, Vec2(-0.5f, 0), std::nullopt},
        {"a long push down fires toward the camera", true, Vec2(0, 0.95f), Vec3(0, 0, -1)},
        {"a flick with no enemy fires ahead", false, Vec2(0, -0.4f), Vec3(1, 0, 0)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HudRig rig;
        rig.hud->isMobile = false;
        rig.hero.root().transform().SetRotation(LookRotation(Vec3(1, 0, 0)));
        Vec3 enemyAt(4, 0, 3);
        if (k.enemy) {
            rig.Fighter("Enemy", enemyAt, {.team = 1});
            rig.Frames(3);
        }
        InputEvent connected;
        connected.type = InputEvent::Type::GamepadConnected;
        rig.input->Queue(connected);
        rig.input->Queue(PadAxis(GamepadAxis::RightX, k.push.x));
        rig.input->Queue(PadAxis(GamepadAxis::RightY, k.push.y));
        rig.Frames(2);
        EXPECT_FALSE(rig.hero.mv->shoting) << "nothing fires while the stick is pushed";
        // A pad stick has no release event, so the HUD has to take the return of both axes to zero
        // as the finger letting go.
        rig.input->Queue(PadAxis(GamepadAxis::RightX, 0));
        rig.input->Queue(PadAxis(GamepadAxis::RightY, 0));
        rig.Frames(1);
        EXPECT_TRUE(rig.hero.mv->shoting) << "the release fired";
        ExpectDirection(rig.AimDirection(), k.expected.value_or(Normalize(enemyAt)), "aim");
        EXPECT_FALSE(rig.indicator().activeSelf());
    }
    // A fresh rig for the button, because a hero that has just fired could be in a state that
    // affects the roll.
    HudRig rig;
    rig.hud->isMobile = false;
    InputEvent connected;
    connected.type = InputEvent::Type::GamepadConnected;
    rig.input->Queue(connected);
    rig.Frames(1);
    rig.input->Queue(PadButton(GamepadButton::A, true));
    rig.Frames(1);
    EXPECT_TRUE(rig.hero.mv->rolling);
}

// On a phone with a pad plugged in, both the on-screen stick and the pad's left stick
// steer; together they still move the hero at its own speed, never faster.
TEST(GUIControllerGamepad, InTouchModeTheStickAndThePadMoveTheHeroOnceAFrame) {
    struct Case {
        const char* name;
        Vec2 stick; // the on-screen stick, in its radius; (0, 0): not touched
        Vec2 pad;   // the pad's left stick, y down
        Vec3 direction;
    };
    // The third row is the critical one: if the stick and the pad each moved the hero, it would
    // cover 4 units instead of 2. The last row shows that the two directions are combined and then
    // brought back to length 1, not that one source wins.
    const Case cases[] = {
        {"the on-screen stick alone", Vec2(0, 1), Vec2(0), Vec3(0, 0, 1)},
        {"the pad alone", Vec2(0), Vec2(0, -1), Vec3(0, 0, 1)},
        {"both pushed up", Vec2(0, 1), Vec2(0, -1), Vec3(0, 0, 1)},
        {"the stick up and the pad right", Vec2(0, 1), Vec2(1, 0), Normalize(Vec3(1, 0, 1))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HudRig rig;
        // The pad is connected in the stick-only row too, with both axes at zero. An idle pad must
        // not hold back the on-screen stick.
        rig.input->Queue(PadConnected());
        rig.input->Queue(PadAxis(GamepadAxis::LeftX, k.pad.x));
        rig.input->Queue(PadAxis(GamepadAxis::LeftY, k.pad.y));
        if (k.stick != Vec2(0)) {
            RectTransform& r = *rig.move->GetComponent<RectTransform>();
            Vec2 centre = r.pivotScreenPosition();
            rig.input->Queue(InputEvent::TouchDown(0, centre));
            rig.Frames(1);
            // Pushes to exactly the drag radius, so the stick gives its full deflection and the
            // hero's speed can be compared with the pad's.
            rig.input->Queue(InputEvent::TouchMove(0, centre + k.stick * rig.move->dragRadius * r.pixelsPerUnit()));
        }
        rig.Frames(3);
        Vec3 from = rig.hero.root().transform().position();
        rig.Frames(kMoveFrames);
        Vec3 moved = rig.hero.root().transform().position() - from;
        EXPECT_NEAR(Magnitude(moved), kMoveDistance, 0.05f) << "the hero's speed, not more";
        EXPECT_GT(glm::dot(Normalize(moved), k.direction), 0.999f);
    }
}

// The arena's HUD: with a mouse the sticks and their touch zones are gone, so a left click
// anywhere on the arena (the lower-left third too) fires; the first finger on the screen
// brings them back for good. With the mouse acting as a finger they are there at once.
TEST(GUIControllerArena, TheSticksAreOnlyThereForFingers) {
    for (bool touch : {false, true}) {
        SCOPED_TRACE(touch ? "--touch" : "mouse and keyboard");
        World world;
        // Installed by the test itself, ahead of the arena, because the touch setting has to be in
        // place while the HUD is being built.
        InputSystem& input = InstallInput(world);
        input.SetMouseAsTouch(touch); // before the build: the HUD reads it then
        ArenaRunSettings settings;
        settings.autoConfirm = true;
        settings.numberRobots = 0;
        ASSERT_TRUE(SetUpArenaTest(world, settings));
        ArenaManager* am = ArenaManager::Instance();
        for (int i = 0; i < 600 && !am->gameStarted(); ++i) {
            world.Frame(1.0 / 60);
        }
        ASSERT_TRUE(am->gameStarted());
        for (int i = 0; i < 60; ++i) {
            world.Frame(1.0 / 60); // past the first shot's wait
        }
        GUIController* hud = am->gUIController.get();
        CharacterMovement* mv = am->playerCharacter->characterMovement.get();
        EasyJoystick* move = hud->moveJoystick.get();
        EasyJoystick* aim = hud->rotateJoystick.get();
        ASSERT_TRUE(move != nullptr && aim != nullptr && mv != nullptr);
        UiSystem* ui = GetUi(world);
        // Looks through what the UI really draws for a graphic on the stick's object or below it.
        // This catches a stick that is still visible although its state says otherwise, or the
        // reverse.
        auto drawn = [&](const EasyJoystick& j) {
            for (const UiDrawItem& item : ui->drawItems()) {
                const GameObject& o = item.graphic->gameObject();
                if (&o == &j.gameObject() || o.IsChildOf(j.gameObject())) {
                    return true;
                }
            }
            return false;
        };
        auto frame = [&](InputEvent e) {
            input.Queue(std::move(e));
            world.Frame(1.0 / 60);
        };
        EXPECT_EQ(hud->isMobile, touch);
        EXPECT_EQ(drawn(*move), touch);
        EXPECT_EQ(drawn(*aim), touch);

        if (!touch) {
            // Clicks all over the lower-left third, where the movement stick and its
            // touch zone lie for fingers.
            for (float x : {60.0f, 160.0f, 260.0f, 360.0f}) {
                for (float y : {60.0f, 150.0f, 220.0f}) {
                    Vec2 p(x, y);
                    SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
                    // Ends the previous shot and clears the pacing, so the twelve clicks are
                    // judged separately. Otherwise a click following shortly after another could
                    // be refused for being too early and look as if the HUD had swallowed it.
                    mv->CancelShot();
                    mv->nextShootTime = 0;
                    frame(InputEvent::MouseMove(p));
                    frame(InputEvent::MouseDown(MouseButton::Left, p));
                    EXPECT_FALSE(move->pressed || aim->pressed) << "no stick to grab";
                    EXPECT_TRUE(mv->shoting) << "the click fired";
                    frame(InputEvent::MouseUp(MouseButton::Left, p));
                }
            }
            EXPECT_FALSE(hud->isMobile) << "a mouse is not a finger";
            // A finger: the HUD turns to touch, and the sticks are back.
            frame(InputEvent::TouchDown(3, Vec2(900, 500)));
            frame(InputEvent::TouchUp(3, Vec2(900, 500)));
            // Checked after the finger has been lifted again: the change to touch stays and does
            // not depend on a finger resting on the screen.
            EXPECT_TRUE(hud->isMobile);
            EXPECT_TRUE(drawn(*move));
            EXPECT_TRUE(drawn(*aim));
        }
        // Below the movement stick, inside its touch zone.
        RectTransform& r = *move->GetComponent<RectTransform>();
        Vec2 zone = r.pivotScreenPosition() + Vec2(0, -120) * r.pixelsPerUnit();
        ASSERT_GT(zone.y, 0.0f);
        // Takes hold of the stick in the way that fits the run: with a real finger after the
        // switch from mouse to touch, and with the mouse acting as a finger in the other case.
        // Both must reach the same touch zone.
        if (!touch) {
            frame(InputEvent::TouchDown(0, zone));
        } else {
            frame(InputEvent::MouseMove(zone));
            frame(InputEvent::MouseDown(MouseButton::Left, zone));
        }
        EXPECT_TRUE(move->pressed) << "a finger in the zone takes the stick";
    }
}

} // namespace
} // namespace cagebreak
