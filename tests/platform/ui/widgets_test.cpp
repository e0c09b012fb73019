/*
 * Checks the state that widgets keep and the places that layout gives them. Values are set
 * directly or through queued input followed by a frame, then read back from the widget, its
 * listeners or its screen rectangle. Tests that run no frame call Layout themselves before they
 * read a rectangle.
 */
#include "ui_fixture.h"

#include <cmath>
#include <limits>

namespace cagebreak {
namespace {

using testing::UiFixture;
using WidgetTest = UiFixture;

TEST_F(WidgetTest, ImageFillIsClampedToZeroOne) {
    Image& img = theme::CreateImage(*canvas, "Bar", Sprite::Solid(), theme::Layout::Center(Vec2(100)));
    // NaN needs its own case: comparisons with it are false, so a plain clamp could let it
    // through. Here it must give an empty bar, and infinity a full one.
    const std::pair<float, float> cases[] = {{0.25f, 0.25f},
                                             {-0.5f, 0},
                                             {1.5f, 1},
                                             {1, 1},
                                             {0, 0},
                                             {std::numeric_limits<float>::quiet_NaN(), 0},
                                             {std::numeric_limits<float>::infinity(), 1}};
    for (auto [in, out] : cases) {
        img.SetFillAmount(in);
        EXPECT_EQ(img.fillAmount(), out) << in;
    }
}

TEST_F(WidgetTest, SliderClampsRoundsAndNotifiesOnChangesOnly) {
    Slider& s = theme::CreateSlider(*canvas, "Quality", theme::Layout::Center(Vec2(500, 40)), 0, 5, true);
    std::vector<float> heard;
    s.onValueChanged.AddListener([&](float v) { heard.push_back(v); });
    // The order matters for the events: 9 clamps to 5 and is heard, then 4.5 rounds up to 5 and 5
    // is set again, both silent because the value stays.
    const std::pair<float, float> cases[] = {{2.7f, 3}, {2.4f, 2}, {-1, 0}, {9, 5}, {4.5f, 5}, {5, 5}};
    for (auto [in, out] : cases) {
        s.SetValue(in);
        EXPECT_EQ(s.value(), out) << in;
    }
    EXPECT_EQ(heard, (std::vector<float>{3, 2, 0, 5})) << "no event when the value stays";
    s.SetWholeNumbers(false);
    s.SetValue(2.7f);
    EXPECT_FLOAT_EQ(s.value(), 2.7f);
    s.SetRange(10, 4); // reversed bounds are swapped and the value re-clamped
    EXPECT_EQ(s.minValue(), 4);
    EXPECT_EQ(s.maxValue(), 10);
    EXPECT_EQ(s.value(), 4);
}

TEST_F(WidgetTest, SliderFollowsThePointerAlongItsTrack) {
    // 500 wide, 40 high at the centre: the track runs from x 410 to 870 (handle inset 20).
    Slider& s = theme::CreateSlider(*canvas, "Quality", theme::Layout::Center(Vec2(500, 40)), 0, 5, true);
    // The slider spans x 390 to 890, and the inset of 20 leaves a track of 460 pixels. A press at
    // 410 is its start; 640 is 230 along, half of the range 0 to 5, hence 2.5.
    Down(Vec2(410, 360));
    Frame();
    EXPECT_EQ(s.value(), 0);
    Move(Vec2(640, 360));
    Frame();
    EXPECT_EQ(s.value(), 3) << "2.5 rounds to 3";
    Move(Vec2(2000, 300)); // past the end, and off the slider: the drag stays with it
    Frame();
    EXPECT_EQ(s.value(), 5);
    Up(Vec2(2000, 300));
    Frame();
}

TEST_F(WidgetTest, TextIsKeptExactlyAsGiven) {
    Text& t = theme::CreateText(*canvas, "Name", "", theme::Layout::Center(Vec2(300, 50)));
    const std::string names[] = {"<b>Bold</b>", "[red]Rook", "%s%d", "Zoë ☺", "line\nbreak"};
    for (const std::string& n : names) {
        t.SetText(n);
        EXPECT_EQ(t.text, n);
    }
}

TEST_F(WidgetTest, InputFieldTakesTypedTextWithinItsLimit) {
    InputField& f = theme::CreateInputField(*canvas, "Name", "Your name", theme::Layout::Center(Vec2(400, 60)));
    f.characterLimit = 5;
    std::vector<std::string> ended;
    f.onEndEdit.AddListener([&](const std::string& s) { ended.push_back(s); });
    input->Queue(InputEvent::Typed("ignored")); // not focused yet
    Frame();
    EXPECT_EQ(f.text(), "");
    Tap(Vec2(640, 360));
    ASSERT_TRUE(f.isFocused());
    input->Queue(InputEvent::Typed("Zoë<"));
    Frame();
    EXPECT_EQ(f.text(), "Zoë<");
    // The limit counts code points, not bytes: "Zoë<" is four characters but five bytes in UTF-8,
    // so a byte limit would already refuse the x.
    input->Queue(InputEvent::Typed("xyz")); // two over the limit
    Frame();
    EXPECT_EQ(f.text(), "Zoë<x");
    input->Queue(InputEvent::KeyDown(Key::Backspace));
    Frame();
    // The release makes the next KeyDown a new press; the two presses remove the x and then the <.
    input->Queue(InputEvent::KeyUp(Key::Backspace));
    input->Queue(InputEvent::KeyDown(Key::Backspace));
    Frame();
    EXPECT_EQ(f.text(), "Zoë") << "one code point per backspace";
    Tap(Vec2(50, 50)); // elsewhere: editing ends
    EXPECT_FALSE(f.isFocused());
    EXPECT_EQ(ended, (std::vector<std::string>{"Zoë"}));
}

TEST_F(WidgetTest, LayoutAnchorsScaleTheReferenceCanvasToTheScreen) {
    GameObject& topRight =
        theme::CreateNode(*canvas, "TR", theme::Layout::At(Vec2(1, 1), Vec2(-20, -20), Vec2(200, 100)));
    GameObject& fill = theme::CreateNode(*canvas, "Fill", theme::Layout::Fill(10));
    GameObject& child = theme::CreateNode(topRight, "Child", theme::Layout::At(Vec2(0, 0), Vec2(10, 10), Vec2(50, 50)));
    ui->Layout();
    auto rect = [](GameObject& o) { return o.GetComponent<RectTransform>()->screenRect(); };
    // The anchor is also the point of the node that is placed: its top right corner sits 20 in
    // from 1280 x 720, and the size then gives the minimum, 1260 - 200 and 700 - 100.
    EXPECT_EQ(rect(topRight).max, Vec2(1260, 700));
    EXPECT_EQ(rect(topRight).min, Vec2(1060, 600));
    EXPECT_EQ(rect(fill).min, Vec2(10, 10));
    EXPECT_EQ(rect(fill).max, Vec2(1270, 710));
    EXPECT_EQ(rect(child).min, Vec2(1070, 610));
    // On a screen twice the size every canvas unit is two pixels.
    RendererOptions big;
    big.null = true;
    big.width = 2560;
    big.height = 1440;
    World w2;
    InstallRenderer(w2, big);
    UiSystem& ui2 = InstallUi(w2);
    GameObject& c2 = theme::CreateCanvas(w2, "Canvas");
    GameObject& tr2 = theme::CreateNode(c2, "TR", theme::Layout::At(Vec2(1, 1), Vec2(-20, -20), Vec2(200, 100)));
    ui2.Layout();
    // Offsets and sizes both double: 2560 - 40 - 400 is 2120 and 1440 - 40 - 200 is 1200.
    EXPECT_EQ(rect(tr2).min, Vec2(2120, 1200));
    EXPECT_EQ(c2.GetComponent<Canvas>()->scaleFactor(), 2);
}

TEST_F(WidgetTest, TrailingFillFollowsDropsAfterADelayEvenWhenTimeIsFrozen) {
    Image& fill = theme::CreateBar(*canvas, "Health", theme::Layout::Center(Vec2(300, 30)), colors::Green);
    Image& trail = *fill.gameObject().parent()->Find("Trail")->GetComponent<Image>();
    world.SetTimeScale(0);
    fill.SetFillAmount(0.4f);
    Frame();
    EXPECT_EQ(trail.fillAmount(), 1) << "waits before following";
    // 90 frames of 1/60 s are 1.5 s of real time, enough for the delay and the slide. Scaled time
    // stands still, so a trail driven by it would stay at 1.
    for (int i = 0; i < 90; ++i) {
        Frame();
    }
    EXPECT_NEAR(trail.fillAmount(), 0.4f, 1e-5f);
    fill.SetFillAmount(0.9f); // a rise is followed at once
    Frame();
    EXPECT_EQ(trail.fillAmount(), 0.9f);
}

} // namespace
} // namespace cagebreak
