// The match HUD holds its layout from 800 x 600 to 1920 x 1080: on every panel (cage
// banner, end banner, results, coin reward, tutorial, settings) and on the in-match HUD
// no two texts overlap, and none leaves its panel or the screen. Texts are measured as
// the painter draws them (the same font files, baked sizes and shrink-to-fit rule), filled
// with the widest content they can get.

#include "hud/gui_controller.h"
#include "hud/kill_feed.h"
#include "match/arena_manager.h"
#include "match/coin_end_game.h"
#include "platform/anim/animator.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"
#include "profile/game_manager_all.h"
#include "scenes/arena_scene.h"
#include "scenes/fighter_templates.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <memory>
#include <sstream>

namespace cagebreak {
namespace {

// Text extents as the UI draws them. Falls back to ImGui's own font as the UI does when
// the DejaVu files are missing.
class TextMeter {
public:
    // Loads the regular and bold faces at fixed baked sizes, in rising order, which Measure relies
    // on. The atlas is this class's own, so no ImGui context or window is needed for measuring.
    TextMeter() {
        // Pairs of first and last character, ended by 0. The array is static because ImGui keeps
        // the pointer instead of copying the ranges.
        static const ImWchar ranges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x2027, 0};
        auto add = [&](const char* path, float size, std::vector<std::pair<float, ImFont*>>& out) {
            // Checked first because ImGui treats a font file it cannot open as an error by the
            // caller; a missing file is simply skipped here.
            if (!std::filesystem::exists(path)) {
                return;
            }
            ImFontConfig cfg;
            // The large sizes, 52 and 90, get one horizontal sample instead of two, which saves
            // room in the atlas.
            cfg.OversampleH = size > 40 ? 1 : 2;
            cfg.OversampleV = 1;
            if (ImFont* f = atlas_.AddFontFromFileTTF(path, size, &cfg, ranges)) {
                out.emplace_back(size, f);
            }
        };
        for (float s : {18.f, 30.f, 52.f}) {
            add("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", s, regular_);
        }
        for (float s : {18.f, 30.f, 52.f, 90.f}) {
            add("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", s, bold_);
        }
        // Guarantees at least one regular font. Measure falls back to this list when there is no
        // bold one and calls back() on it, which needs an entry.
        if (regular_.empty()) {
            regular_.emplace_back(13.f, atlas_.AddFontDefault());
        }
        // Glyph widths are known only once the atlas is built, so this follows the last added
        // font.
        atlas_.Build();
    }

    // Takes the smallest baked font that is at least 95% of the wanted size and scales it. Size 31
    // asks for 29.45 and uses 30; size 32 asks for 30.4 and goes on to 52. A size beyond the list
    // uses the largest font.
    Vec2 Measure(std::string_view text, float size, bool bold, float wrap = 0) const {
        const auto& list = bold && !bold_.empty() ? bold_ : regular_;
        ImFont* font = list.back().second;
        for (const auto& [baked, f] : list) {
            if (baked >= size * 0.95f) {
                font = f;
                break;
            }
        }
        // The end pointer is passed because a string_view need not end in a zero. A wrap of 0
        // turns wrapping off.
        ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
        return Vec2(s.x, s.y);
    }

private:
    ImFontAtlas atlas_;
    std::vector<std::pair<float, ImFont*>> regular_;
    std::vector<std::pair<float, ImFont*>> bold_;
};

// One meter serves every screen size, so the font files are read and baked once, on the first
// call.
const TextMeter& Meter() {
    static const TextMeter meter;
    return meter;
}

// One measured text. The glyph box is held against the screen, the panel and the backing, while
// the outline box is used between texts.
struct Ink {
    std::string what;
    UiRect rect;    // the glyphs' box, pixels
    UiRect outline; // with the outline around it
    UiRect backing; // what it is written on: the nearest picture below it, else its own box
};

// Boxes must cover each other by more than half a pixel on both axes, so rounding does not count.
// If one ends at x = 100, a neighbour starting at 99.6 passes and one starting at 99 overlaps,
// provided they also share height.
bool Overlap(const UiRect& a, const UiRect& b) {
    constexpr float kSlack = 0.5f;
    return a.min.x < b.max.x - kSlack && b.min.x < a.max.x - kSlack && a.min.y < b.max.y - kSlack &&
           b.min.y < a.max.y - kSlack;
}
// Lets the inner box stick out by up to half a pixel: a left edge at -0.4 still counts as on the
// screen, -0.6 does not.
bool Inside(const UiRect& inner, const UiRect& outer) {
    constexpr float kSlack = 0.5f;
    return inner.min.x >= outer.min.x - kSlack && inner.min.y >= outer.min.y - kSlack &&
           inner.max.x <= outer.max.x + kSlack && inner.max.y <= outer.max.y + kSlack;
}
std::string Str(const UiRect& r) {
    std::ostringstream s;
    s << "[" << r.min.x << "," << r.min.y << " .. " << r.max.x << "," << r.max.y << "]";
    return s.str();
}

// Where the painter puts a text's glyphs in its rectangle (shrinking a best-fit text first).
Ink InkOf(const UiDrawItem& item, const Text& t) {
    const UiRect& r = item.screen;
    float size = t.fontSize * item.scale;
    // At least 1, because a width of 0 would switch wrapping off instead of making it narrow.
    float wrap = t.wrap ? std::max(r.width(), 1.f) : 0.f;
    Vec2 m = Meter().Measure(t.text, size, t.bold, wrap);
    if (t.bestFit) {
        // Shrinks by a tenth at a time until the text fits, as in 40, 36, 32.4. It stops after 24
        // steps or once the size is 6 or less. A text still too large then keeps its oversized
        // box, and the checks on it fail.
        for (int i = 0; i < 24 && size > 6 && (m.x > r.width() || m.y > r.height()); ++i) {
            size *= 0.9f;
            m = Meter().Measure(t.text, size, t.bold, wrap);
        }
    }
    // An unwrapped block is as high as its line count times the font size: two lines at size 20
    // make 40.
    float blockH = t.wrap ? m.y : size * static_cast<float>(std::count(t.text.begin(), t.text.end(), '\n') + 1);
    // Y grows upwards, so the top edge is max.y. In a rectangle from 100 to 200, a centred block
    // 40 high has its top at 150 + 20 = 170 and its bottom at 130.
    float top =
        t.valign == VAlign::Top ? r.max.y : (t.valign == VAlign::Bottom ? r.min.y + blockH : r.center().y + blockH / 2);
    // In a rectangle from 100 to 300, a text 80 wide starts at 100 when left aligned, at 160 when
    // centred and at 220 when right aligned.
    float x = t.align == HAlign::Left ? r.min.x : (t.align == HAlign::Right ? r.max.x - m.x : r.center().x - m.x / 2);
    Ink ink;
    const GameObject* parent = t.gameObject().parent();
    ink.what = (parent != nullptr ? parent->name() + "/" : "") + t.gameObject().name() + " \"" + t.text + "\"";
    ink.rect = UiRect{Vec2(x, top - blockH), Vec2(x + m.x, top)};
    float o = t.outline * item.scale;
    ink.outline = UiRect{ink.rect.min - Vec2(o), ink.rect.max + Vec2(o)};
    ink.backing = r;
    // Climbs from the parent to the first object with an Image. The canvas ends the search before
    // its own Image is looked at, so a text with no picture in between is held to its own
    // rectangle.
    for (const GameObject* up = t.gameObject().parent(); up != nullptr; up = up->parent()) {
        if (up->GetComponent<Canvas>() != nullptr) {
            break;
        }
        if (up->GetComponent<Image>() != nullptr) {
            ink.backing = up->GetComponent<RectTransform>()->screenRect();
            break;
        }
    }
    return ink;
}

// An arena built for one screen size, with helpers that measure what the HUD draws. Tests change
// texts and active states directly, then call the helpers, without running further frames.
struct Hud {
    World world;
    UiSystem* ui = nullptr;
    ArenaManager* am = nullptr;
    GUIController* g = nullptr;
    Vec2 screen;

    Hud(int width, int height) : screen(static_cast<float>(width), static_cast<float>(height)) {
        InstallPhysics(world);
        InstallNavigation(world);
        InstallAnimation(world);
        RendererOptions ro;
        ro.null = true;
        // The null renderer gets the same size as `screen`, so the HUD is laid out for the bounds
        // it is checked against.
        ro.width = width;
        ro.height = height;
        InstallRenderer(world, ro);
        InstallInput(world);
        ui = &InstallUi(world);
        InstallAudio(world, AudioOptions{true, 1, false});
        Template gm{"GameManagerAll", true, [](GameObject& root) {
                        auto& m = root.AddComponent<GameManagerAll>();
                        m.testArena = true;
                        m.user.matchs = 5;
                    }};
        world.Instantiate(gm, Vec3(0), IdentityQuat());
        auto content = LoadContentTables(ContentDir());
        EXPECT_TRUE(content.has_value());
        ArenaSceneOptions o;
        o.content = *content;
        world.RegisterScene(kArenaSceneIndex, [o](World& w) { BuildArenaScene(w, o); });
        world.LoadSceneNow(kArenaSceneIndex);
        world.Frame(1.0 / 60);
        am = ArenaManager::Instance();
        g = am->gUIController.get();
    }

    GameObject& Child(const char* name) const {
        GameObject* o = g->gameObject().Find(name);
        EXPECT_NE(o, nullptr) << name;
        return *o;
    }

    // The inks of every shown, non-empty text below `root`.
    std::vector<Ink> InksUnder(const GameObject& root) {
        // Callers have just changed texts or shown objects without running a frame, so the draw
        // list must be rebuilt before it is read.
        ui->Layout();
        std::vector<Ink> out;
        for (const UiDrawItem& item : ui->drawItems()) {
            const auto* t = dynamic_cast<const Text*>(item.graphic);
            // The cast gives null for pictures and other graphics, and an empty text has no glyphs
            // to measure.
            if (t == nullptr || t->text.empty()) {
                continue;
            }
            const GameObject& o = t->gameObject();
            // The root counts as well, so a widget that is itself a text is not missed.
            if (&o == &root || o.IsChildOf(root)) {
                out.push_back(InkOf(item, *t));
            }
        }
        return out;
    }

    // Reads the rectangle from the last layout, so a layout must have run since the object was
    // shown; CheckPanel gathers the inks first for that reason.
    UiRect ScreenRect(const GameObject& o) const { return o.GetComponent<RectTransform>()->screenRect(); }
    // The boxes of everything drawn of a widget.
    std::vector<UiRect> Pieces(const GameObject& root) {
        // Unlike the inks, these are whole rectangles, pictures included, and are returned as
        // copies that stay valid after a later layout.
        ui->Layout();
        std::vector<UiRect> out;
        for (const UiDrawItem& item : ui->drawItems()) {
            const GameObject& o = item.graphic->gameObject();
            if (&o == &root || o.IsChildOf(root)) {
                out.push_back(item.screen);
            }
        }
        return out;
    }

    // No two inks overlap; each stays inside `bounds` (its panel) and the screen.
    void Check(const std::string& group, const std::vector<Ink>& inks, const UiRect& bounds) const {
        const std::string where = group + " at " + std::to_string(static_cast<int>(screen.x)) + "x" +
                                  std::to_string(static_cast<int>(screen.y));
        // With no inks the loops below would pass without checking anything, so an empty list is a
        // failure.
        EXPECT_FALSE(inks.empty()) << where;
        const UiRect full{Vec2(0), screen};
        for (size_t i = 0; i < inks.size(); ++i) {
            EXPECT_TRUE(Inside(inks[i].rect, full))
                << where << ": " << inks[i].what << " leaves the screen " << Str(inks[i].rect);
            EXPECT_TRUE(Inside(inks[i].rect, bounds))
                << where << ": " << inks[i].what << " leaves its panel " << Str(inks[i].rect) << " of " << Str(bounds);
            // The tightest of the three bounds: a text may be inside its panel and still run over
            // the edge of the button or cell it is written on.
            EXPECT_TRUE(Inside(inks[i].rect, inks[i].backing))
                << where << ": " << inks[i].what << " spills off " << Str(inks[i].backing) << " " << Str(inks[i].rect);
            for (size_t j = i + 1; j < inks.size(); ++j) {
                // Outlines are compared instead of glyph boxes, so two texts also fail when only
                // their outlines run into each other.
                EXPECT_FALSE(Overlap(inks[i].outline, inks[j].outline))
                    << where << ": " << inks[i].what << " " << Str(inks[i].outline) << " overlaps " << inks[j].what
                    << " " << Str(inks[j].outline);
            }
        }
    }

    // Shows the panel, measures it and hides it again, so that the panels are checked one at a
    // time and do not cover each other. It is left hidden whatever its state was before.
    void CheckPanel(const std::string& group, GameObject& panel) {
        panel.SetActive(true);
        std::vector<Ink> inks = InksUnder(panel);
        UiRect bounds = ScreenRect(panel);
        EXPECT_TRUE(Inside(bounds, UiRect{Vec2(0), screen})) << group << " panel leaves the screen " << Str(bounds);
        Check(group, inks, bounds);
        panel.SetActive(false);
    }
};

const std::string kLongName(25, 'W'); // the longest name the sign-in accepts, in the widest letter

struct Size {
    int w, h;
};
// Two are 4:3 (800 x 600 and 1024 x 768) and three are 16:9 or very close to it, so the layout has
// to hold in both shapes and not just at one scale.
const Size kSizes[] = {{800, 600}, {1024, 768}, {1280, 720}, {1366, 768}, {1920, 1080}};

// For each size a new HUD is built, and every panel is filled with wide sample content and checked
// alone.
TEST(HudLayout, PanelTextsNeverOverlapOrLeaveTheScreen) {
    for (const Size& s : kSizes) {
        Hud h(s.w, s.h);
        ASSERT_NE(h.g, nullptr);

        SetText(h.g->txtTimeCage, "88");
        // The banner has no member of its own here; it is reached as the parent of its countdown
        // text.
        h.CheckPanel("cage banner", *h.g->txtTimeCage->gameObject().parent());

        h.am->BeginEndGame(); // writes the place line
        GameObject& banner = *h.g->beginEndGame.get();
        Text* place = banner.Find("Place")->GetComponent<Text>();
        // Read before the loop below replaces the line, since it is the only proof that
        // BeginEndGame wrote it.
        EXPECT_NE(place->text.find("PLACE"), std::string::npos);
        for (const char* line : {"1ST PLACE", "2ND PLACE", "3RD PLACE"}) {
            place->SetText(line);
            h.CheckPanel(std::string("end banner, ") + line, banner);
        }

        for (int t = 0; t < kNumberTeam; ++t) {
            SetText(h.g->txtRank[t], "#3");
            SetText(h.g->txtScore[t], "-9999");
            for (int m = 0; m < kNumberMem; ++m) {
                // The row's four columns: the longest name, then numbers wider than a match is
                // likely to give. The first pointer refers to a constant that outlives the loop.
                const char* cells[4] = {kLongName.c_str(), "999", "9999999", "999"};
                for (int col = 0; col < 4; ++col) {
                    SetText(h.g->txtResul[t][m][col], cells[col]);
                }
            }
        }
        // The button stays hidden until the coins are taken, so it is shown by hand to have it
        // measured along with the table.
        h.g->goHomeButton->SetActive(true);
        h.CheckPanel("results", *h.g->endGamePanel.get());

        CoinEndGame* coins = h.am->coinEndGame.get();
        ASSERT_NE(coins, nullptr);
        SetText(coins->txtCoin, "99999");
        h.CheckPanel("coin reward", *coins->coinPanel.get());
        h.CheckPanel("tutorial", *h.g->tutorialPanel.get());
        h.CheckPanel("settings", *h.g->settingPanel.get());
    }
}

// Unlike the panels, these widgets share the screen, so all of them are filled and shown together
// and then compared pair by pair.
TEST(HudLayout, TheInMatchHudKeepsItsWidgetsApart) {
    // These are object names looked up under the HUD, so renaming a widget in the scene means
    // changing it here as well.
    const char* widgets[] = {"TopBar",     "PlayerHealth", "KillFeed",       "HealthItems",  "RollButton",
                             "CallButton", "CageTimer",    "SettingsButton", "MinimapButton"};
    for (const Size& s : kSizes) {
        Hud h(s.w, s.h);
        ASSERT_NE(h.g, nullptr);
        // Everything shown at once, with its widest content.
        SetText(h.g->txtTime, "010:00");
        for (int t = 0; t < kNumberTeam; ++t) {
            SetText(h.g->txtScoreInMatch[t], "-999");
        }
        SetText(h.g->txtHealthItem, "2/2");
        SetText(h.g->txtTimeCage, "88");
        // The cage timer, the health bar and the feed lines are switched on by hand, because a
        // hidden object is not in the draw list and would not be measured.
        h.Child("CageTimer").SetActive(true);
        GameObject& health = h.Child("PlayerHealth");
        health.SetActive(true);
        health.Find("Health")->GetComponent<Text>()->SetText("9999 / 9999");
        GameObject& feed = h.Child("KillFeed");
        for (GameObject* line : feed.children()) {
            line->SetActive(true);
            // The line is built by the feed's own function from two of the longest names, so a
            // change to its wording is measured too.
            line->GetComponent<Text>()->SetText(KillFeedLine(kLongName, kLongName));
        }
        std::vector<Ink> inks;
        const std::string where = std::to_string(s.w) + "x" + std::to_string(s.h);
        for (size_t i = 0; i < std::size(widgets); ++i) {
            GameObject& a = h.Child(widgets[i]);
            std::vector<Ink> own = h.InksUnder(a);
            // Texts of all widgets go into one list, so that the check at the end also compares
            // texts of different widgets.
            inks.insert(inks.end(), own.begin(), own.end());
            std::vector<UiRect> pa = h.Pieces(a);
            // A widget with no pieces would pass every comparison below, so not being drawn counts
            // as a failure.
            EXPECT_FALSE(pa.empty()) << where << ": " << widgets[i] << " is not drawn";
            for (const UiRect& ra : pa) {
                EXPECT_TRUE(Inside(ra, UiRect{Vec2(0), h.screen})) << where << ": " << widgets[i] << " " << Str(ra);
                // Only later widgets are compared, so each pair is tested once. Pieces of the same
                // widget may overlap, as a label does with the picture under it.
                for (size_t j = i + 1; j < std::size(widgets); ++j) {
                    for (const UiRect& rb : h.Pieces(h.Child(widgets[j]))) {
                        EXPECT_FALSE(Overlap(ra, rb)) << where << ": " << widgets[i] << " " << Str(ra) << " overlaps "
                                                      << widgets[j] << " " << Str(rb);
                    }
                }
            }
        }
        // There is no common panel here, so the whole screen serves as the bounds; each text is
        // still held to its own backing.
        h.Check("in-match HUD", inks, UiRect{Vec2(0), h.screen});
    }
}

} // namespace
} // namespace cagebreak
