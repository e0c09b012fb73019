// The teams' marks in a built arena: every fighter shows its team's shape on its head
// plate, foot ring and minimap marker in the palette in use; only the minimap camera draws
// the markers; the settings panel switches the palette live and the next arena keeps it.

#include "fighter/character.h"
#include "hud/gui_controller.h"
#include "hud/ui_on_health_controller.h"
#include "match/arena_manager.h"
#include "platform/core/preferences.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/effects.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"
#include "scenes/arena_session.h"
#include "scenes/looks/team_palette.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace cagebreak {
namespace {

// The shapes expected of one team. They are spelled out here instead of being asked from the
// palette code, so a wrong mapping there cannot confirm itself.
struct Look {
    SpriteShape ring;
    SpriteShape marker;
    Icon plate;
};

// Keyed by team number. A fighter whose team has no entry fails the `count` check in
// `ExpectPainted`, so a new team needs a row here.
const std::map<int, Look> kLooks = {
    {0, {SpriteShape::Ring, SpriteShape::Disc, Icon::ShapeCircle}},
    {1, {SpriteShape::TriangleRing, SpriteShape::Triangle, Icon::ShapeTriangle}},
    {2, {SpriteShape::SquareRing, SpriteShape::FlatSquare, Icon::ShapeSquare}},
    {kRobotTeam, {SpriteShape::DiamondRing, SpriteShape::Diamond, Icon::ShapeDiamond}},
};

// The file name joins the tag and the running test's name, so tests sharing the temp directory
// keep separate files. A leftover from an earlier run is deleted first: the path returned names a
// file that does not exist yet, which is how "nothing stored" is set up.
std::string TempPrefs(const char* tag) {
    std::string path = ::testing::TempDir() + "/team_marks_" + tag + "_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::remove(path.c_str());
    return path;
}

// A windowless test arena played until the match runs and the robots are out.
struct MarkedArena {
    World world;
    // Both pointers are borrowed from the arena living in `world`. Once `_GoHome` has led to
    // another arena they must not be followed.
    ArenaManager* am = nullptr;
    GUIController* hud = nullptr;

    explicit MarkedArena(bool colorBlind, std::string preferencesPath = "") {
        ArenaRunSettings s;
        s.autoConfirm = true;
        s.colorBlind = colorBlind;
        s.preferencesPath = std::move(preferencesPath);
        EXPECT_TRUE(SetUpArenaTest(world, s));
        am = ArenaManager::Instance();
        hud = am->gUIController.get();
        // At most 900 frames of 1/60 s, which is 15 s of game time, stopping as soon as a robot
        // exists. The loop also ends when none came, so the condition is checked once more after
        // it.
        for (int i = 0; i < 900 && !RobotsOut(); ++i) {
            world.Frame(1.0 / 60);
        }
        EXPECT_TRUE(RobotsOut());
    }
    bool RobotsOut() const {
        for (Character* c : world.FindObjectsOfType<Character>()) {
            if (c->info->team == kRobotTeam) {
                return true;
            }
        }
        return false;
    }
    std::vector<Character*> Fighters() const { return world.FindObjectsOfType<Character>(); }
    // The live score chips, in team order.
    std::vector<Image*> Chips() const {
        // `ExpectPainted` takes the position in this list as the team number, so it relies on the
        // chips being found in team order.
        std::vector<Image*> chips;
        for (Image* i : world.FindObjectsOfType<Image>()) {
            if (i->gameObject().name() == "TeamScore") {
                chips.push_back(i);
            }
        }
        return chips;
    }
};

// Straight-line distance in RGB, alpha left out: 0 for equal colours and about 1.41 between pure
// red and pure green.
float ColorDistance(const Color& a, const Color& b) {
    return glm::length(Vec3(a.r - b.r, a.g - b.g, a.b - b.b));
}

// What a fighter shows on the floor at its feet: one ring in its own team's colour, and
// nothing that could pass for another team's.
void ExpectFootRingsInOwnColour(const Character& c, TeamPalette palette) {
    const int team = c.info->team;
    std::vector<SpriteRenderer*> sprites;
    c.gameObject().GetComponentsInChildren(sprites);
    int ownRings = 0;
    for (const SpriteRenderer* s : sprites) {
        bool atFeet = s->transform().position().y < c.transform().position().y + 0.3f;
        // The minimap marker lies flat as well, so it is left out by its layer. Height is measured
        // from the fighter's own position, which keeps the test valid on raised ground.
        if (s->gameObject().layer() == kLayerMinimap || s->facing != Facing::Ground || !atFeet) {
            continue;
        }
        // Opacity is set to 1 before comparing, so a translucent ring still counts as the team's
        // colour.
        if (s->color.WithAlpha(1) == TeamColor(team, palette)) {
            ++ownRings;
        }
        // This covers each flat sprite at the feet, not just the ring. For a robot none of the
        // three teams is skipped.
        for (int other = 0; other < 3; ++other) {
            if (other != team) {
                EXPECT_GT(ColorDistance(s->color, TeamColor(other, palette)), 0.2f)
                    << s->gameObject().name() << " shows team " << other << "'s colour";
            }
        }
    }
    EXPECT_EQ(ownRings, 1) << "a ring in the team's own colour";
}

// Every fighter's plate, ring, marker and body in `palette`.
void ExpectPainted(const MarkedArena& a, TeamPalette palette) {
    const Character* player = a.am->playerCharacter.get();
    ASSERT_NE(player, nullptr);
    std::map<int, int> seen;
    float playerMarker = 0;
    float botMarker = 0;
    for (Character* c : a.Fighters()) {
        int team = c->info->team;
        SCOPED_TRACE(c->info->characterName + " of team " + std::to_string(team));
        // Checked first because `at` on the next line throws for a team without a row.
        ASSERT_EQ(kLooks.count(team), 1u);
        const Look& look = kLooks.at(team);
        ++seen[team];
        Color color = TeamColor(team, palette);
        EXPECT_EQ(c->cicleBottom->shape, look.ring);
        const Image* plate = c->UIOnHead->teamShape.get();
        ASSERT_NE(plate, nullptr);
        EXPECT_EQ(plate->sprite.icon, look.plate);
        EXPECT_EQ(plate->color, color);
        const SpriteRenderer* marker = c->minimapMarker.get();
        const SpriteRenderer* rim = c->minimapRim.get();
        const SpriteRenderer* edge = c->minimapEdge.get();
        ASSERT_TRUE(marker != nullptr && rim != nullptr && edge != nullptr);
        EXPECT_EQ(marker->shape, look.marker);
        EXPECT_EQ(marker->color, color);
        EXPECT_EQ(marker->facing, Facing::Ground) << "seen from above";
        // The edge object exists on each fighter and is switched on for the player alone. That
        // single extra sprite is the `+ 1` in the minimap camera's count.
        EXPECT_EQ(edge->gameObject().activeSelf(), c == player) << "the player's white rim has a dark edge";
        for (const SpriteRenderer* s : {marker, rim, edge}) {
            EXPECT_EQ(s->gameObject().layer(), kLayerMinimap);
            EXPECT_EQ(s->gameObject().GetComponent<Collider>(), nullptr) << "nothing to collide with";
        }
        EXPECT_GT(marker->transform().position().y, c->transform().position().y + 3) << "above every head and wall";
        ExpectFootRingsInOwnColour(*c, palette);
        // Robots have been counted and checked for shape and colour by now; the body, rim and
        // marker size rules below are for the three teams.
        if (team == kRobotTeam) {
            continue;
        }
        ASSERT_FALSE(c->skinMeshs.empty());
        EXPECT_EQ(c->skinMeshs[0]->material.baseColor, color) << "the body in the palette too";
        if (c == player) {
            playerMarker = marker->size.x;
            EXPECT_EQ(rim->color, Color(1, 1, 1, 1));
        } else {
            // Overwritten by each bot in turn, so the size comparison after the loop uses the last
            // one visited.
            botMarker = marker->size.x;
            EXPECT_NE(rim->color, Color(1, 1, 1, 1));
        }
    }
    // Counts the three teams together, robots apart. It also proves that the loop really visited
    // fighters, without which the checks inside it would pass by not running.
    EXPECT_EQ(seen[0] + seen[1] + seen[2], 12);
    EXPECT_GE(seen[kRobotTeam], 1);
    // Both sizes start at 0, so the comparison fails as well when the player was not among the
    // fighters.
    EXPECT_GT(playerMarker, botMarker * 1.2f) << "the player's own marker stands out";
    std::vector<Image*> chips = a.Chips();
    ASSERT_EQ(chips.size(), 3u);
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(chips[static_cast<size_t>(t)]->color, TeamColor(t, palette)) << "score chip " << t;
    }
}

TEST(ArenaMarks, EveryFighterShowsItsTeamsShapeOnPlateRingAndMinimapInThePalette) {
    for (TeamPalette palette : {TeamPalette::Standard, TeamPalette::ColorBlind}) {
        SCOPED_TRACE(static_cast<int>(palette));
        // Declared inside the loop, so one arena is torn down before the next is set up.
        MarkedArena a(palette == TeamPalette::ColorBlind);
        EXPECT_EQ(a.hud->colorBlindPalette, palette == TeamPalette::ColorBlind);
        ExpectPainted(a, palette);
    }
}

TEST(ArenaMarks, OnlyTheMinimapCameraDrawsTheMarkers) {
    MarkedArena a(false);
    a.world.SetTimeScale(0); // nothing moves or emits: frames differ only by what we change
    Renderer* renderer = GetRenderer(a.world);
    ASSERT_NE(renderer, nullptr);
    Camera* mapCamera = a.hud->cameraO->GetComponent<Camera>();
    ASSERT_NE(mapCamera, nullptr);
    // Shifting the mask right by the layer number brings that layer's bit to the lowest place: for
    // layer 3, a mask of 8 gives 1 and a mask of 4 gives 0.
    EXPECT_EQ((a.am->camera->cullingMask >> kLayerMinimap) & 1u, 0u);
    EXPECT_EQ((mapCamera->cullingMask >> kLayerMinimap) & 1u, 1u);
    // The frame has to run before the count is read, or the number would describe the scene as it
    // was before the latest change.
    auto sprites = [&] {
        a.world.Frame(1.0 / 60);
        return renderer->stats().sprites;
    };
    std::vector<Character*> fighters = a.Fighters();
    // Switches the marker object alone. The last count of this test expects the rim and the
    // player's edge to vanish along with it.
    auto showMarkers = [&](bool shown) {
        for (Character* c : fighters) {
            c->minimapMarker->gameObject().SetActive(shown);
        }
    };

    int mainOnly = sprites();
    showMarkers(false);
    EXPECT_EQ(sprites(), mainOnly) << "the main view drew no marker";
    showMarkers(true);
    // The check can fail: the player's marker, over the middle of the view, counts once
    // it is on a layer the main camera draws.
    GameObject& own = a.am->playerCharacter->minimapMarker->gameObject();
    // One more sprite and not three: the layer is changed on the marker's own object, while its
    // rim and edge stay on the minimap layer.
    own.SetLayer(0);
    EXPECT_EQ(sprites(), mainOnly + 1);
    own.SetLayer(kLayerMinimap);

    a.hud->gameObject().SendMessage("_OpenMinimap");
    // Taken with the markers shown; the second count comes after hiding them, so the difference is
    // what the markers add. With 15 fighters that would be 31.
    int withMap = sprites();
    showMarkers(false);
    EXPECT_EQ(withMap - sprites(), static_cast<int>(fighters.size()) * 2 + 1)
        << "a marker and its rim for everyone, and the edge around the player's";
}

TEST(ArenaMarks, ThePaletteSwitchesLiveFromTheSettingsPanelAndTheNextArenaKeepsIt) {
    std::string path = TempPrefs("live");
    MarkedArena a(false, path);
    // The button must write to the file this test reads back, so the HUD is given a store on the
    // same path.
    a.hud->preferences = std::make_shared<Preferences>(path);
    InputSystem* input = GetInput(a.world);
    // Goes through the real input queue. Press and release are put in separate frames so that the
    // UI sees the button held before it is let go.
    auto click = [&](const char* name) {
        GameObject* o = a.world.FindByName(name);
        ASSERT_NE(o, nullptr) << name;
        Vec2 p = o->GetComponent<RectTransform>()->pivotScreenPosition();
        input->Queue(InputEvent::MouseMove(p));
        input->Queue(InputEvent::MouseDown(MouseButton::Left, p));
        a.world.Frame(1.0 / 60);
        input->Queue(InputEvent::MouseUp(MouseButton::Left, p));
        a.world.Frame(1.0 / 60);
    };
    click("SettingsButton");
    ASSERT_TRUE(a.hud->settingPanel->activeSelf());
    EXPECT_EQ(GUIController::GetText(a.hud->paletteLabel), "COLOUR-BLIND: OFF");
    click("PaletteButton");
    // Read through a new `Preferences` object, so the choice has to be stored and not merely held
    // by the HUD. The default of -1 tells a missing key from a stored 0.
    EXPECT_EQ(Preferences(path).GetInt(GUIController::kPaletteKey, -1), 1);
    EXPECT_EQ(GUIController::GetText(a.hud->paletteLabel), "COLOUR-BLIND: ON");
    ExpectPainted(a, TeamPalette::ColorBlind);
    // The message toggles: the click left the palette on, this turns it off, and the next one
    // turns it on again. The test has to end on "on" for the next arena to have something to keep.
    a.hud->gameObject().SendMessage("_SetPalette");
    ExpectPainted(a, TeamPalette::Standard);
    a.hud->gameObject().SendMessage("_SetPalette");

    // Home, and the next match is built in the stored palette. (The new director may reuse
    // the old one's memory, so it is told apart by its instance id.)
    uint64_t oldId = a.am->instanceId();
    a.am->_GoHome();
    for (int i = 0; i < 3; ++i) {
        a.world.Frame(1.0 / 60);
    }
    ArenaManager* next = ArenaManager::Instance();
    // The arena was started with `colorBlind` false, so a colour-blind palette here comes from the
    // stored choice. The null test stands first to guard the id comparison.
    ASSERT_TRUE(next != nullptr && next->instanceId() != oldId);
    EXPECT_TRUE(next->gUIController->colorBlindPalette);
    EXPECT_EQ(next->teamMarks.at(1).color, TeamColor(1, TeamPalette::ColorBlind));
    std::remove(path.c_str());
}

TEST(ArenaMarks, TheCommandLineOrTheStoredChoiceChoosesThePaletteAtBuild) {
    // Colour-blind is expected when it is forced or when 1 is stored. A stored 0 does not overrule
    // the forced switch, and a forced switch works without a file.
    struct Case {
        int stored; // -1: nothing stored
        bool forced;
        bool noFile;
        bool colorBlind;
    };
    const Case cases[] = {
        {-1, false, true, false}, {-1, false, false, false}, {0, false, false, false},
        {1, false, false, true},  {0, true, false, true},    {-1, true, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.stored) + (k.forced ? " forced" : "") + (k.noFile ? " no file" : ""));
        std::string path = TempPrefs("build");
        // Written before the arena is built, since the palette is chosen during the build. For -1
        // nothing is written and the file stays absent.
        if (k.stored >= 0) {
            Preferences(path).SetInt(GUIController::kPaletteKey, k.stored);
        }
        World world;
        ArenaRunSettings s;
        s.colorBlind = k.forced;
        s.preferencesPath = k.noFile ? "" : path;
        ASSERT_TRUE(SetUpArenaTest(world, s));
        ArenaManager* am = ArenaManager::Instance();
        TeamPalette expected = k.colorBlind ? TeamPalette::ColorBlind : TeamPalette::Standard;
        EXPECT_EQ(am->gUIController->colorBlindPalette, k.colorBlind);
        // Fatal, because the loop below indexes three entries.
        ASSERT_EQ(am->teamMarks.size(), 3u);
        for (int t = 0; t < 3; ++t) {
            EXPECT_EQ(am->teamMarks[static_cast<size_t>(t)].color, TeamColor(t, expected));
            EXPECT_EQ(am->skinTeams[static_cast<size_t>(t)].baseColor, TeamColor(t, expected));
        }
        EXPECT_EQ(am->cicleMe, RingColorsOf(expected).mine);
        std::remove(path.c_str());
    }
}

} // namespace
} // namespace cagebreak
