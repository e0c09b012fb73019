/*
 * Plays touches and mouse input through the real UI onto a movement stick and an aiming stick, and
 * checks the handle, the reported coordinates, the release flag and the look. Input is queued on
 * the rig and takes effect in the next frame, so each step is an event, a frame, then the checks.
 * The glide back and the look advance on fixed steps, which is why some checks wait an extra frame
 * or count the steps. Finger positions are given in canvas units from a stick's centre and turned
 * into screen positions by the rig.
 */
#include "hud/ignore_ui_raycast_when_inactive.h"
#include "joystick_fixture.h"
#include "platform/core/transform.h"

#include <cmath>

namespace cagebreak {
namespace {

using testing::kDragTint;
using testing::kIdleTint;
using testing::StickRig;

void ExpectNear(Vec2 actual, Vec2 expected, float tol, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tol) << what;
    EXPECT_NEAR(actual.y, expected.y, tol) << what;
}

TEST(EasyJoystickTest, FirstFrameCentresThePivotFindsTheCanvasAndKeepsTheLayout) {
    StickRig rig;
    // Both sticks run the same start-up; what sets them apart is how they behave when touched.
    for (EasyJoystick* j : {rig.move, rig.aim}) {
        EXPECT_EQ(StickRig::Rect(*j).pivot, Vec2(0.5f));
        EXPECT_NE(j->_canvas.get(), nullptr);
        EXPECT_NE(j->canvasGroup.get(), nullptr);
        EXPECT_EQ(j->stick.get()->gameObject().parent(), &j->gameObject());
        // The laid-out position is remembered as the home to which a movement stick returns after
        // it has jumped to a finger.
        EXPECT_EQ(Vec2(j->defaulPos), StickRig::Rect(*j).anchoredPosition);
        EXPECT_FALSE(j->pressed);
        EXPECT_EQ(j->Coordinates(), Vec2(0));
    }
    // The pivot moved to the centre of the laid-out rectangle, which did not move.
    ExpectNear(StickRig::Centre(*rig.move), Vec2(220, 200), 1e-3f, "move stick centre");
}

// The handle offset is in canvas units whatever the pixel density; the coordinates are
// that offset over the 65-unit radius, clamped to the unit disk.
TEST(EasyJoystickTest, CoordinatesAreTheCanvasOffsetOverTheRadiusAtEveryScreenSize) {
    struct Case {
        Vec2 finger; // canvas units from the centre
        Vec2 handle;
        Vec2 coordinates;
    };
    // Beyond the radius the direction is kept and the length cut. (90, -120) is 150 long, so it is
    // scaled by 65/150 to (39, -52), and dividing by 65 gives (0.6, -0.8). Inside the radius the
    // offset passes unchanged.
    const Case cases[] = {
        {Vec2(30, 0), Vec2(30, 0), Vec2(30.f / 65, 0)},
        {Vec2(0, 130), Vec2(0, 65), Vec2(0, 1)},
        {Vec2(-130, 0), Vec2(-65, 0), Vec2(-1, 0)},
        {Vec2(-39, 52), Vec2(-39, 52), Vec2(-0.6f, 0.8f)}, // exactly the radius
        {Vec2(90, -120), Vec2(39, -52), Vec2(0.6f, -0.8f)},
        {Vec2(3, -4), Vec2(3, -4), Vec2(3.f / 65, -4.f / 65)},
    };
    // The three sizes have the same 16:9 shape and differ only in pixels per canvas unit, so the
    // same table must hold for each.
    for (auto [width, height] : {std::pair{1280, 720}, std::pair{2560, 1440}, std::pair{640, 360}}) {
        StickRig rig(width, height);
        for (const Case& c : cases) {
            std::string what =
                std::to_string(width) + " px, finger " + std::to_string(c.finger.x) + "," + std::to_string(c.finger.y);
            // Pressed there directly when that is on the stick (the aiming stick stays put).
            if (glm::length(c.finger) < 90) {
                rig.Down(StickRig::At(*rig.aim, c.finger));
                rig.Frame();
                ExpectNear(StickRig::HandleOffset(*rig.aim), c.handle, 1e-3f, what + " down");
                ExpectNear(rig.aim->Coordinates(), c.coordinates, 1e-5f, what + " down");
                // Back to the centre first, so that the drag below really has to move the handle
                // and is not satisfied by the press.
                rig.Move(StickRig::At(*rig.aim, Vec2(0)));
            } else {
                // A finger this far out would miss the stick, so the press lands on the centre and
                // only the drag goes outside.
                rig.Down(StickRig::At(*rig.aim, Vec2(0)));
            }
            rig.Frame();
            // And dragged there.
            rig.Move(StickRig::At(*rig.aim, c.finger));
            rig.Frame();
            ExpectNear(rig.aim->stickOffset, c.handle, 1e-3f, what + " drag");
            ExpectNear(rig.aim->Coordinates(), c.coordinates, 1e-5f, what + " drag");
            EXPECT_LE(glm::length(rig.aim->Coordinates()), 1 + 1e-6f);
            rig.Up(StickRig::At(*rig.aim, c.finger));
            rig.Frames(400); // glides all the way back
            // Fatal, because the same rig serves the next case and a handle not yet home would
            // spoil it.
            ASSERT_EQ(rig.aim->Coordinates(), Vec2(0)) << what;
        }
    }
}

TEST(EasyJoystickTest, MoveInputMapsScreenRightToWorldXAndScreenUpToWorldZ) {
    StickRig rig;
    // (-26, 39) over 65 is (-0.4, 0.6): the first number becomes world x, the second world z, and
    // y stays 0.
    rig.Down(StickRig::At(*rig.aim, Vec2(-26, 39)));
    rig.Frame();
    Vec3 m = rig.aim->MoveInput();
    EXPECT_NEAR(m.x, -0.4f, 1e-5f);
    EXPECT_EQ(m.y, 0);
    EXPECT_NEAR(m.z, 0.6f, 1e-5f);
}

TEST(EasyJoystickTest, EachReleaseSetsPointerUpOnceAndReleasesDoNotQueue) {
    StickRig rig;
    // The HUD's polling: each frame, a set flag is one release handled, then cleared.
    int handled = 0;
    // Stands in for the consumer of the flag: whoever handles a release must clear it, or the same
    // release would be counted again on the next poll.
    auto poll = [&](bool clear) {
        if (rig.aim->pointerUp && clear) {
            ++handled;
            rig.aim->pointerUp = false;
        }
    };
    Vec2 p = StickRig::At(*rig.aim, Vec2(20, 0));
    rig.Down(p);
    rig.Frame();
    EXPECT_TRUE(rig.aim->pressed);
    EXPECT_FALSE(rig.aim->pointerUp);
    rig.Up(p);
    rig.Frame();
    EXPECT_FALSE(rig.aim->pressed);
    EXPECT_TRUE(rig.aim->pointerUp);
    // Polls five times after a single release; only the first finds the flag set, so the count
    // stays at 1.
    for (int i = 0; i < 5; ++i) {
        poll(true);
        rig.Frame();
    }
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(rig.aim->pointerUp);

    // Two releases the HUD has not handled leave one flag, not two.
    for (int i = 0; i < 2; ++i) {
        rig.Down(p);
        rig.Frame();
        rig.Up(p);
        rig.Frame();
    }
    EXPECT_TRUE(rig.aim->pointerUp);
    poll(true);
    poll(true);
    EXPECT_EQ(handled, 2);

    // A press and release within one frame is still one release.
    rig.Down(p);
    rig.Up(p);
    rig.Frame();
    EXPECT_TRUE(rig.aim->pointerUp);
    EXPECT_FALSE(rig.aim->pressed);
    poll(true);
    rig.Frame();
    poll(true);
    EXPECT_EQ(handled, 3);
}

TEST(EasyJoystickTest, AfterReleaseTheHandleGlidesBackThirtyPercentPerFixedStep) {
    StickRig rig;
    EasyJoystick& j = *rig.move;
    rig.Down(StickRig::Centre(j));
    rig.Frame();
    // 200 units is far past the radius, so the glide starts from a handle held at 65.
    rig.Move(StickRig::At(j, Vec2(0, 200)));
    rig.Frame();
    rig.Up(StickRig::At(j, Vec2(0, 200)));
    rig.Frame();
    ASSERT_TRUE(j._returnHandle);
    // Released, but the stick still reports a direction.
    EXPECT_NEAR(j.MoveInput().z, 1, 1e-5f);

    // Measured after the frame of the release, since fixed steps in that frame may already have
    // shortened the offset.
    float previous = glm::length(StickRig::HandleOffset(j));
    uint64_t steps = rig.world.time().fixedStepCount;
    for (int frame = 0; frame < 8; ++frame) {
        rig.Frame();
        float now = glm::length(StickRig::HandleOffset(j));
        // A frame can hold a varying number of fixed steps, even none, so the expected shrinking
        // uses the steps counted since the last check. From 65, one step leaves 45.5 and two leave
        // 31.85.
        auto k = static_cast<int>(rig.world.time().fixedStepCount - steps);
        steps = rig.world.time().fixedStepCount;
        EXPECT_NEAR(now, previous * std::pow(0.7f, static_cast<float>(k)), 1e-3f) << "frame " << frame;
        EXPECT_GT(now, 0);
        // The reported direction shrinks but keeps pointing the same way.
        EXPECT_NEAR(j.MoveInput().z, now / 65, 1e-5f);
        EXPECT_EQ(j.MoveInput().x, 0);
        previous = now;
    }
    // Eight steps would leave about 0.058 of the offset, some 3.7 units, so the limit of 6.5
    // leaves room for a step more or less.
    EXPECT_LT(previous, 65 * 0.1f);
    rig.Frames(400);
    EXPECT_FALSE(j._returnHandle) << "the glide ends";
    EXPECT_LT(glm::length(j.Coordinates()), 1e-6f);
}

TEST(EasyJoystickTest, ANewPressStopsTheGlideAndTakesTheHandleToTheFinger) {
    StickRig rig;
    EasyJoystick& j = *rig.aim;
    rig.Down(StickRig::At(j, Vec2(60, 0)));
    rig.Frame();
    rig.Up(StickRig::At(j, Vec2(60, 0)));
    // Few enough frames that the handle is still on its way back when the new press arrives.
    rig.Frames(2);
    ASSERT_TRUE(j._returnHandle);
    rig.Down(StickRig::At(j, Vec2(0, -50)));
    rig.Frame();
    EXPECT_FALSE(j._returnHandle);
    // If the glide were still running, five more frames would pull the handle visibly away from
    // the resting finger.
    rig.Frames(5);
    ExpectNear(StickRig::HandleOffset(j), Vec2(0, -50), 1e-3f, "held where the finger is");
}

// A fixed 60 units, not the drag radius: the radius here is 65. The look changes on the
// fixed step after the finger moves.
TEST(EasyJoystickTest, AnAimingStickTintsPastSixtyUnitsAndAMovementStickNever) {
    StickRig rig;
    // The limit itself does not count as past: 60 keeps the idle tint and 61 changes it. At 200
    // the handle is held at 65, which is still beyond 60.
    const std::pair<float, Color> cases[] = {
        {0, kIdleTint}, {59.5f, kIdleTint}, {60, kIdleTint}, {61, kDragTint}, {200, kDragTint}};
    for (auto [distance, tint] : cases) {
        // Each stick gets its own finger number, so both are held at once and go through the same
        // distances side by side.
        rig.Down(StickRig::At(*rig.aim, Vec2(0)), 1);
        rig.Down(StickRig::At(*rig.move, Vec2(0)), 0);
        rig.Frame();
        rig.Move(StickRig::At(*rig.aim, Vec2(distance, 0)), 1);
        rig.Move(StickRig::At(*rig.move, Vec2(distance, 0)), 0);
        rig.Frame();
        rig.Frame(); // the look is refreshed on the fixed step
        EXPECT_TRUE(rig.aim->imgBgr.get()->color == tint) << distance;
        EXPECT_TRUE(rig.move->imgBgr.get()->color == Color()) << "movement stick at " << distance;
        rig.Up(StickRig::At(*rig.aim, Vec2(distance, 0)), 1);
        rig.Up(StickRig::At(*rig.move, Vec2(distance, 0)), 0);
        // Long enough for both handles to reach the centre, so that each distance starts from an
        // idle look.
        rig.Frames(400);
    }
    // Released and glided back: idle again.
    EXPECT_TRUE(rig.aim->imgBgr.get()->color == kIdleTint);
}

TEST(EasyJoystickTest, OpacityFollowsThePressAndADisabledStickIsHiddenAndUntouchable) {
    StickRig rig;
    EasyJoystick& j = *rig.aim;
    CanvasGroup& g = *j.canvasGroup.get();
    EXPECT_FLOAT_EQ(g.alpha, 0.5f);
    rig.Down(StickRig::At(j, Vec2(10, 10)));
    rig.Frames(2); // the look follows on the next fixed step
    EXPECT_FLOAT_EQ(g.alpha, 1.0f);
    rig.Up(StickRig::At(j, Vec2(10, 10)));
    rig.Frames(2);
    EXPECT_FLOAT_EQ(g.alpha, 0.5f);

    // Disabling hides the stick through its canvas group and leaves the object active, so alpha
    // and both input switches have to change together.
    j.Enable(false);
    rig.Frame();
    EXPECT_EQ(g.alpha, 0);
    EXPECT_FALSE(g.blocksRaycasts);
    EXPECT_FALSE(g.interactable);
    // Clears the flag left by the earlier release, so that the check after the next touch can only
    // see a release from that touch.
    j.pointerUp = false;
    rig.Down(StickRig::At(j, Vec2(30, 0)));
    rig.Frame();
    EXPECT_FALSE(j.pressed) << "touches pass through a disabled stick";
    rig.Up(StickRig::At(j, Vec2(30, 0)));
    rig.Frame();
    EXPECT_FALSE(j.pointerUp);

    j.Enable(true);
    rig.Frame();
    EXPECT_FLOAT_EQ(g.alpha, 0.5f);
    EXPECT_TRUE(g.blocksRaycasts);
    // Pressed at the same place that was ignored a moment ago, so enabling is what makes the
    // difference.
    rig.Down(StickRig::At(j, Vec2(30, 0)));
    rig.Frame();
    EXPECT_TRUE(j.pressed);
}

TEST(EasyJoystickTest, AMovementStickJumpsUnderTheFingerAndReturnsAtReleaseAnAimingStickStays) {
    StickRig rig;
    Vec2 laidOut = StickRig::Rect(*rig.move).anchoredPosition;
    Vec2 far(520, 330); // pixels, well away from the stick
    rig.Down(far);      // lands on empty screen: nothing
    rig.Frame();
    EXPECT_FALSE(rig.move->pressed);
    rig.Up(far);
    rig.Frame();

    // Touch the stick's edge: it jumps so its centre is under the finger.
    Vec2 edge = StickRig::At(*rig.move, Vec2(80, 70));
    rig.Down(edge);
    rig.Frame();
    ExpectNear(StickRig::Centre(*rig.move), edge, 1e-3f, "jumped");
    ExpectNear(rig.move->Coordinates(), Vec2(0), 1e-5f, "centred under the finger");
    // At the rig's default size a pixel is one canvas unit, so 30 pixels give 30/65.
    rig.Move(edge + Vec2(30, 0));
    rig.Frame();
    ExpectNear(rig.move->Coordinates(), Vec2(30.f / 65, 0), 1e-5f, "then follows it");
    rig.Up(edge + Vec2(30, 0));
    rig.Frame();
    // The position returns in the frame of the release itself, while the handle's own offset
    // glides back over later steps.
    EXPECT_EQ(StickRig::Rect(*rig.move).anchoredPosition, laidOut);
    EXPECT_EQ(rig.move->defaulPos, Vec3(laidOut, 0));

    Vec2 aimAt = StickRig::Rect(*rig.aim).anchoredPosition;
    Vec2 aimCentre = StickRig::Centre(*rig.aim);
    // Near the corner, where a movement stick would jump. The aiming stick takes the press as a
    // deflection instead.
    rig.Down(StickRig::At(*rig.aim, Vec2(-70, 60)));
    rig.Frame();
    EXPECT_EQ(StickRig::Rect(*rig.aim).anchoredPosition, aimAt);
    ExpectNear(StickRig::Centre(*rig.aim), aimCentre, 1e-3f, "aiming stick never moves");
    rig.Up(StickRig::At(*rig.aim, Vec2(-70, 60)));
    rig.Frame();
    EXPECT_EQ(StickRig::Rect(*rig.aim).anchoredPosition, aimAt);
}

TEST(EasyJoystickTest, TwoThumbsDriveTwoSticksAndAThirdFingerOnAHeldStickIsIgnored) {
    StickRig rig;
    // The last argument tells the fingers apart; a stick belongs to the finger that pressed it
    // until that finger lifts.
    rig.Down(StickRig::Centre(*rig.move), 0);
    rig.Down(StickRig::At(*rig.aim, Vec2(0, 40)), 1);
    rig.Frame();
    rig.Move(StickRig::Centre(*rig.move) + Vec2(-50, 0), 0);
    rig.Frame();
    ExpectNear(rig.move->Coordinates(), Vec2(-50.f / 65, 0), 1e-5f, "left thumb");
    ExpectNear(rig.aim->Coordinates(), Vec2(0, 40.f / 65), 1e-5f, "right thumb");

    // A third finger lands on the aiming stick, moves and lifts: the right thumb keeps it.
    rig.Down(StickRig::At(*rig.aim, Vec2(-60, 0)), 2);
    rig.Frame();
    rig.Move(StickRig::At(*rig.aim, Vec2(-60, -30)), 2);
    rig.Frame();
    // The lift matters most here: if the stick took it for its own finger's, it would set the
    // release flag while the thumb still holds on.
    rig.Up(StickRig::At(*rig.aim, Vec2(-60, -30)), 2);
    rig.Frame();
    EXPECT_TRUE(rig.aim->pressed);
    EXPECT_FALSE(rig.aim->pointerUp);
    ExpectNear(rig.aim->Coordinates(), Vec2(0, 40.f / 65), 1e-5f, "still the right thumb");

    // Lifting the right thumb releases only the aiming stick.
    rig.Up(StickRig::At(*rig.aim, Vec2(0, 40)), 1);
    rig.Frame();
    EXPECT_TRUE(rig.aim->pointerUp);
    EXPECT_FALSE(rig.aim->pressed);
    EXPECT_TRUE(rig.move->pressed);
    EXPECT_FALSE(rig.move->pointerUp);
    rig.Up(StickRig::Centre(*rig.move), 0);
    rig.Frame();
    EXPECT_TRUE(rig.move->pointerUp);
}

TEST(EasyJoystickTest, TheMouseDrivesAStickPlainAndAsAFinger) {
    // The same gesture runs once as plain mouse input and once translated into a touch, and must
    // give the same result. The mode is set before the first event is queued.
    for (bool asTouch : {false, true}) {
        StickRig rig;
        rig.input->SetMouseAsTouch(asTouch);
        Vec2 c = StickRig::Centre(*rig.aim);
        rig.input->Queue(InputEvent::MouseDown(MouseButton::Left, c));
        rig.Frame();
        rig.input->Queue(InputEvent::MouseMove(c + Vec2(0, -130)));
        rig.Frame();
        EXPECT_TRUE(rig.aim->pressed) << asTouch;
        ExpectNear(rig.aim->Coordinates(), Vec2(0, -1), 1e-5f, asTouch ? "touch mode" : "mouse");
        rig.input->Queue(InputEvent::MouseUp(MouseButton::Left, c + Vec2(0, -130)));
        rig.Frame();
        EXPECT_TRUE(rig.aim->pointerUp) << asTouch;
        EXPECT_FALSE(rig.aim->pressed) << asTouch;
    }
}

TEST(EasyJoystickTest, EventsReportTheStickAndItsCoordinates) {
    StickRig rig;
    // Each listener adds one letter, so the final string proves both the order of the events and
    // that each was raised just once.
    std::string log;
    Vec2 last(0);
    EasyJoystick* who = nullptr;
    rig.aim->OnStartJoystickMovement.AddListener([&](EasyJoystick& j, Vec2 c) {
        log += 's';
        who = &j;
        last = c;
    });
    rig.aim->OnJoystickMovement.AddListener([&](EasyJoystick&, Vec2 c) {
        log += 'm';
        last = c;
    });
    rig.aim->OnEndJoystickMovement.AddListener([&](EasyJoystick& j) {
        log += 'e';
        who = &j;
    });
    // 13 of 65 units gives 0.2, so the start event already carries the position of the press and
    // not zero.
    rig.Down(StickRig::At(*rig.aim, Vec2(13, 0)));
    rig.Frame();
    EXPECT_EQ(who, rig.aim);
    ExpectNear(last, Vec2(0.2f, 0), 1e-5f, "start");
    // The drag goes beyond the radius, so the event must carry the clamped coordinates (0, 1) and
    // not the raw distance.
    rig.Move(StickRig::At(*rig.aim, Vec2(0, 300)));
    rig.Frame();
    ExpectNear(last, Vec2(0, 1), 1e-5f, "drag");
    rig.Up(StickRig::At(*rig.aim, Vec2(0, 300)));
    rig.Frame();
    EXPECT_EQ(log, "sme");
}

TEST(EasyJoystickTest, HidingAHeldStickLetsGoWithoutReportingARelease) {
    StickRig rig;
    rig.Down(StickRig::Centre(*rig.move));
    rig.Frame();
    rig.Move(StickRig::Centre(*rig.move) + Vec2(40, 0));
    rig.Frame();
    // No frame runs before the checks, so letting go has to happen within the SetActive call
    // itself.
    rig.move->gameObject().SetActive(false);
    EXPECT_FALSE(rig.move->pressed);
    // The flag must stay clear, because a consumer polling it would take the hiding of the stick
    // for a lifted finger.
    EXPECT_FALSE(rig.move->pointerUp);
    EXPECT_EQ(Vec2(rig.move->defaulPos), StickRig::Rect(*rig.move).anchoredPosition);
    rig.move->gameObject().SetActive(true);
    // Once shown again without a finger on it, the stick must still bring its handle from 40 units
    // back to the centre.
    rig.Frames(400);
    EXPECT_EQ(rig.move->Coordinates(), Vec2(0));
}

TEST(EasyJoystickTest, RotateTurnsTowardTheStickAndACentredStickLeavesTheTransformAlone) {
    StickRig rig;
    GameObject& indicator = rig.world.CreateObject("Indicator");
    indicator.transform().SetRotation(EulerToQuat(Vec3(0, 30, 0)));
    Quat start = indicator.transform().rotation();

    // A centred stick has no direction to turn to, so the rotation must stay exactly as it was and
    // not swing to some default heading.
    rig.aim->Rotate(indicator.transform(), 100);
    EXPECT_EQ(indicator.transform().rotation(), start) << "centred stick";
    // Coordinates of length below 1e-5 count as centred.
    rig.aim->stick.get()->anchoredPosition = Vec2(65 * 5e-6f, 0);
    rig.aim->Rotate(indicator.transform(), 100);
    EXPECT_EQ(indicator.transform().rotation(), start) << "a hair from centre";

    rig.Down(StickRig::At(*rig.aim, Vec2(65, 0)));
    rig.Frame(); // frame time 0.02
    Quat goal = LookRotation(Vec3(1, 0, 0));
    // Speed 10 x 0.02 s = 0.2. The indicator faces 30 degrees and the goal is 90, so a fifth of
    // the 60 degrees is covered and 48 remain.
    rig.aim->Rotate(indicator.transform(), 10); // a fifth of the way
    EXPECT_NEAR(Angle(indicator.transform().rotation(), goal), 60 * 0.8f, 0.05f);
    // 100 x 0.02 = 2, which is capped at 1, so the turn ends on the goal and does not swing past
    // it.
    rig.aim->Rotate(indicator.transform(), 100); // 2 or more: lands exactly
    EXPECT_EQ(indicator.transform().rotation(), goal);
}

TEST(EasyJoystickTest, IgnoreUiRaycastWhenInactiveAcceptsHitsOnlyWhileActiveInTheHierarchy) {
    StickRig rig;
    auto& filter = rig.aim->gameObject().AddComponent<IgnoreUiRaycastWhenInactive>();
    EXPECT_TRUE(filter.IsHitValid(Vec2(0)));
    // Only the parent is switched off; the stick's own switch stays on, so the filter has to ask
    // for the state in the whole hierarchy.
    rig.aim->gameObject().parent()->SetActive(false);
    EXPECT_FALSE(filter.IsHitValid(Vec2(0)));
    rig.aim->gameObject().parent()->SetActive(true);
    EXPECT_TRUE(filter.IsHitValid(Vec2(0)));
    // The UI consults it on every hit test; while active the stick is still hit.
    Vec2 c = StickRig::Centre(*rig.aim);
    EXPECT_NE(GetUi(rig.world)->Raycast(c), nullptr);
}

} // namespace
} // namespace cagebreak
