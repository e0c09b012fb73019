/*
 * Checks how pointer input reaches widgets. The fixture queues presses, moves and releases, a
 * frame delivers them, and the test then reads click counters or a recorded event log. Recorder
 * and Pad serve the tests about event order and contents, buttons those about clicks; the rest
 * settle which widget wins a hit through sibling order, canvas sort order, groups and filters.
 * Positions are screen pixels with y up.
 */
#include "platform/render/camera.h"
#include "ui_fixture.h"

namespace cagebreak {
namespace {

using testing::UiFixture;
using PointerTest = UiFixture;

// Records every pointer event it hears.
class Recorder : public Component,
                 public PointerDownHandler,
                 public DragHandler,
                 public PointerUpHandler,
                 public PointerClickHandler {
public:
    void OnPointerDown(const PointerEvent& e) override { log.push_back({'d', e}); }
    void OnDrag(const PointerEvent& e) override { log.push_back({'m', e}); }
    void OnPointerUp(const PointerEvent& e) override { log.push_back({'u', e}); }
    void OnPointerClick(const PointerEvent& e) override { log.push_back({'c', e}); }
    // Joins the letters in order of arrival, so one comparison checks order, number and absence of
    // events: "dmu" is a press that was dragged and released without a click.
    std::string Kinds() const {
        std::string s;
        for (const auto& [k, e] : log) {
            s += k;
        }
        return s;
    }
    std::vector<std::pair<char, PointerEvent>> log;
};

// The Image gives the object a Graphic for the raycast to find; the Recorder on the same object
// then hears the events.
Recorder& Pad(GameObject& parent, const char* name, Vec2 centre, Vec2 size) {
    GameObject& o = theme::CreateNode(parent, name, theme::Layout::At(Vec2(0), centre, size));
    o.AddComponent<Image>();
    return o.AddComponent<Recorder>();
}

TEST_F(PointerTest, AButtonCallsItsHandlerOncePerClick) {
    Button& b = MakeButton(*canvas, "Play", Vec2(300, 300));
    int clicks = 0;
    b.onClick.AddListener([&] { ++clicks; });
    Tap(Vec2(300, 300));
    EXPECT_EQ(clicks, 1);
    Down(Vec2(300, 300));
    Frame();
    Frame();
    EXPECT_EQ(clicks, 1) << "holding is not clicking";
    EXPECT_TRUE(b.pressed());
    // The release is 5 and 4 pixels off, about 6.4 in all, so it still counts as a click.
    Up(Vec2(305, 304));
    Frame();
    EXPECT_EQ(clicks, 2);
    Tap(Vec2(700, 300)); // off the button
    EXPECT_EQ(clicks, 2);
    // Down and up within one frame is still exactly one click.
    Down(Vec2(300, 300));
    // No frame runs between the two queued events, so comparing the button's state from frame to
    // frame would miss this click.
    Up(Vec2(300, 300));
    Frame();
    EXPECT_EQ(clicks, 3);
}

TEST_F(PointerTest, ATapMovesLessThanTenPixels) {
    Recorder& r = Pad(*canvas, "Pad", Vec2(400, 400), Vec2(400, 400));
    // The limit is on straight-line distance and excludes its end: (6, 7) is about 9.2 pixels and
    // still taps, exactly 10 does not.
    const std::pair<Vec2, bool> cases[] = {
        {Vec2(0), true}, {Vec2(9.9f, 0), true}, {Vec2(6, 7), true}, {Vec2(10, 0), false}, {Vec2(0, -30), false}};
    for (auto [move, tap] : cases) {
        r.log.clear();
        Down(Vec2(400, 400));
        Frame();
        Move(Vec2(400, 400) + move);
        Frame();
        Up(Vec2(400, 400) + move);
        Frame();
        // A move to the same point sends no drag, so the first case expects "duc"; (9.9, 0)
        // expects "dmuc", as a short drag is reported and the click still follows.
        EXPECT_EQ(r.Kinds(), std::string(move == Vec2(0) ? "du" : "dmu") + (tap ? "c" : "")) << move.x << "," << move.y;
    }
}

TEST_F(PointerTest, DragsCarryScreenPositionsWithYUpAndPixelDeltas) {
    Recorder& r = Pad(*canvas, "Pad", Vec2(400, 200), Vec2(300, 300));
    Down(Vec2(400, 200));
    Frame();
    Move(Vec2(420, 230));
    Frame();
    Move(Vec2(420, 260));
    Frame();
    Up(Vec2(420, 260));
    Frame();
    ASSERT_EQ(r.Kinds(), "dmmu");
    EXPECT_EQ(r.log[0].second.position, Vec2(400, 200));
    // A delta counts from the previous position, not from the press: (420, 230) minus (400, 200)
    // is (20, 30), and the next move adds only (0, 30).
    EXPECT_EQ(r.log[1].second.delta, Vec2(20, 30));
    EXPECT_EQ(r.log[2].second.delta, Vec2(0, 30)) << "up on screen is +y";
    EXPECT_EQ(r.log[2].second.pressPosition, Vec2(400, 200));
    EXPECT_EQ(r.log[3].second.position, Vec2(420, 260));
}

TEST_F(PointerTest, TwoFingersDriveTwoSticksAtOnce) {
    Recorder& left = Pad(*canvas, "Move", Vec2(200, 200), Vec2(300, 300));
    Recorder& right = Pad(*canvas, "Aim", Vec2(1080, 200), Vec2(300, 300));
    Down(Vec2(200, 200), 0);
    Down(Vec2(1080, 200), 1);
    Frame();
    Move(Vec2(250, 200), 0);
    Move(Vec2(1080, 150), 1);
    Frame();
    Up(Vec2(250, 200), 0);
    Frame();
    // The left finger is already up; the right one must keep its own press and go on dragging,
    // which gives its log the second m.
    Move(Vec2(1100, 150), 1);
    Frame();
    Up(Vec2(1100, 150), 1);
    Frame();
    EXPECT_EQ(left.Kinds(), "dmu");
    EXPECT_EQ(right.Kinds(), "dmmu");
    EXPECT_EQ(left.log[1].second.delta, Vec2(50, 0));
    EXPECT_EQ(right.log[1].second.delta, Vec2(0, -50));
    EXPECT_EQ(right.log[0].second.pointerId, 1);
}

TEST_F(PointerTest, TheTopMostWidgetWinsAndOverlaysBlockWhatIsBelow) {
    Button& below = MakeButton(*canvas, "Below", Vec2(640, 360));
    int belowClicks = 0;
    below.onClick.AddListener([&] { ++belowClicks; });
    // A later sibling draws on top: an overlay over the whole screen, a panel above it.
    GameObject& popup = theme::CreateNode(*canvas, "Popup", theme::Layout::Fill());
    theme::CreateOverlay(popup, "Overlay");
    Button& above = MakeButton(popup, "Above", Vec2(640, 600));
    int aboveClicks = 0;
    above.onClick.AddListener([&] { ++aboveClicks; });
    Tap(Vec2(640, 360));
    Tap(Vec2(640, 600));
    EXPECT_EQ(belowClicks, 0) << "the overlay blocks the button below it";
    EXPECT_EQ(aboveClicks, 1) << "the panel above the overlay still works";
    popup.SetActive(false); // hidden widgets get no events and block nothing
    Tap(Vec2(640, 360));
    Tap(Vec2(640, 600));
    EXPECT_EQ(belowClicks, 1);
    EXPECT_EQ(aboveClicks, 1);
    // A canvas with a higher sort order is above one created earlier.
    GameObject& top = theme::CreateCanvas(world, "Top", 10);
    theme::CreateOverlay(top, "Blocker");
    GameObject& bottom = theme::CreateCanvas(world, "Bottom", -10);
    Button& under = MakeButton(bottom, "Under", Vec2(100, 100));
    int underClicks = 0;
    under.onClick.AddListener([&] { ++underClicks; });
    Tap(Vec2(640, 360));
    Tap(Vec2(100, 100));
    EXPECT_EQ(belowClicks, 1);
    EXPECT_EQ(underClicks, 0);
}

TEST_F(PointerTest, CanvasGroupsSwitchHitsAndInteraction) {
    Button& back = MakeButton(*canvas, "Back", Vec2(640, 360), Vec2(600, 300));
    GameObject& group = theme::CreateNode(*canvas, "Group", theme::Layout::Fill());
    Button& front = MakeButton(group, "Front", Vec2(640, 360));
    CanvasGroup& g = group.AddComponent<CanvasGroup>();
    int backClicks = 0, frontClicks = 0;
    back.onClick.AddListener([&] { ++backClicks; });
    front.onClick.AddListener([&] { ++frontClicks; });
    struct Case {
        bool blocks, interactable;
        int front, back;
    };
    // Not interactable: the front button still takes the hit but does nothing.
    // Not blocking: hits pass through the whole group to what is below.
    const Case cases[] = {{true, true, 1, 0}, {true, false, 0, 0}, {false, true, 0, 1}, {false, false, 0, 1}};
    // Both buttons cover the tapped point, with Front on top because its group is the later
    // sibling. With {true, false} the tap ends at Front and neither counter moves; with {false,
    // true} it passes through and Back counts 1.
    for (const Case& c : cases) {
        g.blocksRaycasts = c.blocks;
        g.interactable = c.interactable;
        backClicks = frontClicks = 0;
        Tap(Vec2(640, 360));
        EXPECT_EQ(frontClicks, c.front) << c.blocks << c.interactable;
        EXPECT_EQ(backClicks, c.back) << c.blocks << c.interactable;
        EXPECT_EQ(front.IsInteractable(front.gameObject()), c.interactable);
    }
    g.alpha = 0; // invisible but still blocking when it says so
    g.blocksRaycasts = true;
    g.interactable = true;
    frontClicks = 0;
    Tap(Vec2(640, 360));
    EXPECT_EQ(frontClicks, 1);
}

TEST_F(PointerTest, AHitFilterAcceptsHitsOnlyWhileActiveInHierarchy) {
    Recorder& r = Pad(*canvas, "Stick", Vec2(300, 300), Vec2(200, 200));
    r.gameObject().AddComponent<ActiveInHierarchyFilter>();
    // A filter that says no lets the hit fall to the widget below.
    struct Never : Component, HitTestFilter {
        bool IsHitValid(Vec2) const override { return false; }
    };
    // Under and Vetoed share one rectangle and Vetoed is the later sibling, so without its filter
    // it would take the tap. The search must go on past a refused widget.
    Recorder& under = Pad(*canvas, "Under", Vec2(800, 300), Vec2(200, 200));
    Recorder& vetoed = Pad(*canvas, "Vetoed", Vec2(800, 300), Vec2(200, 200));
    vetoed.gameObject().AddComponent<Never>();
    Tap(Vec2(300, 300));
    Tap(Vec2(800, 300));
    EXPECT_EQ(r.Kinds(), "duc");
    EXPECT_EQ(under.Kinds(), "duc");
    EXPECT_EQ(vetoed.Kinds(), "");
    EXPECT_EQ(ui->Raycast(Vec2(800, 300)), under.GetComponent<Graphic>());
}

TEST_F(PointerTest, ButtonsBoundByNameReachTheHandlerThroughTheMessageTable) {
    struct Home : Component {
        void GoHome() { ++calls; }
        int calls = 0;
    };
    world.messages().Bind("_GoHome", &Home::GoHome);
    GameObject& manager = world.CreateObject("Manager");
    Home& home = manager.AddComponent<Home>();
    Button& b = MakeButton(*canvas, "Home", Vec2(300, 300));
    b.onClick.AddMessage(manager, "_GoHome");
    // A listener tied to an owner is dropped once the owner is gone.
    GameObject& temp = world.CreateObject("Temp");
    int tied = 0;
    // The owner is the component on Temp, while the callback writes to a local of the test. The
    // first tap raises tied to 1; the second, after Temp is destroyed, must not.
    b.onClick.AddListener(temp.AddComponent<Home>(), [&] { ++tied; });
    Tap(Vec2(300, 300));
    world.Destroy(temp);
    Tap(Vec2(300, 300));
    EXPECT_EQ(home.calls, 2);
    EXPECT_EQ(tied, 1);
}

TEST_F(PointerTest, EventsAndLayoutWorkAtTimeScaleZero) {
    world.SetTimeScale(0);
    Button& b = MakeButton(*canvas, "Resume", Vec2(300, 300));
    int clicks = 0;
    b.onClick.AddListener([&] { ++clicks; });
    Tap(Vec2(300, 300));
    EXPECT_EQ(clicks, 1);
}

TEST_F(PointerTest, WorldCanvasesFollowTheirObjectAndFaceTheCamera) {
    GameObject& camObj = world.CreateObject("Camera");
    camObj.SetTag("MainCamera");
    camObj.transform().SetPosition(Vec3(0, 10, -10));
    camObj.transform().LookAt(Vec3(0, 0, 0));
    Camera& cam = camObj.AddComponent<Camera>();
    // 200 x 50 canvas units at 0.01 make a plate of 2 x 0.5 world units, the sizes expected below.
    GameObject& plate = theme::CreateWorldCanvas(world, "Plate", Vec2(200, 50), 0.01f);
    Recorder& r = Pad(plate, "Face", Vec2(0), Vec2(200, 50)); // fills the plate
    r.gameObject().GetComponent<RectTransform>()->Stretch();
    for (Vec3 at : {Vec3(0, 2, 0), Vec3(4, 2, 3)}) {
        plate.transform().SetPosition(at);
        // No frame has run since the plate moved, so the layout is run by hand before the
        // rectangle is read.
        ui->Layout();
        Vec2 expected = Vec2(cam.WorldToScreenPoint(at));
        UiRect rect = r.GetComponent<RectTransform>()->screenRect();
        EXPECT_NEAR(rect.center().x, expected.x, 0.5f);
        EXPECT_NEAR(rect.center().y, expected.y, 0.5f);
        // Screen-aligned: as wide on screen as 2 world units at that depth, never tilted.
        float depth = cam.WorldToScreenPoint(at).z;
        // Pixels per world unit: the 720-pixel height over the world height seen at that depth.
        // The camera looks down at 45 degrees from (0, 10, -10), so (0, 2, 0) is 18 / sqrt(2),
        // about 12.7, ahead and (4, 2, 3) about 14.8, where the plate must look smaller.
        float ppu = 720 / (2 * std::tan(glm::radians(cam.fieldOfView) * 0.5f) * depth);
        EXPECT_NEAR(rect.width(), 2 * ppu, 0.5f);
        EXPECT_NEAR(rect.height(), 0.5f * ppu, 0.5f);
        r.log.clear();
        Tap(expected);
        EXPECT_EQ(r.Kinds(), "duc");
        EXPECT_TRUE(r.log[0].second.camera.RefersTo(&cam));
    }
    plate.transform().SetPosition(Vec3(0, 2, -30)); // behind the camera: neither drawn nor hit
    ui->Layout();
    EXPECT_FALSE(plate.GetComponent<Canvas>()->visible());
}

} // namespace
} // namespace cagebreak
