// Renders small scenes in a real window (Xvfb in CI) and checks the pixels.

#include "platform/render/camera.h"
#include "platform/render/effects.h"
#include "platform/render/mesh_group.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"
#include "platform/ui/theme.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace cagebreak {
namespace {

struct Pixel {
    int r, g, b;
};

// Opens a small real window and builds a world with renderer, interface and camera for each test.
// When SetUp skips, the test body does not run but TearDown still does; the pointers it resets may
// then be null, which reset accepts.
class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no DISPLAY (run under xvfb-run)";
        }
        WindowOptions wo;
        wo.width = 320;
        wo.height = 240;
        wo.vsync = false;
        window = Window::Create(wo);
        if (!window) {
            GTEST_SKIP() << "no OpenGL 3.3 window";
        }
        world = std::make_unique<World>();
        RendererOptions ro;
        ro.window = window.get();
        ro.qualityLevel = kDefaultQualityLevel; // the same level on a software rasteriser as on a GPU
        renderer = &InstallRenderer(*world, ro);
        InstallUi(*world, UiOptions{UiDrawMode::Gl});
        // Fog would tint objects with distance and spoil the comparison with plain material
        // colours.
        renderer->environment().fogDensity = 0;
        GameObject& c = world->CreateObject("Camera");
        c.transform().SetPosition(Vec3(0, 4, -8));
        c.transform().LookAt(Vec3(0, 0, 0));
        cam = &c.AddComponent<Camera>();
        // A flat blue background gives the tests a known colour to recognise empty pixels by. It
        // has no red, which several checks below rely on.
        cam->clearMode = ClearMode::SolidColor;
        cam->clearColor = Color(0, 0, 1, 1);
    }
    void TearDown() override {
        world.reset(); // before the window and its GL context
        window.reset();
    }

    // Builds a new mesh on each call. The object's name matters: the first test finds its boxes by
    // it when clearing up.
    MeshRenderer& Box(Vec3 at, Material m, Vec3 scale = Vec3(1)) {
        GameObject& o = world->CreateObject("Box");
        o.transform().SetPosition(at);
        o.transform().SetLocalScale(scale);
        return o.AddComponent<MeshRenderer>(MakeMesh(meshes::Box()), m);
    }
    // Without lighting the pixel shows the base colour itself, so it can be compared with a
    // constant whatever the face's angle.
    static Material Unlit(Color c) {
        Material m = SolidMaterial(c);
        m.unlit = true;
        return m;
    }
    // Advances one frame and reads it back, setting w and h along with the pixels. The sample
    // helpers need this to have run first, since they index with those sizes. The size check
    // confirms four bytes per pixel.
    void Render() {
        world->Frame(1.0 / 60);
        pixels = renderer->ReadPixels(w, h);
        ASSERT_EQ(pixels.size(), static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    }
    // At a screen point with y up (as the engine measures it).
    Pixel At(Vec2 screen) const {
        int x = std::clamp(static_cast<int>(screen.x), 0, w - 1);
        // The buffer's first row is the top of the picture, so y is flipped: in a 240 pixel high
        // image a screen y of 5 reads row 234. Points off the screen are clamped and read the
        // nearest edge pixel.
        int y = std::clamp(h - 1 - static_cast<int>(screen.y), 0, h - 1);
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
        return Pixel{p[0], p[1], p[2]};
    }
    // Projects with the camera's present pose, so the camera must not have moved since the last
    // Render.
    Pixel AtWorld(Vec3 p) const { return At(Vec2(cam->WorldToScreenPoint(p))); }
    // Integer brightness with weights 3, 6 and 1 out of 10: white gives 255 and the blue
    // background only 25.
    static int Luma(Pixel p) { return (p.r * 3 + p.g * 6 + p.b) / 10; }

    // Declared before the world so that implicit destruction, which runs in reverse order, also
    // ends the world first.
    std::unique_ptr<Window> window;
    std::unique_ptr<World> world;
    Renderer* renderer = nullptr;
    Camera* cam = nullptr;
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
};

// Each channel may differ by up to 39, which leaves room for rounding and blending yet keeps the
// pure colours used here well apart.
MATCHER_P3(IsColor, r, g, b, "") {
    return std::abs(arg.r - r) < 40 && std::abs(arg.g - g) < 40 && std::abs(arg.b - b) < 40;
}

TEST_F(ScreenshotTest, ObjectsAppearWhereTheCameraProjectsThemInTheirMaterialColours) {
    for (int quality : {0, 4}) {
        renderer->SetQualityLevel(quality);
        MeshRenderer& left = Box(Vec3(-2, 0, 0), Unlit(Color(1, 0, 0, 1)));
        Box(Vec3(2, 0, 0), Unlit(Color(0, 1, 0, 1)));
        Render();
        EXPECT_THAT(AtWorld(Vec3(-2, 0, 0)), IsColor(255, 0, 0)) << "quality " << quality;
        EXPECT_THAT(AtWorld(Vec3(2, 0, 0)), IsColor(0, 255, 0)) << "quality " << quality;
        EXPECT_THAT(At(Vec2(5, static_cast<float>(h) - 5)), IsColor(0, 0, 255)) << "clear colour";
        // Materials change at run time (team colours, flashes).
        left.material.baseColor = Color(1, 1, 0, 1);
        Render();
        EXPECT_THAT(AtWorld(Vec3(-2, 0, 0)), IsColor(255, 255, 0));
        // Removes this round's boxes, since the next quality level places new ones at the same
        // spots and the yellow one would compete with the fresh red one.
        for (GameObject* o : world->Roots()) {
            if (o->name() == "Box") {
                world->Destroy(*o);
            }
        }
        world->Frame(1.0 / 60);
    }
}

TEST_F(ScreenshotTest, TheSunLightsFacesAndCastsShadows) {
    renderer->SetQualityLevel(4);
    GameObject& sun = world->CreateObject("Sun");
    // The light falls at 45 degrees, so a point at height h is shadowed h further along +X. The
    // floating box's centre at x = -1, y = 1.5 therefore lands at x = 0.5.
    sun.transform().SetForward(Normalize(Vec3(1, -1, 0))); // shadows fall toward +X
    sun.AddComponent<Light>().shadowStrength = 1;
    Box(Vec3(0, -0.5f, 0), SolidMaterial(Color(0.8f, 0.8f, 0.8f, 1)), Vec3(20, 1, 20)); // floor, top at y = 0
    Box(Vec3(-1, 1.5f, 0), SolidMaterial(Color(0.8f, 0.8f, 0.8f, 1)));                  // floats 1 above the floor
    Render();
    // The box's shadow lands about 1.5 to the +X of it on the floor.
    int shadow = Luma(AtWorld(Vec3(0.5f, 0, 0)));
    // This point lies clear of the shadow, which spans x from -1.5 + 1 = -0.5 to -0.5 + 2 = 1.5 on
    // the floor.
    int lit = Luma(AtWorld(Vec3(-3.5f, 0, -1)));
    EXPECT_LT(shadow + 40, lit) << "shadow " << shadow << " lit " << lit;
    // The box's top faces the sun more than its front (-Z) face does.
    EXPECT_GT(Luma(AtWorld(Vec3(-1, 2, 0))), Luma(AtWorld(Vec3(-1, 1.5f, -0.5f))));
    std::string path = std::string(CAGEBREAK_BINARY_DIR) + "/screenshot_test.png";
    EXPECT_TRUE(renderer->CaptureScreenshot(path));
    int fw = 0, fh = 0, n = 0;
    // Asking for four channels makes the decoded file match the layout of the pixels read back, so
    // the two can be compared byte for byte.
    unsigned char* file = stbi_load(path.c_str(), &fw, &fh, &n, 4);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fw, w);
    EXPECT_EQ(fh, h);
    EXPECT_EQ(std::memcmp(file, pixels.data(), pixels.size()), 0) << "the PNG holds the frame";
    stbi_image_free(file);
}

TEST_F(ScreenshotTest, TheUiDrawsOverTheSceneAndHiddenPanelsDoNot) {
    // A red slab large enough to fill the view, so whatever is not red in the samples must come
    // from the interface.
    Box(Vec3(0, 0, 0), Unlit(Color(1, 0, 0, 1)), Vec3(30, 30, 1));
    GameObject& canvas = theme::CreateCanvas(*world, "Canvas");
    // Top-left quarter of the reference canvas: white.
    Image& white = theme::CreateImage(canvas, "White", Sprite::Solid(),
                                      theme::Layout::At(Vec2(0, 1), Vec2(0), Vec2(640, 360)), Color(1, 1, 1, 1));
    Render();
    EXPECT_THAT(At(Vec2(20, static_cast<float>(h) - 20)), IsColor(255, 255, 255));
    EXPECT_THAT(At(Vec2(static_cast<float>(w) - 20, 20)), IsColor(255, 0, 0));
    // The same point must turn red again, which shows that the white came from the panel and that
    // an inactive one leaves nothing behind.
    white.gameObject().SetActive(false);
    Render();
    EXPECT_THAT(At(Vec2(20, static_cast<float>(h) - 20)), IsColor(255, 0, 0));
}

TEST_F(ScreenshotTest, TextShowsFromTheFirstFrame) {
    // The font atlas is rasterised on a worker while the world builds; the first draw
    // waits for it, so the world's first frame already has its glyphs.
    GameObject& canvas = theme::CreateCanvas(*world, "Canvas");
    Text& title =
        theme::CreateText(canvas, "Title", "HHHH", theme::Layout::Center(Vec2(1000, 300)), 90, Color(1, 1, 1, 1), true);
    Render();
    // Taken after the frame has been drawn, so that the rectangle is the one used for the layout
    // of these pixels.
    UiRect r = title.rectTransform()->screenRect();
    int inside = 0;
    int outside = 0;
    int area = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Tests the pixel's centre against the rectangle; At truncates the half away and reads
            // the same pixel.
            Vec2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            // The threshold lies far above the background's brightness of 25, so faint glyph edges
            // count as not white.
            bool white = Luma(At(p)) > 200;
            if (r.Contains(p)) {
                ++area;
                inside += white ? 1 : 0;
            } else {
                outside += white ? 1 : 0;
            }
        }
    }
    EXPECT_GT(inside, 150) << "the letters are drawn";
    EXPECT_LT(inside, area / 3) << "as strokes, not solid boxes";
    EXPECT_EQ(outside, 0);
}

TEST_F(ScreenshotTest, TheMarkShapesFillTheirOutlinesOnTheGround) {
    // Straight down, orthographic: a 4 x 4 white sprite on the blue clear colour, its +Y
    // along world +Z. Points are world (x, z).
    cam->orthographic = true;
    cam->orthographicSize = 3;
    cam->transform().SetPosition(Vec3(0, 10, 0));
    cam->transform().SetEulerAngles(Vec3(90, 0, 0));
    GameObject& o = world->CreateObject("Mark");
    auto& sprite = o.AddComponent<SpriteRenderer>();
    sprite.facing = Facing::Ground;
    // The sprite reaches 2 units from its centre each way, so the sample points up to 1.85 all lie
    // within its quad and test the shape, not the quad's border.
    sprite.size = Vec2(4);
    struct Case {
        SpriteShape shape;
        std::vector<Vec2> solid; // drawn white
        std::vector<Vec2> faint; // a ring's inside: mostly the clear colour
        std::vector<Vec2> empty; // the clear colour
    };
    // Solid and empty points bracket each outline: the flat square is white at 1.45 and clear at
    // 1.85, so its edge lies between. The triangle's apex points along +Z, as (0, 1.6) is solid
    // while (1.4, 1.4) is empty.
    const Case cases[] = {
        {SpriteShape::Triangle,
         {{0, 0}, {0, 1.6f}, {-1.5f, -1.2f}, {1.5f, -1.2f}},
         {},
         {{-1.4f, 1.4f}, {1.4f, 1.4f}, {0, -1.7f}}},
        {SpriteShape::Diamond, {{0, 0}, {0, 1.6f}, {1.6f, 0}}, {}, {{1.4f, 1.4f}, {-1.4f, -1.4f}}},
        {SpriteShape::FlatSquare, {{0, 0}, {1.45f, 1.45f}, {-1.45f, -1.45f}}, {}, {{1.85f, 0}, {0, -1.85f}}},
        {SpriteShape::TriangleRing, {{0, -1.1f}, {0, 1.5f}}, {{0, -0.2f}}, {{-1.4f, 1.4f}, {0, -1.7f}}},
        {SpriteShape::SquareRing, {{1.45f, 0}, {0, -1.45f}}, {{0, 0}}, {{1.85f, 1.85f}}},
        {SpriteShape::DiamondRing, {{1.75f, 0}, {0, -1.75f}}, {{0, 0}}, {{1.4f, 1.4f}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.shape));
        sprite.shape = k.shape;
        Render();
        for (Vec2 p : k.solid) {
            EXPECT_THAT(AtWorld(Vec3(p.x, 0, p.y)), IsColor(255, 255, 255)) << p.x << "," << p.y;
        }
        for (Vec2 p : k.faint) {
            Pixel px = AtWorld(Vec3(p.x, 0, p.y));
            // Red alone measures how much white is mixed in, because the background has none: 10
            // to 100 of 255 is roughly 4 to 39 percent.
            EXPECT_GT(px.r, 10) << "a faint inside";
            EXPECT_LT(px.r, 100) << "mostly the ground";
        }
        for (Vec2 p : k.empty) {
            EXPECT_THAT(AtWorld(Vec3(p.x, 0, p.y)), IsColor(0, 0, 255)) << p.x << "," << p.y;
        }
    }
}

// The merged mesh takes each piece's pose and material from the instance buffer: the same
// parts drawn alone must give the same pixels, shadows included.
TEST_F(ScreenshotTest, AModelDrawnAsAGroupLooksExactlyLikeItsPiecesDrawnAlone) {
    renderer->SetQualityLevel(4);
    GameObject& sun = world->CreateObject("Sun");
    sun.transform().SetForward(Normalize(Vec3(1, -1.5f, 0.5f)));
    sun.AddComponent<Light>().shadowStrength = 1;
    Box(Vec3(0, -0.5f, 0), SolidMaterial(Color(0.8f, 0.8f, 0.8f, 1)), Vec3(20, 1, 20));
    MeshPtr body = MakeMesh(meshes::Box(Vec3(0.8f, 1, 0.5f)));
    MeshPtr head = MakeMesh(meshes::Sphere(0.35f, 16, 10));
    MeshPtr lamp = MakeMesh(meshes::Cylinder(0.12f, 0.4f, 10));
    std::vector<MeshGroup*> groups;
    // The three models differ in position, turn (0, 35 and 70 degrees) and colours, so a pose or
    // material taken from the wrong instance changes the picture.
    for (int i = 0; i < 3; ++i) {
        GameObject& root = world->CreateObject("Model");
        root.transform().SetPosition(Vec3(static_cast<float>(i) * 2.2f - 2.2f, 0, 0));
        root.transform().SetEulerAngles(Vec3(0, static_cast<float>(i) * 35, 0));
        GameObject& torso = world->CreateObject("Torso", &root);
        torso.transform().SetLocalPosition(Vec3(0, 0.5f, 0));
        torso.AddComponent<MeshRenderer>(body, SolidMaterial(Color(i == 0 ? 1.f : 0.2f, 0.4f, i == 2 ? 1.f : 0.3f, 1)));
        GameObject& top = world->CreateObject("Head", &torso);
        top.transform().SetLocalPosition(Vec3(0, 0.85f, 0));
        // An uneven scale on a nested piece makes the comparison cover normals and parent
        // transforms as well as plain offsets.
        top.transform().SetLocalScale(Vec3(1, 1.2f, 1));
        Material flash = SolidMaterial(Color(0.9f, 0.7f, 0.2f, 1), 0.8f);
        flash.emissive = Color(1, 1, 1, i == 1 ? 0.6f : 0.f);
        top.AddComponent<MeshRenderer>(head, flash);
        GameObject& side = world->CreateObject("Lamp", &root);
        side.transform().SetLocalPosition(Vec3(0.55f, 0.7f, 0));
        Material checker = SolidMaterial(colors::White);
        checker.pattern = Pattern::Checker;
        checker.patternScale = 8;
        // The pattern follows the piece's own space, so the merged mesh must supply each piece's
        // local coordinates to match it.
        checker.patternInObjectSpace = true;
        side.AddComponent<MeshRenderer>(lamp, checker).SetEnabled(i != 2); // hidden on the third
        groups.push_back(&root.AddComponent<MeshGroup>());
        // Collected once the pieces are in place, with the third model's lamp already disabled;
        // that lamp must be absent from both pictures.
        groups.back()->Collect();
    }
    Render();
    // A copy is needed because the next Render overwrites the buffer. The draw count is likewise
    // saved before the second frame replaces it.
    std::vector<uint8_t> grouped = pixels;
    int groupedDraws = renderer->stats().drawCalls;
    for (MeshGroup* g : groups) {
        g->SetEnabled(false);
    }
    Render();
    // Fewer draws prove that the first frame really used the merged path. Without this, two frames
    // drawn piece by piece would match and the test would show nothing.
    EXPECT_LT(groupedDraws, renderer->stats().drawCalls);
    size_t differ = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        differ += pixels[i] != grouped[i] ? 1 : 0;
    }
    EXPECT_EQ(differ, 0u) << "of " << pixels.size() << " channels";
}

// A bar's fill is cut from its triangles (so it stays in the interface's one draw): the
// pixels must be those a scissor rectangle (a mask) keeps.
TEST_F(ScreenshotTest, ABarFillIsCutWhereAScissorWouldCutItInOneDraw) {
    GameObject& canvas = theme::CreateCanvas(*world, "Canvas");
    // Drawn before and after the bar: a scissor in between would split them into three draws.
    GameObject& before = theme::CreateNode(canvas, "Before", theme::Layout::Fill());
    theme::CreateImage(before, "Dot", Sprite::MakeCircle(), theme::Layout::Center(Vec2(60), Vec2(400, -200)));
    // Fractional position and size put the cut between pixel edges, where cutting triangles and
    // clipping by a rectangle are most likely to disagree.
    const Vec2 at(-230.3f, 41.7f);
    const Vec2 size(403.3f, 57.1f);
    // The amounts reach different parts of the 403.3 wide bar: 0.437 ends in the straight middle,
    // 0.08 at about 32.3 just past the left corner of radius 14, and 0.999 within the right
    // corner, about 0.4 from the end.
    for (float amount : {0.437f, 0.08f, 0.999f}) {
        SCOPED_TRACE(amount);
        const Color c(0.95f, 0.75f, 0.3f, 1);
        Image& bar = theme::CreateImage(canvas, "Bar", Sprite::Rounded(14), theme::Layout::Center(size, at), c);
        // With the pivot at the middle of the left side, the position names the left edge. The
        // narrower mask below uses the same pivot and so starts at the same place.
        bar.GetComponent<RectTransform>()->pivot = Vec2(0, 0.5f);
        bar.fillMethod = FillMethod::Horizontal;
        bar.SetFillAmount(amount);
        GameObject& after = theme::CreateNode(canvas, "After", theme::Layout::Fill());
        theme::CreateImage(after, "Dot", Sprite::MakeCircle(), theme::Layout::Center(Vec2(60), Vec2(400, 200)));
        Render();
        std::vector<uint8_t> cut = pixels;
        EXPECT_EQ(GetUi(*world)->drawCalls(), 1);
        world->Destroy(bar.gameObject());
        world->Destroy(after);

        // The reference picture: a mask as wide as the filled part, holding the whole bar at full
        // size, so the clipping alone makes the cut.
        GameObject& mask = theme::CreateNode(canvas, "Mask", theme::Layout::Center(Vec2(size.x * amount, size.y), at));
        mask.GetComponent<RectTransform>()->pivot = Vec2(0, 0.5f);
        mask.AddComponent<RectMask>();
        Image& whole =
            theme::CreateImage(mask, "Whole", Sprite::Rounded(14), theme::Layout::At(Vec2(0, 0.5f), Vec2(0), size), c);
        whole.GetComponent<RectTransform>()->pivot = Vec2(0, 0.5f);
        GameObject& after2 = theme::CreateNode(canvas, "After", theme::Layout::Fill());
        theme::CreateImage(after2, "Dot", Sprite::MakeCircle(), theme::Layout::Center(Vec2(60), Vec2(400, 200)));
        Render();
        // The dot before, the masked bar and the dot after it each need their own draw.
        EXPECT_EQ(GetUi(*world)->drawCalls(), 3) << "a scissor change is a draw of its own";
        int worst = 0;
        size_t lit = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            // Widened to int before subtracting, so that the difference may be negative and abs
            // gives the true distance.
            worst = std::max(worst, std::abs(static_cast<int>(pixels[i]) - static_cast<int>(cut[i])));
            // Looks at the red channel only, the first of each four bytes, so each pixel counts
            // once and the blue background never does. It keeps two blank frames from passing as
            // equal.
            lit += (i % 4 == 0 && pixels[i] > 128) ? 1 : 0;
        }
        EXPECT_LE(worst, 2) << "colour rounding at most";
        EXPECT_GT(lit, 20u) << "the bar is on screen";
        world->Destroy(mask);
        world->Destroy(after2);
        world->Frame(1.0 / 60);
    }
}

} // namespace
} // namespace cagebreak
