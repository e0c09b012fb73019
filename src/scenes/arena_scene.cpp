#include "scenes/arena_scene.h"

#include "fighter/team_mark.h"
#include "hud/camera_controller.h"
#include "hud/damage_numbers.h"
#include "hud/easy_joystick.h"
#include "hud/gui_controller.h"
#include "hud/hit_flash.h"
#include "hud/kill_feed.h"
#include "hud/player_health_bar.h"
#include "match/arena_manager.h"
#include "match/coin_end_game.h"
#include "match/load_bar_controller.h"
#include "match/set_physics_layers_matrix.h"
#include "match/time_counter.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/quality.h"
#include "platform/ui/widgets.h"
#include "scenes/fighter_templates.h"
#include "scenes/looks.h"

namespace cagebreak {

const ArenaGeometry& DefaultArenaGeometry() {
    static const ArenaGeometry g = [] {
        ArenaGeometry a;
        // Cover: a ring of crates around the middle, pillars on the diagonals, long low
        // walls that split the flanks. Mirrored so no corner is favoured.
        const Vec3 crate(2.2f, 1.6f, 2.2f);
        const Vec3 pillar(1.6f, 3.0f, 1.6f);
        for (float sx : {-1.0f, 1.0f}) {
            for (float sz : {-1.0f, 1.0f}) {
                a.obstacles.push_back({Vec3(sx * 6, crate.y / 2, sz * 6), crate});
                a.obstacles.push_back({Vec3(sx * 13, pillar.y / 2, sz * 13), pillar});
                a.obstacles.push_back({Vec3(sx * 19, 0.8f, sz * 6), Vec3(1.2f, 1.6f, 7)});
                a.obstacles.push_back({Vec3(sx * 6, 0.8f, sz * 19), Vec3(7, 1.6f, 1.2f)});
                a.obstacles.push_back({Vec3(sx * 22, crate.y / 2, sz * 14), crate});
            }
        }
        a.obstacles.push_back({Vec3(0, 1.5f, 0), Vec3(3, 3, 3)});
        a.spawnGroups = {Vec3(-23, 0, -23), Vec3(23, 0, -23), Vec3(-23, 0, 23), Vec3(23, 0, 23)};
        for (float x : {-20.0f, -10.0f, 0.0f, 10.0f, 20.0f}) {
            for (float z : {-20.0f, -10.0f, 10.0f, 20.0f}) {
                a.patrolPoints.push_back(Vec3(x, 0, z));
            }
        }
        a.patrolPoints.push_back(Vec3(-10, 0, 0));
        a.patrolPoints.push_back(Vec3(10, 0, 0));
        return a;
    }();
    return g;
}

ArenaGeometry ScaledArenaGeometry(float scale) {
    ArenaGeometry a = DefaultArenaGeometry();
    auto spread = [scale](Vec3 p) { return Vec3(p.x * scale, p.y, p.z * scale); };
    a.size *= scale;
    for (auto& [center, size] : a.obstacles) {
        center = spread(center);
    }
    for (Vec3& p : a.spawnGroups) {
        p = spread(p);
    }
    // Patrol (and robot spawn) points keep their spacing, so robots do not bunch.
    a.patrolPoints.clear();
    float reach = a.size.x / 2 - 10;
    for (float x = -reach; x <= reach + 0.01f; x += 10) {
        for (float z = -reach; z <= reach + 0.01f; z += 10) {
            bool clear = true;
            for (const auto& [center, size] : a.obstacles) {
                clear = clear && (std::abs(center.x - x) > size.x / 2 + 1 || std::abs(center.z - z) > size.z / 2 + 1);
            }
            if (clear) {
                a.patrolPoints.push_back(Vec3(x, 0, z));
            }
        }
    }
    return a;
}

void BindArenaMessages(World& world) {
    MessageTable& m = world.messages();
    m.Bind<ArenaManager>("_OKTutorial", &ArenaManager::_OKTutorial);
    m.Bind<ArenaManager>("_SetPanelEndGame", &ArenaManager::_SetPanelEndGame);
    m.Bind<ArenaManager>("_GoHome", &ArenaManager::_GoHome);
}

namespace {

constexpr float kWallHeight = 2.4f;

Color WithAlpha(Color c, float a) {
    c.a = a;
    return c;
}

void AddStatic(World& w, GameObject& parent, const char* name, Vec3 center, Vec3 size, int layer,
               NavSource::Kind kind) {
    GameObject& o = w.CreateObject(name, &parent);
    o.SetLayer(layer);
    o.transform().SetPosition(center);
    o.AddComponent<BoxCollider>(size);
    o.AddComponent<NavSource>(kind);
}

GameObject& UiObject(World& w, GameObject& parent, const char* name) {
    GameObject& o = w.CreateObject(name, &parent);
    o.AddComponent<RectTransform>();
    return o;
}

Text& AddText(World& w, GameObject& parent, const char* name, Vec2 anchor, Vec2 pos, Vec2 size, float fontSize,
              const std::string& text = "") {
    GameObject& o = UiObject(w, parent, name);
    o.GetComponent<RectTransform>()->Place(anchor, pos, size);
    auto& t = o.AddComponent<Text>(text);
    t.fontSize = fontSize;
    t.bold = true;
    t.outline = 2;
    return t;
}

GameObject& AddPanel(World& w, GameObject& parent, const char* name, Vec2 anchor, Vec2 pos, Vec2 size, Color color) {
    GameObject& o = UiObject(w, parent, name);
    o.GetComponent<RectTransform>()->Place(anchor, pos, size);
    o.AddComponent<Image>(Sprite::MakePanel(), color);
    return o;
}

Button& AddButton(World& w, GameObject& parent, const char* name, Vec2 anchor, Vec2 pos, Vec2 size, Color color,
                  const std::string& label, GameObject& target, const char* message) {
    GameObject& o = UiObject(w, parent, name);
    o.GetComponent<RectTransform>()->Place(anchor, pos, size);
    o.AddComponent<Image>(Sprite::MakeButton(), color);
    auto& b = o.AddComponent<Button>();
    b.onClick.AddMessage(target, message);
    AddText(w, o, "Label", Vec2(0.5f), Vec2(0), size, 30, label);
    return b;
}

// The coin reward: a panel over the results that counts the match's coins up; taking
// them reveals the results' home button.
void BuildCoinReward(World& w, GUIController& hud, ArenaManager& am) {
    CoinEndGame::BindMessages(w.messages());
    GameObject& object = w.CreateObject("CoinEndGame");
    auto& coins = object.AddComponent<CoinEndGame>();
    GameObject& panel = AddPanel(w, hud.gameObject(), "CoinPanel", Vec2(0.5f), Vec2(0, 20), Vec2(520, 380),
                                 Color(0.1f, 0.12f, 0.24f, 0.97f));
    AddText(w, panel, "Title", Vec2(0.5f, 1), Vec2(0, -52), Vec2(480, 60), 44, "COINS EARNED");
    GameObject& icon = UiObject(w, panel, "CoinIcon");
    icon.GetComponent<RectTransform>()->Place(Vec2(0.5f), Vec2(-100, 20), Vec2(96, 96));
    icon.AddComponent<Image>(Sprite::MakeIcon(Icon::Coin), Color::Hex(0xffc83d));
    Text& amount = AddText(w, panel, "Coins", Vec2(0.5f), Vec2(50, 20), Vec2(220, 96), 84, "0");
    amount.color = Color::Hex(0xffe07a);
    AddButton(w, panel, "GetButton", Vec2(0.5f, 0), Vec2(0, 62), Vec2(260, 78), Color::Hex(0x3fbf5f), "GET", object,
              "_GetCoin");
    panel.SetActive(false);
    coins.txtCoin = Handle<Text>(&amount);
    coins.coinPanel = Handle<GameObject>(&panel);
    coins.goHomeButton = hud.goHomeButton;
    am.coinEndGame = Handle<CoinEndGame>(&coins);
}

// Where the team colours show outside the fighters.
struct HudTeamPaint {
    std::array<Handle<Image>, kNumberTeam> scoreChips;
    std::array<Handle<Image>, kNumberTeam> resultBlocks;
};

// The palette's colours and marks into the director (for fighters placed from now on)
// and onto the HUD.
void ApplyPalette(ArenaManager& am, const HudTeamPaint& hud, TeamPalette palette) {
    am.skinTeams.clear();
    am.teamMarks.clear();
    for (int t = 0; t < kNumberTeam; ++t) {
        Material m;
        m.baseColor = TeamColor(t, palette);
        m.smoothness = 0.45f;
        am.skinTeams.push_back(m);
        am.teamMarks.push_back(TeamMarkOf(t, palette));
        if (Image* chip = hud.scoreChips[static_cast<size_t>(t)].get()) {
            chip->color = TeamColor(t, palette);
        }
        if (Image* block = hud.resultBlocks[static_cast<size_t>(t)].get()) {
            block->color = WithAlpha(TeamColor(t, palette), 0.35f);
        }
    }
    am.robotMark = TeamMarkOf(kRobotTeam, palette);
    RingColors rings = RingColorsOf(palette);
    am.cicleMe = rings.mine;
    am.cicleTeamate = rings.ally;
    am.cicleEnemy = rings.enemy;
}

// The red screen edges of the low-health cue: bands along every edge, each a little
// wider than the last, so their overlap deepens the red toward the edge.
CanvasGroup& BuildVignette(World& w, GameObject& canvasObject) {
    GameObject& root = UiObject(w, canvasObject, "LowHealthVignette");
    root.GetComponent<RectTransform>()->Stretch();
    auto& group = root.AddComponent<CanvasGroup>();
    group.alpha = 0;
    group.blocksRaycasts = false;
    const Color band(0.86f, 0.04f, 0.08f, 0.09f);
    constexpr int kBands = 10;
    constexpr float kStep = 13;
    for (int k = 1; k <= kBands; ++k) {
        float t = kStep * static_cast<float>(k);
        const theme::Layout edges[4] = {
            {Vec2(0, 0), Vec2(0, 1), Vec2(0, 0.5f), Vec2(0), Vec2(t, 0)}, // left
            {Vec2(1, 0), Vec2(1, 1), Vec2(1, 0.5f), Vec2(0), Vec2(t, 0)}, // right
            {Vec2(0, 0), Vec2(1, 0), Vec2(0.5f, 0), Vec2(0), Vec2(0, t)}, // bottom
            {Vec2(0, 1), Vec2(1, 1), Vec2(0.5f, 1), Vec2(0), Vec2(0, t)}, // top
        };
        for (const theme::Layout& l : edges) {
            theme::CreateImage(root, "Band", Sprite::Solid(), l, band).raycastTarget = false;
        }
    }
    root.SetActive(false);
    return group;
}

// The fight's feedback: the player's health bar (top left, clear of the scores), the
// low-health edges, damage numbers over the player's targets, the kill feed (top right,
// under the gear) and the hit flash on every fighter hit.
void BuildFeedback(World& w, GameObject& canvasObject, CanvasGroup& vignette, GameObject& numbersLayer) {
    GameObject& feedback = w.CreateObject("FightFeedback", &canvasObject);

    auto& bar = feedback.AddComponent<PlayerHealthBar>();
    GameObject& panel = AddPanel(w, canvasObject, "PlayerHealth", Vec2(0, 1), Vec2(16, -16), Vec2(290, 56),
                                 Color(0.06f, 0.08f, 0.16f, 0.8f));
    panel.GetComponent<Image>()->raycastTarget = false;
    GameObject& heart = UiObject(w, panel, "Heart");
    heart.GetComponent<RectTransform>()->Place(Vec2(0, 0.5f), Vec2(10, 0), Vec2(40, 40));
    heart.AddComponent<Image>(Sprite::MakeIcon(Icon::Heart)).raycastTarget = false;
    Image& fill =
        theme::CreateBar(panel, "Bar", theme::Layout::At(Vec2(0, 0.5f), Vec2(58, 0), Vec2(220, 30)), bar.healthyColor);
    Text& label = AddText(w, panel, "Health", Vec2(0, 0.5f), Vec2(58, 0), Vec2(220, 30), 20, "");
    label.bestFit = true;
    panel.SetActive(false);
    bar.panel = Handle<GameObject>(&panel);
    bar.fill = Handle<Image>(&fill);
    bar.label = Handle<Text>(&label);
    bar.vignette = Handle<CanvasGroup>(&vignette);

    auto& numbers = feedback.AddComponent<DamageNumbers>();
    numbers.canvas = Handle<Canvas>(canvasObject.GetComponent<Canvas>());
    constexpr int kNumberPool = 16;
    for (int i = 0; i < kNumberPool; ++i) {
        GameObject& o = UiObject(w, numbersLayer, "Number");
        o.GetComponent<RectTransform>()->Place(Vec2(0), Vec2(0), Vec2(200, 56), Vec2(0.5f));
        Text& t = o.AddComponent<Text>();
        t.fontSize = 34;
        t.bold = true;
        t.outline = 2.5f;
        o.SetActive(false);
        numbers.pool.emplace_back(&t);
    }

    auto& feed = feedback.AddComponent<KillFeed>();
    // Below the gear and the third team's score, above the rescue button, right of the cage
    // banner.
    constexpr int kFeedRows = 4;
    constexpr float kFeedRow = 30;
    constexpr float kFeedWidth = 340;
    GameObject& feedBox = UiObject(w, canvasObject, "KillFeed");
    feedBox.GetComponent<RectTransform>()->Place(Vec2(1, 1), Vec2(-16, -152), Vec2(kFeedWidth, kFeedRows * kFeedRow));
    for (int i = 0; i < kFeedRows; ++i) {
        Text& row = AddText(w, feedBox, "Line", Vec2(1, 1), Vec2(0, -kFeedRow * static_cast<float>(i)),
                            Vec2(kFeedWidth, kFeedRow - 2), 22, "");
        row.align = HAlign::Right;
        row.bestFit = true;
        row.outline = 2.5f; // over a bright floor as well as a dark one
        row.shadow = true;
        row.gameObject().SetActive(false);
        feed.rows.emplace_back(&row);
    }

    feedback.AddComponent<HitFlash>();
}

void BuildTopBar(World& w, GameObject& canvasObject, GUIController& g, HudTeamPaint& paint) {
    // Clock and live scores along the top.
    GameObject& top = AddPanel(w, canvasObject, "TopBar", Vec2(0.5f, 1), Vec2(0, -44), Vec2(460, 70),
                               Color(0.06f, 0.08f, 0.16f, 0.75f));
    g.txtTime = Handle<Text>(&AddText(w, top, "Clock", Vec2(0.5f), Vec2(0), Vec2(140, 60), 40, "00:00"));
    for (int t = 0; t < kNumberTeam; ++t) {
        float x = t == 0 ? -160.0f : (t == 1 ? 160.0f : 0.0f);
        float y = t == 2 ? -58.0f : 0.0f;
        GameObject& chip = AddPanel(w, top, "TeamScore", Vec2(0.5f), Vec2(x, y), Vec2(110, 50), TeamColor(t));
        paint.scoreChips[static_cast<size_t>(t)] = Handle<Image>(chip.GetComponent<Image>());
        g.txtScoreInMatch[t] = Handle<Text>(&AddText(w, chip, "Score", Vec2(0.5f), Vec2(0), Vec2(100, 46), 34, "0"));
    }
}

// Held items, the cage timer, the sticks and the hero's buttons.
void BuildControls(World& w, GameObject& canvasObject, GUIController& g) {
    // Held health items, and the player's cage timer (its panel shows only while caged).
    GameObject& items = AddPanel(w, canvasObject, "HealthItems", Vec2(1, 0), Vec2(-430, 70), Vec2(130, 60),
                                 Color(0.06f, 0.08f, 0.16f, 0.75f));
    // Positions are of the edge named by the anchor (the pivot sits at the anchor).
    GameObject& itemIcon = UiObject(w, items, "Icon");
    itemIcon.GetComponent<RectTransform>()->Place(Vec2(0, 0.5f), Vec2(12, 0), Vec2(40, 40));
    itemIcon.AddComponent<Image>(Sprite::MakeIcon(Icon::HealthPack));
    g.txtHealthItem = Handle<Text>(&AddText(w, items, "Count", Vec2(1, 0.5f), Vec2(-10, 0), Vec2(66, 50), 28, "0/2"));
    // Above the hero and below the scores: the title on top, the seconds under it.
    GameObject& cageTimer = AddPanel(w, canvasObject, "CageTimer", Vec2(0.5f), Vec2(0, 110), Vec2(360, 120),
                                     Color(0.08f, 0.1f, 0.2f, 0.85f));
    AddText(w, cageTimer, "Title", Vec2(0.5f, 1), Vec2(0, -12), Vec2(340, 34), 26, "CAGED - FREE IN");
    g.txtTimeCage = Handle<Text>(&AddText(w, cageTimer, "Seconds", Vec2(0.5f, 0), Vec2(0, 8), Vec2(200, 60), 50, "0"));
    cageTimer.SetActive(false);

    // The two sticks in the bottom corners, below every panel.
    JoystickLook moveLook;
    moveLook.touchZone = 420;
    g.moveJoystick = Handle<EasyJoystick>(&CreateJoystick(
        canvasObject, "MoveJoystick", theme::Layout::At(Vec2(0, 0), Vec2(230, 210), Vec2(0)), false, moveLook));
    g.rotateJoystick = Handle<EasyJoystick>(
        &CreateJoystick(canvasObject, "RotateJoystick", theme::Layout::At(Vec2(1, 0), Vec2(-230, 210), Vec2(0)), true));
    // Touch controls when the mouse acts as a finger; mouse and keyboard otherwise.
    if (InputSystem* in = GetInput(w)) {
        g.isMobile = in->mouseAsTouch();
    }

    // The hero's buttons beside the aiming stick; the item count is the item button.
    GUIController::BindMessages(w.messages());
    items.AddComponent<Button>().onClick.AddMessage(canvasObject, "_UsingHealthItem");
    AddButton(w, canvasObject, "RollButton", Vec2(1, 0), Vec2(-410, 170), Vec2(130, 70), Color::Hex(0x3f8fff), "ROLL",
              canvasObject, "_Roll");
    AddButton(w, canvasObject, "CallButton", Vec2(1, 0), Vec2(-230, 370), Vec2(130, 70), Color::Hex(0xe0a030), "CALL",
              canvasObject, "_CallRecuse");
}

void BuildMinimap(World& w, GameObject& canvasObject, GUIController& g) {
    // The minimap: an orthographic camera above the arena into a texture, shown top left;
    // the map button opens it, the map itself closes it.
    auto mapTexture = std::make_shared<RenderTexture>(256, 256);
    GameObject& mapCameraObject = w.CreateObject("MinimapCamera");
    mapCameraObject.transform().SetPosition(Vec3(0, 60, 0));
    mapCameraObject.transform().SetEulerAngles(Vec3(90, 0, 0));
    auto& mapCamera = mapCameraObject.AddComponent<Camera>();
    mapCamera.orthographic = true;
    mapCamera.orthographicSize = 32;
    mapCamera.clearMode = ClearMode::SolidColor;
    mapCamera.clearColor = Color::Hex(0x101626);
    mapCamera.depth = -1;
    mapCamera.targetTexture = mapTexture;
    mapCameraObject.SetActive(false);
    g.cameraO = Handle<GameObject>(&mapCameraObject);
    GameObject& map = AddPanel(w, canvasObject, "Minimap", Vec2(0, 1), Vec2(150, -150), Vec2(260, 260),
                               Color(0.06f, 0.08f, 0.16f, 0.9f));
    GameObject& mapView = UiObject(w, map, "View");
    mapView.GetComponent<RectTransform>()->Stretch(10);
    mapView.AddComponent<Image>(Sprite::FromTexture(mapTexture));
    mapView.AddComponent<Button>().onClick.AddMessage(canvasObject, "_OffMinimap");
    map.SetActive(false);
    g.minimap = Handle<GameObject>(&map);
    Button& mapButton = theme::CreateIconButton(canvasObject, "MinimapButton", Icon::Crosshair,
                                                theme::Layout::At(Vec2(0, 1), Vec2(60, -150), Vec2(80)));
    mapButton.onClick.AddMessage(canvasObject, "_OpenMinimap");
    g.btnMinimap = Handle<GameObject>(&mapButton.gameObject());
}

void BuildSettings(World& w, GameObject& canvasObject, GUIController& g) {
    // Graphics settings: the gear opens (or closes) the panel with the quality slider and
    // the team palette's toggle.
    theme::CreateIconButton(canvasObject, "SettingsButton", Icon::Gear,
                            theme::Layout::At(Vec2(1, 1), Vec2(-60, -60), Vec2(80)))
        .onClick.AddMessage(canvasObject, "_OpenSetting");
    GameObject& settings =
        AddPanel(w, canvasObject, "Settings", Vec2(0.5f), Vec2(0), Vec2(600, 440), Color(0.08f, 0.1f, 0.2f, 0.95f));
    AddText(w, settings, "Title", Vec2(0.5f, 1), Vec2(0, -44), Vec2(560, 56), 40, "GRAPHICS");
    AddText(w, settings, "Low", Vec2(0.5f), Vec2(-230, 70), Vec2(80, 30), 22, "LOW");
    AddText(w, settings, "High", Vec2(0.5f), Vec2(230, 70), Vec2(80, 30), 22, "HIGH");
    Slider& quality =
        theme::CreateSlider(settings, "Quality", theme::Layout::At(Vec2(0.5f), Vec2(0, 70), Vec2(360, 40)), 0,
                            static_cast<float>(kQualityLevelCount - 1));
    g.settingSlider = Handle<Slider>(&quality);
    // The level the slider would store, by name.
    Handle<Text> levelName(
        &AddText(w, settings, "LevelName", Vec2(0.5f), Vec2(0, 25), Vec2(300, 36), 28, QualityForLevel(0).name));
    Button& palette = AddButton(w, settings, "PaletteButton", Vec2(0.5f), Vec2(0, -62), Vec2(420, 64),
                                Color::Hex(0x5b6bd6), "", canvasObject, "_SetPalette");
    g.paletteLabel = Handle<Text>(palette.gameObject().child(0)->GetComponent<Text>());
    if (Text* label = g.paletteLabel.get()) {
        label->fontSize = 26;
    }
    quality.onValueChanged.AddListener(
        [levelName](float v) { GUIController::SetText(levelName, QualityForLevel(static_cast<int>(v)).name); });
    AddButton(w, settings, "SettingOkButton", Vec2(0.5f, 0), Vec2(-110, 24), Vec2(180, 70), Color::Hex(0x3fbf5f), "OK",
              canvasObject, "_SetGraphic");
    AddButton(w, settings, "CancelButton", Vec2(0.5f, 0), Vec2(110, 24), Vec2(180, 70), Color::Hex(0x8a93a8), "CANCEL",
              canvasObject, "_CancelSetting");
    settings.SetActive(false);
    g.settingPanel = Handle<GameObject>(&settings);
}

void BuildEndBanner(World& w, GameObject& canvasObject, GameObject& arenaObject, GUIController& g) {
    // The end-of-match banner: stays up until its control is pressed. Top to bottom: the
    // title, the player's team's place (the director writes it), the control.
    GameObject& banner = AddPanel(w, canvasObject, "EndBanner", Vec2(0.5f), Vec2(0, 40), Vec2(640, 330),
                                  Color(0.08f, 0.1f, 0.2f, 0.92f));
    AddText(w, banner, "Title", Vec2(0.5f, 1), Vec2(0, -24), Vec2(600, 80), 64, "TIME'S UP!");
    Text& place = AddText(w, banner, "Place", Vec2(0.5f, 1), Vec2(0, -112), Vec2(600, 60), 46, "");
    place.color = Color::Hex(0xffd45a);
    g.txtPlace = Handle<Text>(&place);
    AddButton(w, banner, "ResultsButton", Vec2(0.5f, 0), Vec2(0, 32), Vec2(280, 78), Color::Hex(0x3fbf5f), "RESULTS",
              arenaObject, "_SetPanelEndGame");
    banner.SetActive(false);
    g.beginEndGame = Handle<GameObject>(&banner);
}

void BuildResults(World& w, GameObject& canvasObject, GameObject& arenaObject, GUIController& g, HudTeamPaint& paint) {
    // The result panel: one block per team, a row per member: name, kills, damage, downs.
    // 1060 units wide, so it fits the narrowest canvas (about 1108 units at 4:3), and
    // 690 high for the flattest (720 at 16:9). Top to bottom: title, column headers, the
    // three blocks, the home button.
    GameObject& results =
        AddPanel(w, canvasObject, "Results", Vec2(0.5f), Vec2(0), Vec2(1060, 690), Color(0.06f, 0.08f, 0.16f, 0.96f));
    AddText(w, results, "Title", Vec2(0.5f, 1), Vec2(0, -14), Vec2(600, 56), 44, "MATCH RESULTS");
    const char* headers[4] = {"NAME", "KILLS", "DAMAGE", "DOWNED"};
    // Rows span 200..1010 of a 1020-unit block (the rank, score and icon sit left of
    // them), so a row's centre is 95 units right of its block's. Column centres and
    // widths are relative to a row's centre; names are left-aligned and shrink to fit.
    constexpr float kRowOffset = 95;
    constexpr float kRowWidth = 810;
    const float columns[4] = {-240, 0, 160, 320};
    const float widths[4] = {310, 150, 150, 150};
    for (int col = 0; col < 4; ++col) {
        Text& header = AddText(w, results, "Header", Vec2(0.5f, 1), Vec2(kRowOffset + columns[col], -80),
                               Vec2(widths[col], 28), 20, headers[col]);
        if (col == 0) {
            header.align = HAlign::Left;
        }
    }
    for (int t = 0; t < kNumberTeam; ++t) {
        GameObject& block = AddPanel(w, results, "Team", Vec2(0.5f, 1), Vec2(0, -116.0f - 160.0f * t), Vec2(1020, 150),
                                     WithAlpha(TeamColor(t), 0.35f));
        paint.resultBlocks[static_cast<size_t>(t)] = Handle<Image>(block.GetComponent<Image>());
        g.txtRank[t] = Handle<Text>(&AddText(w, block, "Rank", Vec2(0, 0.5f), Vec2(14, 20), Vec2(100, 56), 44, "#2"));
        g.txtScore[t] = Handle<Text>(&AddText(w, block, "Score", Vec2(0, 0.5f), Vec2(14, -34), Vec2(100, 40), 28, "0"));
        if (Text* score = g.txtScore[t].get()) {
            score->bestFit = true;
        }
        GameObject& icon = UiObject(w, block, "RankIcon");
        icon.GetComponent<RectTransform>()->Place(Vec2(0, 0.5f), Vec2(124, 0), Vec2(64, 64));
        g.imgRank[t] = Handle<Image>(&icon.AddComponent<Image>(Sprite::MakeIcon(Icon::Trophy)));
        for (int m = 0; m < kNumberMem; ++m) {
            GameObject& row = UiObject(w, block, "Row");
            row.GetComponent<RectTransform>()->Place(Vec2(0.5f), Vec2(kRowOffset, 52.0f - m * 34.0f),
                                                     Vec2(kRowWidth, 32));
            row.AddComponent<Image>(Sprite::Rounded(8), Color(0, 0, 0, 0.25f));
            for (int col = 0; col < 4; ++col) {
                Text& cell = AddText(w, row, "Cell", Vec2(0.5f), Vec2(columns[col], 0), Vec2(widths[col], 30), 24, "");
                cell.bold = col == 0;
                cell.bestFit = true;
                if (col == 0) {
                    cell.align = HAlign::Left;
                }
                g.txtResul[t][m][col] = Handle<Text>(&cell);
            }
        }
    }
    Button& home = AddButton(w, results, "HomeButton", Vec2(0.5f, 0), Vec2(0, 20), Vec2(260, 66), Color::Hex(0x3f8fff),
                             "HOME", arenaObject, "_GoHome");
    home.gameObject().SetActive(false);
    g.goHomeButton = Handle<GameObject>(&home.gameObject());
    results.SetActive(false);
    g.endGamePanel = Handle<GameObject>(&results);
}

void BuildTutorial(World& w, GameObject& canvasObject, GameObject& arenaObject, GUIController& g) {
    // The tutorial of a first match: the game waits behind it, frozen.
    // Top to bottom: the title, the text (from its top down), the button.
    GameObject& tutorial =
        AddPanel(w, canvasObject, "Tutorial", Vec2(0.5f), Vec2(0), Vec2(760, 460), Color(0.08f, 0.1f, 0.2f, 0.95f));
    AddText(w, tutorial, "Title", Vec2(0.5f, 1), Vec2(0, -24), Vec2(700, 60), 46, "HOW TO PLAY");
    const char* controls = g.isMobile ? "Move with the left stick, aim and shoot with the right.\n"
                                      : "Move with WASD or the arrows. Hold the right button to aim, release to "
                                        "shoot; hold the left button to fire at the nearest enemy. Space rolls, H "
                                        "uses a health pack, C calls your team.\n";
    Text& body = AddText(w, tutorial, "Body", Vec2(0.5f, 1), Vec2(0, -100), Vec2(680, 246), 26,
                         std::string(controls) + "Downed heroes are caged: shoot your team-mates' cages to free them.\n"
                                                 "Pick up health packs and use them when you are hurt.");
    body.wrap = true;
    body.bold = false;
    body.valign = VAlign::Top;
    AddButton(w, tutorial, "OkButton", Vec2(0.5f, 0), Vec2(0, 30), Vec2(220, 74), Color::Hex(0x3fbf5f), "OK",
              arenaObject, "_OKTutorial");
    tutorial.SetActive(false);
    g.tutorialPanel = Handle<GameObject>(&tutorial);
}

void BuildLoading(World& w, GameObject& canvasObject) {
    // The loading overlay covers everything while its bar fills.
    GameObject& overlay = UiObject(w, canvasObject, "Loading");
    overlay.GetComponent<RectTransform>()->Stretch();
    overlay.AddComponent<Image>(Sprite::Solid(), Color(0.05f, 0.07f, 0.14f, 1));
    AddText(w, overlay, "Title", Vec2(0.5f), Vec2(0, 60), Vec2(600, 80), 60, "LOADING ARENA");
    GameObject& barBack = UiObject(w, overlay, "BarBack");
    barBack.GetComponent<RectTransform>()->Place(Vec2(0.5f), Vec2(0, -30), Vec2(600, 30));
    barBack.AddComponent<Image>(Sprite::Rounded(12), Color(0.15f, 0.18f, 0.3f, 1));
    GameObject& bar = UiObject(w, overlay, "Bar");
    bar.GetComponent<RectTransform>()->Place(Vec2(0.5f), Vec2(0, -30), Vec2(594, 24));
    auto& fill = bar.AddComponent<Image>(Sprite::Rounded(10), Color::Hex(0x52b8ff));
    fill.fillMethod = FillMethod::Horizontal;
    // The overlay is the bar's parent: the controller hides it when the bar is full.
    GameObject& loaderObject = w.CreateObject("LoadBarController", &canvasObject);
    loaderObject.AddComponent<LoadBarController>().fill = Handle<Image>(&fill);
}

GUIController& BuildHud(World& w, GameObject& arenaObject, HudTeamPaint& paint) {
    GameObject& canvasObject = w.CreateObject("HUD");
    canvasObject.AddComponent<Canvas>().sortOrder = 10;
    canvasObject.AddComponent<RectTransform>().Stretch();
    auto& g = canvasObject.AddComponent<GUIController>();
    // Drawn first, so every panel covers them.
    CanvasGroup& vignette = BuildVignette(w, canvasObject);
    GameObject& numbersLayer = UiObject(w, canvasObject, "DamageNumbers");
    numbersLayer.GetComponent<RectTransform>()->Stretch();

    // In creation order, which is also the drawing order (later panels cover earlier ones).
    BuildTopBar(w, canvasObject, g, paint);
    BuildFeedback(w, canvasObject, vignette, numbersLayer);
    BuildControls(w, canvasObject, g);
    BuildMinimap(w, canvasObject, g);
    BuildSettings(w, canvasObject, g);
    BuildEndBanner(w, canvasObject, arenaObject, g);
    BuildResults(w, canvasObject, arenaObject, g, paint);
    BuildTutorial(w, canvasObject, arenaObject, g);
    BuildLoading(w, canvasObject);
    return g;
}

} // namespace

void BuildArenaScene(World& w, const ArenaSceneOptions& options) {
    BindArenaMessages(w);
    const ArenaGeometry geo = options.arenaScale == 1.0f || !(options.arenaScale > 0)
                                  ? DefaultArenaGeometry()
                                  : ScaledArenaGeometry(options.arenaScale);

    w.CreateObject("PhysicsLayers").AddComponent<SetPhysicsLayersMatrix>();
    // No sensor (targeting spheres, pick-up fields, brain volumes, cage footprints) reacts
    // to projectiles or flames, so those pairs are not tracked at all: every shot fired
    // and destroyed would otherwise add and drop pairs with every sensor it crosses.
    if (PhysicsWorld* physics = w.GetSystem<PhysicsWorld>()) {
        physics->SetLayerCollision(kLayerSensor, kLayerProjectile, false);
    }
    w.CreateObject("TimeCounter").AddComponent<TimeCounter>();

    // Static geometry: floor, boundary walls and cover, all navigation sources.
    GameObject& level = w.CreateObject("Level");
    AddStatic(w, level, "Floor", Vec3(0, -0.5f, 0), Vec3(geo.size.x, 1, geo.size.y), kLayerFloor,
              NavSource::Kind::Walkable);
    float hx = geo.size.x / 2;
    float hz = geo.size.y / 2;
    AddStatic(w, level, "WallN", Vec3(0, kWallHeight / 2, hz + 0.5f), Vec3(geo.size.x + 2, kWallHeight, 1),
              kLayerObstacle, NavSource::Kind::Obstacle);
    AddStatic(w, level, "WallS", Vec3(0, kWallHeight / 2, -hz - 0.5f), Vec3(geo.size.x + 2, kWallHeight, 1),
              kLayerObstacle, NavSource::Kind::Obstacle);
    AddStatic(w, level, "WallE", Vec3(hx + 0.5f, kWallHeight / 2, 0), Vec3(1, kWallHeight, geo.size.y), kLayerObstacle,
              NavSource::Kind::Obstacle);
    AddStatic(w, level, "WallW", Vec3(-hx - 0.5f, kWallHeight / 2, 0), Vec3(1, kWallHeight, geo.size.y), kLayerObstacle,
              NavSource::Kind::Obstacle);
    for (const auto& [center, size] : geo.obstacles) {
        AddStatic(w, level, "Cover", center, size, kLayerObstacle, NavSource::Kind::Obstacle);
    }
    ArenaLayout look;
    look.size = geo.size;
    look.obstacles = geo.obstacles;
    BuildArenaLook(level, look);

    // The camera (the look brings the sun).
    // The follow rig starts over the middle; the match gives it the hero to follow.
    FollowCameraRig cameraRig = CreateFollowCameraRig(w, Vec3(0, 0, -6));
    Camera& camera = *cameraRig.camera;
    camera.fieldOfView = 50;
    camera.cullingMask &= ~(1u << kLayerMinimap);
    cameraRig.cameraObject->AddComponent<AudioListener>();

    // Spawn groups and the patrol path.
    std::vector<Handle<GameObject>> groups;
    for (Vec3 c : geo.spawnGroups) {
        GameObject& group = w.CreateObject("SpawnGroup");
        group.transform().SetPosition(c);
        // Face the middle of the arena; members stand in a short line.
        group.transform().SetRotation(LookRotation(Vec3(-c.x, 0, -c.z)));
        for (int m = 0; m < kNumberMem; ++m) {
            GameObject& p = w.CreateObject("SpawnPoint", &group);
            p.transform().SetLocalPosition(Vec3((m - 1.5f) * 1.8f, 0, 0));
        }
        groups.emplace_back(&group);
    }
    GameObject& path = w.CreateObject("PatrolPath");
    path.SetTag("PatrolPath");
    for (Vec3 p : geo.patrolPoints) {
        w.CreateObject("PatrolPoint", &path).transform().SetPosition(p);
    }

    // The director.
    GameObject& arenaObject = w.CreateObject("ArenaManager");
    HudTeamPaint teamPaint;
    GUIController& hud = BuildHud(w, arenaObject, teamPaint);
    hud.SetEnabled(false);
    auto& am = arenaObject.AddComponent<ArenaManager>();
    am.camera = Handle<Camera>(&camera);
    am.cameraController = Handle<CameraController>(cameraRig.follow);
    am.gUIController = Handle<GUIController>(&hud);
    am.AIPrefap = MakeBrainTemplate(options.botsThink);
    am.tranformTeams = groups;
    for (const HeroDef& h : options.content.heroes) {
        am.HeroList.push_back(MakeHeroTemplate(h));
    }
    for (const RobotDef& r : options.content.robots) {
        am.robots.push_back(MakeRobotTemplate(r));
    }
    ApplyPalette(am, teamPaint, options.palette);
    hud.colorBlindPalette = options.palette == TeamPalette::ColorBlind;
    Handle<ArenaManager> director(&am);
    hud.onPaletteChanged = [director, teamPaint](bool colorBlind) {
        if (ArenaManager* a = director.get()) {
            ApplyPalette(*a, teamPaint, colorBlind ? TeamPalette::ColorBlind : TeamPalette::Standard);
            a->RepaintFighters();
        }
    };
    am.pathPoint = Handle<GameObject>(&path);
    am.numberRobots = options.numberRobots;
    am.botsOnly = options.botsOnly;
    am.autopilot = options.autopilot;
    auto& music = arenaObject.AddComponent<AudioSource>();
    music.SetClip(SoundId::MusicMatch);
    music.loop = true;
    music.volume = 0.45f;
    am.audioSource = Handle<AudioSource>(&music);
    BuildCoinReward(w, hud, am);
}

} // namespace cagebreak
