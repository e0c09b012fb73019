// The builders the arena uses: sticks made by CreateJoystick and the follow camera rig.
#include "hud/camera_controller.h"
#include "hud/stress_receiver.h"
#include "joystick_fixture.h"
#include "platform/core/transform.h"
#include "platform/render/camera.h"

namespace cagebreak {
namespace {

// A world with input, UI and a null renderer, whose scene 1 is built by a lambda that captures
// this. The button's listener captures it too, so the struct must stay at one address for as long
// as the world lives.
struct BuiltSticks {
    BuiltSticks() {
        RendererOptions o;
        o.null = true;
        InstallRenderer(world, o);
        input = &InstallInput(world);
        InstallUi(world, UiOptions{UiDrawMode::None});
        // Built the way the arena builds its HUD: inside a scene build.
        world.RegisterScene(1, [this](World& w) {
            GameObject& canvas = theme::CreateCanvas(w, "Hud");
            JoystickLook moveLook;
            // The stick's centre is at (230, 210) and the Roll button's at (430, 110), so the
            // button is 200 units to the right, well off the 180-unit disc but within reach of
            // this zone.
            moveLook.touchZone = 420;
            move = &CreateJoystick(canvas, "MoveJoystick", theme::Layout::At(Vec2(0, 0), Vec2(230, 210), Vec2(0)),
                                   false, moveLook);
            // The anchor is the bottom right corner, so the negative x counts back from the right
            // edge: at a width of 1280 the centre is at x = 1050.
            aim = &CreateJoystick(canvas, "RotateJoystick", theme::Layout::At(Vec2(1, 0), Vec2(-230, 210), Vec2(0)),
                                  true);
            // A button beside the movement stick, inside its touch zone.
            button =
                &theme::CreateButton(canvas, "Roll", "Roll", theme::Layout::At(Vec2(0, 0), Vec2(430, 110), Vec2(80)));
            button->onClick.AddListener([this] { ++clicks; });
        });
        world.LoadSceneNow(1);
        // Layout has to run once before a test reads a screen position.
        world.Frame(0.02);
    }
    void Frame() { world.Frame(0.02); }

    World world;
    InputSystem* input = nullptr;
    // Filled by the scene builder during LoadSceneNow. The world owns the components, so these
    // pointers must not outlive its scene.
    EasyJoystick* move = nullptr;
    EasyJoystick* aim = nullptr;
    Button* button = nullptr;
    int clicks = 0;
};

TEST(HudRigTest, CreateJoystickWiresTheStickItsHandleAndLook) {
    BuiltSticks s;
    for (EasyJoystick* j : {s.move, s.aim}) {
        ASSERT_NE(j->stick.get(), nullptr);
        EXPECT_EQ(j->stick.get()->gameObject().parent(), &j->gameObject());
        EXPECT_NE(j->canvasGroup.get(), nullptr);
        EXPECT_NE(j->imgBgr.get(), nullptr);
        EXPECT_EQ(j->dragRadius, 65);
        // The 420 touch zone is not part of the stick's own rect, which stays at 180 for both
        // sticks.
        EXPECT_EQ(j->GetComponent<RectTransform>()->sizeDelta, Vec2(180));
    }
    Vec2 centre = s.move->GetComponent<RectTransform>()->pivotScreenPosition();
    // At 1280 x 720 one canvas unit is one pixel, so the layout offset from the bottom left corner
    // comes out unchanged as the screen position.
    EXPECT_NEAR(centre.x, 230, 1e-3f);
    EXPECT_NEAR(centre.y, 210, 1e-3f);
    EXPECT_FALSE(s.move->isRota);
    EXPECT_TRUE(s.aim->isRota);
}

TEST(HudRigTest, TheTouchZoneCatchesAThumbNearTheStickButNotTapsWhileTheStickIsHeld) {
    BuiltSticks s;
    Vec2 centre = s.move->GetComponent<RectTransform>()->pivotScreenPosition();
    // Off the disc but inside the zone: the stick jumps there.
    Vec2 near = centre + Vec2(-150, 150);
    // The touch lands at (80, 360), 150 units from the centre on each axis, while the disc reaches
    // only 90.
    s.input->Queue(InputEvent::TouchDown(0, near));
    s.Frame();
    ASSERT_TRUE(s.move->pressed);
    EXPECT_NEAR(glm::length(s.move->GetComponent<RectTransform>()->pivotScreenPosition() - near), 0, 1e-3f);
    // While the thumb holds it, a second finger's tap on the button is the button's.
    Vec2 roll(430, 110);
    s.input->Queue(InputEvent::TouchDown(1, roll));
    s.Frame();
    // Press and release are handled in separate frames, so the button sees a full tap while finger
    // 0 is still down.
    s.input->Queue(InputEvent::TouchUp(1, roll));
    s.Frame();
    EXPECT_EQ(s.clicks, 1);
    EXPECT_TRUE(s.move->pressed);
    s.input->Queue(InputEvent::TouchUp(0, near));
    s.Frame();
    EXPECT_TRUE(s.move->pointerUp);
}

TEST(HudRigTest, TheCameraRigFollowsWithTheCameraInsideAndTheShakeOnlyMovesTheCamera) {
    World world;
    RendererOptions o;
    o.null = true;
    InstallRenderer(world, o);
    FollowCameraRig rig;
    // Built like the arena: inside a scene build.
    world.RegisterScene(1, [&](World& w) { rig = CreateFollowCameraRig(w, Vec3(0, 46, -40)); });
    // LoadSceneNow runs the builder before it returns, so rig is filled from here on.
    world.LoadSceneNow(1);
    ASSERT_NE(rig.follow, nullptr);
    ASSERT_NE(rig.stress, nullptr);
    Camera& camera = *rig.camera;
    GameObject& cameraObject = *rig.cameraObject;
    camera.fieldOfView = 50;
    EXPECT_FALSE(rig.follow->enabled()) << "the match enables it";
    EXPECT_EQ(cameraObject.parent(), rig.rig);
    EXPECT_TRUE(cameraObject.activeInHierarchy());
    EXPECT_EQ(world.FindWithTag("MainCamera"), &cameraObject);
    EXPECT_EQ(GetRenderer(world)->mainCamera(), &camera);
    EXPECT_EQ(rig.rig->transform().position(), Vec3(0, 46, -40));

    GameObject& hero = world.CreateObject("Hero");
    hero.transform().SetPosition(Vec3(12, 0, 8));
    GameObject& look = world.CreateObject("TargetLook", &hero);
    look.transform().SetLocalPosition(Vec3(0, 1.2f, 0));
    world.Frame(0.02);
    EXPECT_EQ(rig.rig->transform().position(), Vec3(0, 46, -40)) << "still until the match starts";

    // The target is set before the component is enabled, so its first active frame already has
    // something to follow.
    rig.follow->targetLook = Handle<GameObject>(&look);
    rig.follow->SetEnabled(true);
    // Four seconds of game time for the follow motion to settle within the tolerance below.
    for (int i = 0; i < 200; ++i) {
        world.Frame(0.02);
    }
    // The look object sits 1.2 above the hero as its child, so the goal is (12, 1.2, 8) plus the
    // default offset.
    Vec3 goal = look.transform().position() + CameraController::kDefaultOffset;
    EXPECT_NEAR(Distance(rig.rig->transform().position(), goal), 0, 1e-3f);
    // The hero is in the middle of the view.
    Vec3 onScreen = camera.WorldToScreenPoint(look.transform().position());
    // The options set no size, and the default view is 1280 x 720, so its middle is (640, 360).
    EXPECT_NEAR(onScreen.x, 640, 1);
    EXPECT_NEAR(onScreen.y, 360, 1);

    // A blast shakes the camera inside the rig and leaves it where it was.
    Vec3 rigAt = rig.rig->transform().position();
    // The hero stands still and the rig has settled, so the loop below can compare the rig's
    // position exactly while the child camera moves.
    rig.stress->Shake(1);
    float moved = 0;
    for (int i = 0; i < 5; ++i) {
        world.Frame(0.02);
        // The largest of five offsets is kept, since a single frame's offset may happen to be
        // small.
        moved = std::max(moved, glm::length(cameraObject.transform().localPosition()));
        EXPECT_EQ(rig.rig->transform().position(), rigAt) << "the shake never moves the rig";
    }
    EXPECT_GT(moved, 1e-2f);
    // Full trauma fades in about a second and 80 frames are 1.6 seconds. The limit keeps a shake
    // that never ends from hanging the test.
    for (int i = 0; i < 80 && rig.stress->shaking(); ++i) {
        world.Frame(0.02);
    }
    EXPECT_FALSE(rig.stress->shaking());
    EXPECT_NEAR(glm::length(cameraObject.transform().localPosition()), 0, 1e-4f);
    EXPECT_NEAR(Angle(cameraObject.transform().localRotation(), IdentityQuat()), 0, 1e-2f);
}

} // namespace
} // namespace cagebreak
