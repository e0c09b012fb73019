// The home scene: the stage, the managers with their fields wired, and every panel.
//
// [SECTION] Preview heroes and effects
// [SECTION] The stage (camera, light, stands)
// [SECTION] Widgets shared by the screens
// [SECTION] The home screen
// [SECTION] The shop
// [SECTION] Popups
// [SECTION] Sign-in panels and the first hero choice
// [SECTION] The scene

#include "scenes/home_scene.h"

#include "fighter/character_stat.h"
#include "home/ads_manager.h"
#include "home/home_manager.h"
#include "home/video_ads_manager.h"
#include "hud/gui_controller.h"
#include "platform/anim/animator.h"
#include "platform/anim/stock_clips.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/render/camera.h"
#include "platform/render/effects.h"
#include "platform/render/light.h"
#include "platform/render/quality.h"
#include "platform/render/renderer.h"
#include "platform/ui/theme.h"
#include "profile/game_manager_all.h"
#include "profile/hero_shop.h"
#include "profile/hero_shop_controller.h"
#include "profile/login_manager.h"
#include "profile/rota_object.h"
#include "profile/select_hero_first_time.h"
#include "profile/shop_manager.h"
#include "scenes/combat_templates.h"
#include "scenes/looks.h"
#include "scenes/looks/kit.h"

#include <cmath>

namespace cagebreak {

using theme::Layout;

namespace {

// --- [SECTION] Preview heroes and effects -------------------------------------------------

// A preview shot: flies straight ahead and is gone a moment later.
class PreviewShot : public Component {
public:
    // World units per second. PreviewShotTemplate overwrites this default with half the weapon's
    // projectile speed, so a weapon left at 30 flies at 15 here.
    float speed = 14;
    void Update() override {
        Transform& t = transform();
        // Uses the scaled frame time, so a paused or slowed world holds the shot back as well.
        // Nothing here turns the object, so re-reading forward() each frame still gives a straight
        // line.
        t.SetPosition(t.position() + t.forward() * (speed * static_cast<float>(world().time().deltaTime)));
    }
};

// Builds the recipe for one preview bullet. The lambda copies colour, size and speed by value
// instead of keeping a reference to `def`, so the template can outlive the table it was made from.
// MakeHeroPreviewTemplate hands the result to weapons that are not flames.
Template PreviewShotTemplate(const HeroDef& def) {
    Color color(def.weapon.color.x, def.weapon.color.y, def.weapon.color.z, 1);
    float size = def.weapon.projectileSize;
    // Half speed keeps the shot near the stand. With the default 30 it becomes 15, and over its
    // 0.9 second life the shot covers 15 * 0.9 = 13.5 units.
    float speed = def.weapon.projectileSpeed * 0.5f;
    return Template{def.name + "PreviewShot", true, [color, size, speed](GameObject& root) {
                        auto& glow = root.AddComponent<SpriteRenderer>();
                        glow.shape = SpriteShape::Glow;
                        glow.color = color;
                        // The glow is drawn five times as wide as the projectile size: the default
                        // 0.12 gives a sprite 0.6 across.
                        glow.size = Vec2(size * 5);
                        glow.additive = true;
                        root.AddComponent<PreviewShot>().speed = speed;
                        root.world().Destroy(root, 0.9);
                    }};
}

// Describes a two-state machine: Idle is the default and the "Shoot" trigger moves it to Shot. The
// timing of a shot lives in the clip's events, whose strings are message names bound in
// BindHomeMessages. The two kinds of weapon differ just in those events, and the choice must agree
// with MakeHeroPreviewTemplate, which equips either a flame or a bullet by the same `flame` flag.
AnimatorControllerDef PreviewAnimatorDef(const HeroDef& def) {
    AnimatorControllerDef a;
    a.name = def.name + "Preview";
    a.parameters = {{"Shoot", ParameterType::Trigger}};
    AnimationClip shot;
    if (def.weapon.flame) {
        // A flame burst: on at once, off after a second.
        shot = stock::ShotClip("Shot", 0.05f, 1.2f);
        // Replaces whatever events the stock clip came with. The fire is on from 0.05 to 1.0, so
        // 0.95 seconds, and the remaining 0.2 seconds of the clip pass before _EndShoot at its
        // end.
        shot.events = {{0.05f, "_Throw"}, {1.0f, "_EndThrow"}, {1.2f, "_EndShoot"}};
    } else {
        // front() on an empty vector is undefined behaviour, so a weapon without firing frames
        // falls back to 0.1 as the moment ShotClip is built around.
        float first = def.weapon.fireTimes.empty() ? 0.1f : def.weapon.fireTimes.front();
        shot = stock::ShotClip("Shot", first, def.weapon.shotClip);
        // Events from the stock clip must go first; left in place, they would fire in addition to
        // the ones taken from the weapon table below.
        shot.events.clear();
        // One _Shoot per firing frame. Times {0.1, 0.2} with a shotClip of 0.5 give _Shoot at 0.1
        // and 0.2, then _EndShoot at 0.5. The times are copied as they stand, neither sorted nor
        // clamped, so the table has to list them in rising order and within shotClip. An empty
        // list leaves just _EndShoot.
        for (float t : def.weapon.fireTimes) {
            shot.events.push_back({t, "_Shoot"});
        }
        shot.events.push_back({def.weapon.shotClip, "_EndShoot"});
    }
    // States refer to clips by name, so the "Shot" passed to ShotClip above has to stay equal to
    // the `.clip` of the Shot state below.
    a.clips = {stock::IdleClip(), shot};
    a.states = {{.name = "Idle", .clip = "Idle"}, {.name = "Shot", .clip = "Shot"}};
    a.transitions = {TransitionDef{.from = "Idle", .to = "Shot", .conditions = {{"Shoot"}}, .duration = 0.05f}};
    a.defaultState = "Idle";
    return a;
}

// Colourful squares bursting up and drifting down.
Template ConfettiTemplate() {
    // The whole burst of 160 comes out within 0.2 seconds. Leaving drag aside, a square shot
    // straight up at the top speed of 7 stops rising after 7 / 4.5 = 1.56 seconds, just under the
    // shortest lifetime of 1.6, so even the fastest ones have begun to fall before they vanish.
    // Raising the speed or weakening gravity would lose that drift down.
    return Template{"Confetti", true, [](GameObject& root) {
                        ParticleSettings s;
                        s.duration = 0.2f;
                        s.burst = 160;
                        s.lifetime = Vec2(1.6f, 2.8f);
                        s.speed = Vec2(3, 7);
                        s.size = Vec2(0.12f, 0.22f);
                        s.endSize = 1;
                        s.palette = {theme::kGold,    theme::kDiamond, theme::kDanger,
                                     theme::kSuccess, theme::kPurple,  Color::Hex(0xffffff)};
                        s.gravity = Vec3(0, -4.5f, 0);
                        s.drag = 0.6f;
                        s.spreadAngle = 70;
                        s.shapeRadius = 0.6f;
                        s.spin = Vec2(-360, 360);
                        s.shape = SpriteShape::Square;
                        s.additive = false;
                        root.transform().SetEulerAngles(Vec3(-90, 0, 0)); // +Z points up
                        root.AddComponent<ParticleSystem>(s);
                        root.AddComponent<AudioSource>().PlayOneShot(SoundId::Confetti, 0.8f);
                    }};
}

// Portraits: each hero is rendered once into a texture of its own, on a layer only the
// portrait cameras draw, far from the stage; then the studio is taken down and the
// textures stay with the cards that show them. Windowless nothing is drawn. The cameras
// wait for the second frame, so the scene's first one (sign-in starting) is shown sooner;
// no card is on screen that early.
constexpr int kLayerPortrait = 13;

// Runs the portrait session by counting its own updates: cameras on at the second, everything
// removed at the fourth. It sits on the root object of the studio, so destroying that one object
// takes the models and cameras with it. The textures are held by shared_ptr, and the sprites made
// from them keep them in use after the cameras are gone.
class PortraitStudio : public Component {
public:
    // Filled by BuildPortraits, one per hero. The cameras are created disabled and wait here to be
    // switched on.
    std::vector<Handle<Camera>> cameras;
    void Update() override {
        // Counts from 1 on the first update. The equality test below therefore passes exactly
        // once, and the `>=` test two updates later.
        ++frames_;
        if (frames_ == 2) {
            for (Handle<Camera>& c : cameras) {
                if (Camera* camera = c.get()) {
                    camera->SetEnabled(true);
                }
            }
        }
        // A frame to build, a frame to draw.
        if (frames_ >= 4) {
            world().Destroy(gameObject());
        }
    }

private:
    int frames_ = 0;
};

using Portraits = std::vector<std::shared_ptr<RenderTexture>>;

Color Accent(const HeroDef& def);

// Sets up one model, one camera and one texture per hero and returns the textures in the order of
// `heroes`. Portrait() looks them up by that position while FillShopCard passes the hero's id, so
// an id must equal the hero's place in the table. The textures are still empty on return; they get
// their picture once PortraitStudio switches the cameras on.
Portraits BuildPortraits(World& w, const std::vector<HeroDef>& heroes) {
    Portraits out;
    GameObject& studio = w.CreateObject("PortraitStudio");
    auto& director = studio.AddComponent<PortraitStudio>();
    for (size_t i = 0; i < heroes.size(); ++i) {
        const HeroDef& def = heroes[i];
        // The heroes stand in a row 8 units apart: hero 0 at x = 400, hero 1 at 408, hero 3 at
        // 424. A portrait camera sees about 1.3 units across at the hero's distance, so a
        // neighbour does not get into the picture.
        Vec3 at(400 + 8.0f * static_cast<float>(i), -200, 0);
        GameObject& hero = looks::Node(studio, def.name, at, Vec3(0, 160, 0));
        BuildHeroModel(hero, def, Accent(def).Lighter(0.1f));
        // Must come after BuildHeroModel, because it reaches the children that exist at this
        // moment. A part added later would keep its own layer, be missing from the portrait and be
        // open to the main camera.
        hero.SetLayerRecursively(kLayerPortrait);
        auto texture = std::make_shared<RenderTexture>(192, 192);
        // Frames head and shoulders. From 2.5 units away a 30 degree view covers 2 * 2.5 * tan(15)
        // = 1.34 units of height. The 5 degree downward tilt lowers its middle from 1.42 to about
        // 1.20, so the picture runs from roughly 0.5 to 1.9 above the hero's feet.
        GameObject& cam = looks::Node(studio, "PortraitCamera", at + Vec3(0, 1.42f, -2.5f), Vec3(5, 0, 0));
        Camera& c = cam.AddComponent<Camera>();
        c.fieldOfView = 30;
        c.clearMode = ClearMode::SolidColor;
        // The card's art: the hero on a deep shade of its own colour.
        c.clearColor = Accent(def).Lighter(-0.62f);
        // Draws the portrait layer and nothing else. BuildStage clears the same bit from the main
        // camera's mask, and the two lines have to change together.
        c.cullingMask = 1u << kLayerPortrait;
        c.renderSprites = false;
        c.depth = -10;
        c.targetTexture = texture;
        // Off until PortraitStudio's second update; without this the portraits would be drawn in
        // the scene's first frame and delay it.
        c.SetEnabled(false);
        director.cameras.emplace_back(&c);
        out.push_back(texture);
    }
    return out;
}

// The hero's portrait: its rendered head and shoulders (a figure in its colour until then).
Sprite Portrait(const Portraits& portraits, size_t id) {
    // An id past the end gives the person icon. Callers use this on purpose: Portrait({}, 0) is
    // the placeholder for pictures that are filled in at run time, such as the featured hero and
    // the buy dialog.
    if (id < portraits.size()) {
        return Sprite::FromTexture(portraits[id]);
    }
    return Sprite::MakeIcon(Icon::Person);
}

Color Accent(const HeroDef& def) {
    return looks::ToColor(def.accent);
}

// --- [SECTION] The stage (camera, light, stands) --------------------------------------------

constexpr float kStandYaw = 162; // a three-quarter view: heroes face +Z, the camera looks -Z

// Where the shop's columns sit: the hero's details on the left, the hero itself left of
// the middle (the camera slides there), the cards on the right.
constexpr float kShopHeroAt = 0.445f; // of the screen's width

// Slides the camera between the home screen's framing (the hero in the middle) and the
// shop's (the hero at kShopHeroAt, between the details and the cards), on unscaled time;
// on screens narrower than 16:9 it steps back, so the hero fits between them. The home
// screen's widgets give way to the shop's while it is open.
class HomeCameraRig : public Component {
public:
    // Set by BuildHomeScene after BuildShop has created the panel. While the handle is empty the
    // rig treats the shop as closed.
    Handle<GameObject> shopPanel;
    Handle<CanvasGroup> homeScreen;
    Vec3 homePosition{0};
    Vec3 lookAt{0}; // the hero's stand
    // Distance from the hero in the shop at 16:9 or wider; ShopPosition() lengthens it for
    // narrower screens.
    float shopDistance = 6.9f;
    void Update() override {
        GameObject* shop = shopPanel.get();
        // A missing panel and a hidden one both count as closed. Asking for the state in the
        // hierarchy also covers a parent being switched off, so the camera follows what the player
        // can see.
        bool shopOpen = shop != nullptr && shop->activeInHierarchy();
        Vec3 target = shopOpen ? ShopPosition() : homePosition;
        if (CanvasGroup* g = homeScreen.get()) {
            // The home screen is faded out by its group and not deactivated, so its objects stay
            // active. Alpha alone would leave invisible buttons in the way, which is why
            // interaction and raycasts are switched off along with it.
            g->alpha = shopOpen ? 0 : 1;
            g->interactable = !shopOpen;
            g->blocksRaycasts = !shopOpen;
        }
        // Exponential easing that does not depend on the frame rate. At 60 frames per second k = 1
        // - exp(-8 / 60) = 0.125, so an eighth of the remaining way is covered per frame, and
        // after 0.3 seconds about 9 percent is left. A frame time of zero gives k = 0 and the
        // camera stays put.
        float k = 1 - std::exp(-8 * static_cast<float>(world().time().unscaledDeltaTime));
        Vec3 p = transform().position();
        transform().SetPosition(p + (target - p) * k);
    }

private:
    // Works out where the camera must stand for the hero to appear at kShopHeroAt. It is
    // recomputed on each update while the shop is open, so a resized window is followed at once.
    Vec3 ShopPosition() const {
        const Camera* c = GetComponent<Camera>();
        // Without a camera, or with an aspect near zero, 16:9 is assumed, which keeps the
        // divisions below from blowing up.
        float aspect = c != nullptr && c->aspect() > 0.1f ? c->aspect() : 16.0f / 9.0f;
        // Narrower than 16:9 the camera backs off in proportion. At 4:3 the factor is 1.778 /
        // 1.333 = 1.333, so 6.9 becomes 9.2. Distance times aspect, and with it the visible width
        // at the hero, then stays what it is at 16:9. Wider screens keep 6.9.
        float distance = shopDistance * std::max(1.0f, (16.0f / 9.0f) / aspect);
        float halfWidth =
            std::tan((c != nullptr ? c->fieldOfView : 34.0f) * 0.5f * 3.14159265f / 180.0f) * distance * aspect;
        // Moving the camera right pushes the hero left on screen. At 16:9 with a 34 degree view,
        // halfWidth is tan(17) * 6.9 * 1.778 = 3.75, so the camera goes (0.5 - 0.445) * 2 * 3.75 =
        // 0.41 to the right. That is 5.5 percent of the full width, which puts the hero at 0.445.
        return Vec3(lookAt.x + (0.5f - kShopHeroAt) * 2 * halfWidth, homePosition.y - 0.05f, lookAt.z - distance);
    }
};

// What BuildStage leaves for the later build steps to wire up. It lives just for the length of
// BuildHomeScene; objects that are needed longer are passed on as handles.
struct Stage {
    Handle<GameObject> homeStand; // HomeManager.heroPos
    // The node that dragging turns. The shop's hero hangs below its child, shopAnchor, and turns
    // along with it.
    Handle<GameObject> shopTurntable;
    Handle<GameObject> shopAnchor; // ShopManager.heroPos
    // Raw pointers are enough here because BuildHomeScene and BuildShop turn both listeners into
    // handles during the same build.
    AudioListener* homeListener = nullptr;
    AudioListener* shopListener = nullptr;
    HomeCameraRig* rig = nullptr;
};

// Builds the scenery, the two stands, the light and the main camera. The home stand and the shop
// turntable share one spot, so going from home to shop is a move of the camera and not of the set.
// Heights, radii and the background colour are repeated between the parts below, so a change to
// one usually needs its partner changed too.
Stage BuildStage(World& w) {
    using namespace looks;
    Stage s;
    GameObject& stage = w.CreateObject("Stage");

    // A dark studio: a round floor fading into the background, a glowing stand.
    Part(stage, "Floor",
         SharedKit("home/floor",
                   [](Kit& k) { k.Cylinder(14, 0.2f, Vec3(0, -0.1f, 0), Color::Hex(0x232c4a), Vec3(0), 48); }),
         Plain(0.2f));
    // The base fills heights 0 to 0.26 and the upper disc 0.26 to 0.32. That 0.32 is the height at
    // which both hero stands are placed further down; if the discs change and those do not, the
    // heroes float or sink.
    Part(stage, "Stand",
         SharedKit("home/stand",
                   [](Kit& k) {
                       k.Cylinder(1.35f, 0.26f, Vec3(0, 0.13f, 0), Color::Hex(0x3a4670), Vec3(0), 40);
                       k.Cylinder(1.18f, 0.06f, Vec3(0, 0.29f, 0), Color::Hex(0x59679a), Vec3(0), 40);
                   }),
         Plain(0.6f));
    // The ring's inner radius of 1.35 equals the radius of the stand's base, so the light hugs its
    // edge without a gap.
    Part(stage, "StandGlow",
         SharedKit("home/standglow",
                   [](Kit& k) { k.Mesh(Ring(1.35f, 1.45f, 0.08f, 48), Vec3(0, 0.1f, 0), colors::White); }),
         Glow(theme::kDiamond, 1.4f));
    // Pillars of light behind the stand.
    for (int i = 0; i < 6; ++i) {
        // Angles in radians, spread evenly around straight ahead: i = 0 gives -1.05, i = 5 gives
        // 1.05, in steps of 0.42 or about 24 degrees. The outer pillars land at x = -7.8 and 7.8,
        // z = 4.5, on a circle of radius 9 behind the stand as the camera sees it.
        float a = (static_cast<float>(i) - 2.5f) * 0.42f;
        Vec3 at(std::sin(a) * 9, 0, std::cos(a) * 9);
        // The factor 57.3 turns radians into the degrees that rotations take here. Yawing a pillar
        // by its own angle on the circle lines it up with the centre of the stage.
        Part(stage, "Pillar",
             SharedKit("home/pillar",
                       [](Kit& k) {
                           k.Round(Vec3(0.9f, 6, 0.9f), 0.2f, Vec3(0, 3, 0), Color::Hex(0x2e3860));
                           k.Box(Vec3(0.2f, 5, 0.95f), Vec3(0, 3, 0), Color::Hex(0x4c5a92));
                       }),
             Plain(0.3f), at, Vec3(0, a * 57.3f, 0));
        // Even pillars glow in the primary colour, odd ones in purple. The shift of -0.48 is along
        // the stage's Z axis and not the pillar's own, so the lamp moves out of the pillar's body
        // toward the camera.
        Part(stage, "PillarLamp",
             SharedKit("home/lamp", [](Kit& k) { k.Box(Vec3(0.12f, 4.6f, 0.3f), Vec3(0, 3, 0), colors::White); }),
             Glow(i % 2 == 0 ? theme::kPrimary : theme::kPurple, 1.2f), at + Vec3(0, 0, -0.48f), Vec3(0, a * 57.3f, 0));
    }

    // The camera stands at negative Z without any yaw, so a model turned by 180 would face it
    // squarely. The stand's 162 leaves it 18 degrees off, for the three-quarter view.
    GameObject& homeStand = Node(stage, "HomeStand", Vec3(0, 0.32f, 0), Vec3(0, kStandYaw, 0));
    Node(homeStand, "StandMark"); // the scene's first child; the preview comes second
    s.homeStand = Handle<GameObject>(&homeStand);
    GameObject& turntable = Node(stage, "ShopTurntable", Vec3(0, 0.32f, 0), Vec3(0, kStandYaw, 0));
    GameObject& anchor = Node(turntable, "HeroPos");
    s.shopTurntable = Handle<GameObject>(&turntable);
    s.shopAnchor = Handle<GameObject>(&anchor);
    s.shopListener = &anchor.AddComponent<AudioListener>();
    // The listener on the camera starts enabled, so this one starts off; otherwise the scene would
    // begin with two active listeners.
    s.shopListener->SetEnabled(false);

    // Key light from the camera's side, shadows on the stand.
    GameObject& sun = Node(stage, "Sun", Vec3(0, 12, -8), Vec3(42, 20, 0));
    Light& light = sun.AddComponent<Light>();
    light.intensity = 1.25f;
    light.shadowDistance = 20;
    light.shadowStrength = 0.6f;
    // There may be no renderer, as in a windowless run. The environment is then skipped and the
    // rest of the stage is still built.
    if (Renderer* r = GetRenderer(w)) {
        Environment& env = r->environment();
        env.skyColor = Color::Hex(0x3a4b8c);
        env.horizonColor = Color::Hex(0x161c34);
        env.groundColor = Color::Hex(0x1d2238);
        env.ambientIntensity = 0.75f;
        // The fog, the horizon and the camera's clear colour share one value. That is what lets
        // the rim of the floor melt into the background; changing one of the three alone would
        // show a visible edge.
        env.fogColor = Color::Hex(0x161c34);
        env.fogDensity = 0.03f;
    }

    GameObject& cam = w.CreateObject("HomeCamera");
    cam.SetTag("MainCamera");
    // Used for the camera's starting position and again as the rig's home target. Because they
    // agree, the camera does not slide when the scene opens.
    Vec3 home(0, 1.75f, -6.2f);
    cam.transform().SetPosition(home);
    cam.transform().SetEulerAngles(Vec3(7, 0, 0));
    Camera& camera = cam.AddComponent<Camera>();
    camera.fieldOfView = 34;
    camera.clearMode = ClearMode::SolidColor;
    camera.clearColor = Color::Hex(0x161c34);
    // Takes just the portrait layer out of the mask and leaves the other bits as they were.
    camera.cullingMask &= ~(1u << kLayerPortrait);
    s.homeListener = &cam.AddComponent<AudioListener>();
    s.rig = &cam.AddComponent<HomeCameraRig>();
    s.rig->homePosition = home;
    // The rig reads x and z of this point; the height of its shop position comes from
    // homePosition.
    s.rig->lookAt = Vec3(0);
    return s;
}

// --- [SECTION] Widgets shared by the screens --------------------------------------------------

constexpr Color kCoinColor = theme::kGold;
constexpr Color kDiamondColor = theme::kDiamond;

// Anchored at one point of the parent, with the widget's centre `offset` from it.
Layout Cen(Vec2 anchor, Vec2 offset, Vec2 size) {
    // Both anchors are the same point, so `size` is a real size and does not stretch with the
    // parent. Several callers change the pivot afterwards, and `offset` then means the distance to
    // that pivot: with pivot (0, 0.5) it places the middle of the left edge instead of the centre.
    return Layout{anchor, anchor, Vec2(0.5f), offset, size};
}

GameObject& UiNode(GameObject& parent, const std::string& name, const Layout& l) {
    return theme::CreateNode(parent, name, l);
}

// A click sends `message` by name to `target`. The compiler cannot check the name, so it has to
// match one bound by a component on that object, and that component's class has to be listed in
// BindHomeMessages.
Button& MessageButton(GameObject& parent, const std::string& name, const std::string& label, const Layout& l,
                      Color color, GameObject& target, const char* message, float fontSize = 32) {
    Button& b = theme::CreateButton(parent, name, label, l, color, fontSize);
    b.onClick.AddMessage(target, message);
    return b;
}

// A full-screen dimmer that takes every click below a dialog.
GameObject& Modal(GameObject& canvas, const std::string& name) {
    // Returns the full-screen root, so showing or hiding that one object handles the dimmer and
    // the dialog together. The dimmer is created first and therefore lies below the box that
    // DialogBox adds.
    GameObject& root = UiNode(canvas, name, Layout::Fill());
    theme::CreateOverlay(root, "Dim");
    return root;
}

GameObject& DialogBox(GameObject& modal, Vec2 size, const std::string& title) {
    // Opaque: a dialog over the cover or the home screen must not show their titles
    // through its text.
    GameObject& box = theme::CreatePanel(modal, "Box", Layout::Center(size), theme::kPanel.WithAlpha(1));
    // An empty title leaves the ribbon out. The ribbon is centred on the top edge of the box, so
    // half of its 64 units stand above it, and it takes 70 percent of the width: 392 for a box of
    // 560.
    if (!title.empty()) {
        GameObject& ribbon =
            theme::CreatePanel(box, "Ribbon", Cen(Vec2(0.5f, 1), Vec2(0, 0), Vec2(size.x * 0.7f, 64)), theme::kPrimary);
        ribbon.GetComponent<Image>()->sprite = Sprite::MakeButton(20);
        theme::CreateNumber(ribbon, "Title", title, Layout::Fill(6), 32);
    }
    return box;
}

// An icon and a number side by side (prices, balances).
Text& IconNumber(GameObject& parent, const std::string& name, Icon icon, Color iconColor, const Layout& l,
                 float fontSize, Color textColor = theme::kText) {
    // The icon is a square as tall as the row and the number gets what remains after a gap of 6. A
    // row of 140 by 40 has a 40 wide icon and 94 left for the text. This reads the height from
    // `l.size.y`, so the layout must have a fixed height; in a stretched one that value is an
    // inset.
    GameObject& row = UiNode(parent, name, l);
    float side = l.size.y;
    theme::CreateImage(row, "Icon", Sprite::MakeIcon(icon), Cen(Vec2(0, 0.5f), Vec2(side / 2, 0), Vec2(side)),
                       iconColor)
        .raycastTarget = false;
    Text& t = theme::CreateNumber(row, "Value", "0",
                                  Layout{Vec2(0), Vec2(1), Vec2(0, 0.5f), Vec2(side + 6, 0), Vec2(-side - 6, 0)},
                                  fontSize, textColor);
    t.align = HAlign::Left;
    // Prices and balances vary in length, so the text is fitted to its space and does not spill
    // over the neighbouring widget.
    t.bestFit = true;
    return t;
}

// Returns the text on its own so that the caller can store a handle and set the value later; it
// starts empty. The icon and its gap take 40 units, so a width of 190 leaves 150 for the text.
Text& StatLine(GameObject& parent, const std::string& name, Icon icon, Color iconColor, Vec2 at, float width) {
    GameObject& row = UiNode(parent, name, Cen(Vec2(0, 1), at, Vec2(width, 34)));
    // With the pivot moved to the left edge, `at` is where the row begins. Rows of different
    // widths then line up when they share the same x.
    row.GetComponent<RectTransform>()->pivot = Vec2(0, 0.5f);
    theme::CreateImage(row, "Icon", Sprite::MakeIcon(icon), Cen(Vec2(0, 0.5f), Vec2(16, 0), Vec2(30)), iconColor)
        .raycastTarget = false;
    Text& t = theme::CreateText(row, "Value", "", Layout{Vec2(0), Vec2(1), Vec2(0, 0.5f), Vec2(40, 0), Vec2(-40, 0)},
                                26, theme::kText, true, HAlign::Left);
    t.outline = 1.5f;
    return t;
}

// --- [SECTION] The home screen ----------------------------------------------------------------

struct HomeWidgets {
    // The two strips of the home screen, kept so that BuildHomeScene can hand them to
    // LoginManager.
    GameObject* topPanel = nullptr;
    GameObject* bottomPanel = nullptr;
};

void BuildTopBar(GameObject& canvas, HomeManager& home, GameObject& homeObject, GameObject& adsObject,
                 HomeWidgets& out) {
    GameObject& top = UiNode(canvas, "TopPanel", Layout{Vec2(0, 1), Vec2(1, 1), Vec2(0.5f, 1), Vec2(0), Vec2(0, 96)});
    out.topPanel = &top;
    // The player: an avatar and the name.
    GameObject& player =
        theme::CreatePanel(top, "Player", Cen(Vec2(0, 1), Vec2(24, -16), Vec2(330, 66)), theme::kPanel);
    player.GetComponent<RectTransform>()->pivot = Vec2(0, 1);
    GameObject& avatar = theme::CreateImage(player, "Avatar", Sprite::MakeCircle(),
                                            Cen(Vec2(0, 0.5f), Vec2(36, 0), Vec2(54)), theme::kPrimary)
                             .gameObject();
    theme::CreateImage(avatar, "Figure", Sprite::MakeIcon(Icon::Person), Layout::Fill(8)).raycastTarget = false;
    Text& name =
        theme::CreateText(player, "Name", "", Layout{Vec2(0), Vec2(1), Vec2(0, 0.5f), Vec2(74, 0), Vec2(-86, -10)}, 28,
                          theme::kText, true, HAlign::Left);
    name.bestFit = true;
    name.outline = 1.5f;
    home.txtName = Handle<Text>(&name);

    // Balances: a pill each, with a plus that offers more.
    auto pill = [&](const char* n, Icon icon, Color c, float x, Handle<Text>& field) {
        // Makes one balance pill and writes the handle of its number into `field`, a member of
        // HomeManager. The pivot set below is the top right corner, so `x` is the pill's right
        // edge: coins span -586 to -356 and diamonds -342 to -112, which leaves 14 between them.
        GameObject& p =
            theme::CreatePanel(top, n, Cen(Vec2(1, 1), Vec2(x, -16), Vec2(230, 62)), Color(0.05f, 0.07f, 0.15f, 0.8f));
        p.GetComponent<RectTransform>()->pivot = Vec2(1, 1);
        p.GetComponent<Image>()->sprite = Sprite::Rounded(31);
        theme::CreateImage(p, "Icon", Sprite::MakeIcon(icon), Cen(Vec2(0, 0.5f), Vec2(30, 0), Vec2(58)), c)
            .raycastTarget = false;
        // The number sits between the icon and the plus button. In a pill 230 wide it gets 110
        // units centred 4 to the right, so 64 to 174, while the icon ends at 59 and the button
        // begins at 175. Widening one of the three means moving the others.
        Text& t = theme::CreateNumber(p, "Value", "0", Layout{Vec2(0), Vec2(1), Vec2(0.5f), Vec2(4, 0), Vec2(-120, -8)},
                                      34, c.Lighter(0.35f));
        t.bestFit = true;
        field = Handle<Text>(&t);
        return &p;
    };
    GameObject* coins = pill("Coins", Icon::Coin, kCoinColor, -356, home.txtCoin);
    // A rewarded video of the first network pays coins.
    theme::CreateIconButton(*coins, "MoreCoinsButton", Icon::Plus, Cen(Vec2(1, 0.5f), Vec2(-30, 0), Vec2(50)),
                            theme::kSuccess)
        .onClick.AddMessage(adsObject, "UserChoseToWatchAd");
    // Despite its name, "_GetMoreCoin" is what the diamond pill sends, and the shop's FREE
    // DIAMONDS button sends it too. The plus on the coin pill talks to the ads object instead.
    GameObject* diamonds = pill("Diamonds", Icon::Diamond, kDiamondColor, -112, home.txtDiamond);
    theme::CreateIconButton(*diamonds, "MoreDiamondsButton", Icon::Plus, Cen(Vec2(1, 0.5f), Vec2(-30, 0), Vec2(50)),
                            theme::kSuccess)
        .onClick.AddMessage(homeObject, "_GetMoreCoin");
    theme::CreateIconButton(top, "SettingsButton", Icon::Gear, Cen(Vec2(1, 1), Vec2(-53, -49), Vec2(66)),
                            theme::kPanelLight)
        .onClick.AddMessage(homeObject, "_OpenSetting");
    top.GetComponent<RectTransform>(); // laid out by its children
}

void BuildHomeScreen(GameObject& canvas, HomeManager& home, GameObject& homeObject, GameObject& shopObject,
                     HomeWidgets& out) {
    // The preview turns when dragged anywhere over the middle of the screen; widgets
    // built after this lie above it and take their own clicks.
    GameObject& turnArea = UiNode(canvas, "TurnArea", Layout::Center(Vec2(560, 560), Vec2(0, -20)));
    // Fully transparent, yet it has to exist: the image is the surface that catches the drag.
    turnArea.AddComponent<Image>(Sprite::Solid(), Color(0, 0, 0, 0));
    // The object to be turned is not known in this function. BuildHomeScene sets baseHero to the
    // home stand once this returns.
    auto& rota = turnArea.AddComponent<RotaObject>();
    rota.speedRota = 0.45f;
    home.rotaObject = Handle<RotaObject>(&rota);

    // The hero in use: name, level and stats on the left.
    GameObject& info = theme::CreatePanel(canvas, "HeroInfo", Cen(Vec2(0, 0.5f), Vec2(24, 30), Vec2(320, 250)),
                                          Color(0.08f, 0.11f, 0.22f, 0.82f));
    info.GetComponent<RectTransform>()->pivot = Vec2(0, 0.5f);
    Text& heroName = theme::CreateNumber(info, "HeroName", "", Cen(Vec2(0, 1), Vec2(20, -40), Vec2(280, 52)), 44);
    heroName.rectTransform()->pivot = Vec2(0, 0.5f);
    heroName.align = HAlign::Left;
    heroName.bestFit = true;
    home.txtHeroName = Handle<Text>(&heroName);
    GameObject& badge =
        theme::CreatePanel(info, "LevelBadge", Cen(Vec2(0, 1), Vec2(20, -88), Vec2(120, 36)), theme::kAccent);
    badge.GetComponent<RectTransform>()->pivot = Vec2(0, 0.5f);
    badge.GetComponent<Image>()->sprite = Sprite::Rounded(18);
    Text& level = theme::CreateNumber(badge, "Level", "", Layout::Fill(2), 24);
    home.txtLev = Handle<Text>(&level);
    home.txtSpeed = Handle<Text>(&StatLine(info, "Speed", Icon::Play, theme::kSuccess, Vec2(20, -138), 280));
    home.txtHealth = Handle<Text>(&StatLine(info, "Health", Icon::Heart, theme::kDanger, Vec2(20, -178), 280));
    home.txtDamage = Handle<Text>(&StatLine(info, "Damage", Icon::Crosshair, theme::kAccent, Vec2(20, -218), 280));

    // The featured hero, on the right: a tap opens the shop on it.
    GameObject& hot = theme::CreatePanel(canvas, "HotHero", Cen(Vec2(1, 0.5f), Vec2(-24, 40), Vec2(250, 300)),
                                         Color(0.16f, 0.1f, 0.3f, 0.9f));
    hot.GetComponent<RectTransform>()->pivot = Vec2(1, 0.5f);
    // The whole panel is the button. The pictures and the ribbon on it are taken out of raycasts
    // so that a tap on them still reaches the panel.
    hot.AddComponent<Button>().onClick.AddMessage(shopObject, "_OpenShopFromHotHero");
    GameObject& ribbon =
        theme::CreatePanel(hot, "Ribbon", Cen(Vec2(0.5f, 1), Vec2(0, 0), Vec2(190, 44)), theme::kDanger);
    ribbon.GetComponent<Image>()->sprite = Sprite::MakeButton(16);
    ribbon.GetComponent<Image>()->raycastTarget = false;
    theme::CreateNumber(ribbon, "Label", "HOT HERO", Layout::Fill(4), 26);
    Image& hotPortraitBack = theme::CreateImage(hot, "PortraitBack", Sprite::MakeCircle(),
                                                Cen(Vec2(0.5f, 1), Vec2(0, -108), Vec2(124)), Color(1, 1, 1, 0.12f));
    hotPortraitBack.raycastTarget = false;
    // A placeholder icon; the handle stored in hotCard.avt below lets the real portrait be put in
    // later.
    Image& hotPortrait = theme::CreateImage(hotPortraitBack.gameObject(), "Portrait", Portrait({}, 0), Layout::Fill(2));
    hotPortrait.raycastTarget = false;
    Text& hotName = theme::CreateNumber(hot, "Name", "", Cen(Vec2(0.5f, 0), Vec2(0, 110), Vec2(220, 40)), 32);
    // The featured hero reuses the component of the shop's cards, but without an id, a lock or a
    // preview template here. It is filled when the hero is known, and BuildHomeScene hides the
    // panel until then.
    auto& hotCard = hot.AddComponent<HeroShop>();
    hotCard.txtName = Handle<Text>(&hotName);
    hotCard.avt = Handle<Image>(&hotPortrait);
    Text& hotCoin = IconNumber(hot, "CoinPrice", Icon::Coin, kCoinColor,
                               Cen(Vec2(0.5f, 0), Vec2(-56, 62), Vec2(110, 34)), 26, kCoinColor.Lighter(0.3f));
    Text& hotDiamond = IconNumber(hot, "DiamondPrice", Icon::Diamond, kDiamondColor,
                                  Cen(Vec2(0.5f, 0), Vec2(60, 62), Vec2(104, 34)), 26, kDiamondColor.Lighter(0.3f));
    hotCard.txtCoin = Handle<Text>(&hotCoin);
    hotCard.txtDiamond = Handle<Text>(&hotDiamond);
    theme::CreateText(hot, "Hint", "TAP TO VIEW", Cen(Vec2(0.5f, 0), Vec2(0, 24), Vec2(200, 26)), 20, theme::kTextDim,
                      true);
    home.hotHero = Handle<HeroShop>(&hotCard);

    // The buttons along the bottom: the shop, and Battle, the biggest thing on screen.
    GameObject& bottom =
        UiNode(canvas, "BottomPanel", Layout{Vec2(0, 0), Vec2(1, 0), Vec2(0.5f, 0), Vec2(0), Vec2(0, 150)});
    out.bottomPanel = &bottom;
    theme::CreateIconButton(bottom, home_ui::kShop, Icon::Star, Cen(Vec2(0, 0), Vec2(150, 70), Vec2(240, 96)),
                            theme::kPurple, "HEROES")
        .onClick.AddMessage(shopObject, "OpenShop");
    Button& battle = theme::CreateIconButton(bottom, home_ui::kBattle, Icon::Play,
                                             Cen(Vec2(1, 0), Vec2(-190, 78), Vec2(330, 116)), theme::kAccent, "BATTLE");
    battle.onClick.AddMessage(homeObject, "_Battle");
    // CreateIconButton builds the label internally and returns just the button, so the text has to
    // be looked up to be enlarged. If none is found the default size stays.
    if (Text* label = battle.gameObject().GetComponentInChildren<Text>(true)) {
        label->fontSize = 46;
    }
}

// --- [SECTION] The shop -------------------------------------------------------------------

void FillShopCard(GameObject& card, HeroShop& shop, const HeroDef& def, const Portraits& portraits) {
    // Fills one shop card. The id also picks the portrait below, so it must equal the hero's
    // position in the table. Prices and the lock are created here as empty widgets with handles;
    // no value for them is set in this function.
    shop.id = def.id;
    shop.nameHero = def.name;
    Image& back = theme::CreateImage(card, "PortraitBack", Sprite::MakeCircle(),
                                     Cen(Vec2(0.5f, 1), Vec2(0, -44), Vec2(70)), Accent(def).WithAlpha(0.3f));
    back.raycastTarget = false;
    Image& portrait =
        theme::CreateImage(back.gameObject(), "Portrait", Portrait(portraits, static_cast<size_t>(def.id)),
                           Layout::Fill(0), portraits.empty() ? Accent(def) : Color(1, 1, 1, 1));
    portrait.raycastTarget = false;
    shop.avt = Handle<Image>(&portrait);
    Text& name = theme::CreateText(card, "Name", def.name, Cen(Vec2(0.5f, 1), Vec2(0, -96), Vec2(94, 24)), 20,
                                   theme::kText, true);
    name.bestFit = true;
    name.outline = 1.5f;
    shop.txtName = Handle<Text>(&name);
    shop.txtCoin =
        Handle<Text>(&IconNumber(card, "Coin", Icon::Coin, kCoinColor, Cen(Vec2(0.5f, 1), Vec2(0, -124), Vec2(80, 20)),
                                 17, kCoinColor.Lighter(0.3f)));
    shop.txtDiamond =
        Handle<Text>(&IconNumber(card, "Diamond", Icon::Diamond, kDiamondColor,
                                 Cen(Vec2(0.5f, 1), Vec2(0, -147), Vec2(80, 20)), 17, kDiamondColor.Lighter(0.3f)));
    GameObject& lock = UiNode(card, "Lock", Layout::Fill());
    // The dark layer covers the whole card but lets clicks through, so a locked hero can still be
    // tapped and looked at.
    lock.AddComponent<Image>(Sprite::Rounded(16), Color(0.02f, 0.03f, 0.08f, 0.45f)).raycastTarget = false;
    theme::CreateImage(lock, "Icon", Sprite::MakeIcon(Icon::Lock), Cen(Vec2(1, 1), Vec2(-17, -17), Vec2(24)))
        .raycastTarget = false;
    shop.lockPanel = Handle<GameObject>(&lock);
    shop.heroPrefap = MakeHeroPreviewTemplate(def);
    // Copies the per-level tables into the card, so the shop can show stats of a hero without
    // building its model.
    shop.stats = HeroStatTables{def.speeds, def.damages, def.maxHealths};
    // The card sends the message to itself, where the HeroShop component receives it.
    card.AddComponent<Button>().onClick.AddMessage(card, "Select");
}

void BuildShop(GameObject& canvas, ShopManager& shop, GameObject& shopObject, GameObject& homeObject,
               const std::vector<HeroDef>& heroes, const Stage& stage, const Portraits& portraits) {
    // Within this panel, what is built later lies on top: the drag area, the details, the cards,
    // the busy overlay, the dialogs and last the notice. Moving a block changes what covers what,
    // and so which widget gets a click.
    GameObject& panel = UiNode(canvas, "ShopPanel", Layout::Fill());
    shop.ShopPanel = Handle<GameObject>(&panel);

    // The turntable: drag anywhere over the hero.
    GameObject& turnArea = UiNode(panel, "TurnArea", Cen(Vec2(kShopHeroAt, 0.5f), Vec2(0, -20), Vec2(340, 540)));
    turnArea.AddComponent<Image>(Sprite::Solid(), Color(0, 0, 0, 0));
    auto& rota = turnArea.AddComponent<RotaObject>();
    rota.speedRota = 0.45f;
    // Dragging turns the turntable, while the hero is put on the anchor below it. A newly shown
    // hero therefore takes on the current turn of the table.
    rota.baseHero = stage.shopTurntable;
    shop.rotaObject = Handle<RotaObject>(&rota);
    shop.heroPos = stage.shopAnchor;
    if (stage.shopListener != nullptr) {
        shop.audioListener = Handle<AudioListener>(stage.shopListener);
    }

    theme::CreateIconButton(panel, home_ui::kShopHome, Icon::Home, Cen(Vec2(0, 1), Vec2(62, -144), Vec2(76)),
                            theme::kPanelLight)
        .onClick.AddMessage(homeObject, "_Home");

    // The hero on show: name, status, stats now and after a level-up, and the offers.
    Text& name = theme::CreateNumber(panel, "HeroName", "", Cen(Vec2(0, 1), Vec2(118, -144), Vec2(330, 56)), 46);
    name.rectTransform()->pivot = Vec2(0, 0.5f);
    name.align = HAlign::Left;
    name.bestFit = true;
    shop.txtNameHeroSelected = Handle<Text>(&name);
    Text& status = theme::CreateText(panel, "Status", "", Cen(Vec2(0, 1), Vec2(28, -198), Vec2(400, 30)), 24,
                                     theme::kAccent, true, HAlign::Left);
    status.rectTransform()->pivot = Vec2(0, 0.5f);
    status.outline = 1.5f;
    shop.txtLevelMax = Handle<Text>(&status);

    GameObject& stats = theme::CreatePanel(panel, "Stats", Cen(Vec2(0, 1), Vec2(24, -222), Vec2(420, 170)),
                                           Color(0.08f, 0.11f, 0.22f, 0.85f));
    stats.GetComponent<RectTransform>()->pivot = Vec2(0, 1);
    Text& levelC =
        theme::CreateNumber(stats, "LevelNow", "", Cen(Vec2(0, 1), Vec2(16, -26), Vec2(120, 30)), 26, theme::kAccent);
    levelC.rectTransform()->pivot = Vec2(0, 0.5f);
    levelC.align = HAlign::Left;
    shop.txtLevelC = Handle<Text>(&levelC);
    const Icon icons[3] = {Icon::Play, Icon::Heart, Icon::Crosshair};
    const Color iconColors[3] = {theme::kSuccess, theme::kDanger, theme::kAccent};
    const char* statNames[3] = {"Speed", "Health", "Damage"};
    for (int i = 0; i < 3; ++i) {
        // Rows at -64, -98 and -132. The index carries meaning: 0 is speed, 1 health, 2 damage.
        // The loop for the next level uses the same order, so the two columns line up.
        Text& t =
            StatLine(stats, statNames[i], icons[i], iconColors[i], Vec2(12, -64 - 34.0f * static_cast<float>(i)), 196);
        t.fontSize = 23;
        shop.txtCurrentLevel[static_cast<size_t>(i)] = Handle<Text>(&t);
    }
    // Groups the arrow and the next level's numbers under one node, so a single handle can hide
    // the lot when there is no next level to show.
    GameObject& target = UiNode(stats, "TargetLevel", Layout::Fill());
    theme::CreateImage(target, "Arrow", Sprite::MakeIcon(Icon::Play), Cen(Vec2(0, 1), Vec2(214, -26), Vec2(22)),
                       theme::kSuccess)
        .raycastTarget = false;
    Text& levelT = theme::CreateNumber(target, "LevelNext", "", Cen(Vec2(0, 1), Vec2(232, -26), Vec2(120, 30)), 26,
                                       theme::kSuccess);
    levelT.rectTransform()->pivot = Vec2(0, 0.5f);
    levelT.align = HAlign::Left;
    shop.txtLevelT = Handle<Text>(&levelT);
    for (int i = 0; i < 3; ++i) {
        Text& t = StatLine(target, statNames[i], icons[i], iconColors[i],
                           Vec2(224, -64 - 34.0f * static_cast<float>(i)), 190);
        t.fontSize = 23;
        t.color = theme::kSuccess.Lighter(0.3f);
        shop.txtTargetLevel[static_cast<size_t>(i)] = Handle<Text>(&t);
    }
    shop.targetLevel = Handle<GameObject>(&target);

    // Not owned: a coin button and a diamond button with their prices.
    GameObject& buy = UiNode(panel, "BuyPanel", Cen(Vec2(0, 0), Vec2(24, 24), Vec2(440, 80)));
    buy.GetComponent<RectTransform>()->pivot = Vec2(0, 0);
    // The label is left empty because the price with its icon is laid over the button instead.
    Button& coinBtn = MessageButton(buy, home_ui::kBuyCoin, "", Cen(Vec2(0, 0.5f), Vec2(105, 0), Vec2(200, 72)),
                                    theme::kAccent, shopObject, "BuyWithCoin");
    shop.txtBuyCoin = Handle<Text>(&IconNumber(coinBtn.gameObject(), "Price", Icon::Coin, kCoinColor,
                                               Layout::Center(Vec2(140, 40), Vec2(0, 3)), 30));
    shop.coinBtn = Handle<GameObject>(&coinBtn.gameObject());
    Button& diamondBtn = MessageButton(buy, home_ui::kBuyDiamond, "", Cen(Vec2(0, 0.5f), Vec2(325, 0), Vec2(200, 72)),
                                       theme::kPrimary, shopObject, "BuyWithDiamond");
    shop.txtBuyDiamond = Handle<Text>(&IconNumber(diamondBtn.gameObject(), "Price", Icon::Diamond, kDiamondColor,
                                                  Layout::Center(Vec2(140, 40), Vec2(0, 3)), 30));
    shop.buyPanel = Handle<GameObject>(&buy);

    // Owned: select, and level up while a level is left.
    GameObject& select = UiNode(panel, "SelectPanel", Cen(Vec2(0, 0), Vec2(24, 24), Vec2(440, 80)));
    select.GetComponent<RectTransform>()->pivot = Vec2(0, 0);
    MessageButton(select, home_ui::kSelectHero, "SELECT", Cen(Vec2(0, 0.5f), Vec2(105, 0), Vec2(200, 72)),
                  theme::kSuccess, shopObject, "_Select");
    GameObject& up = UiNode(select, "UpLevel", Cen(Vec2(0, 0.5f), Vec2(330, 0), Vec2(230, 76)));
    MessageButton(up, home_ui::kLevelUp, "LEVEL UP", Cen(Vec2(0, 0.5f), Vec2(78, 0), Vec2(156, 66)), theme::kPurple,
                  shopObject, "_Uplevel", 26);
    shop.txtCoinUplevel = Handle<Text>(
        &IconNumber(up, "Coin", Icon::Coin, kCoinColor, Cen(Vec2(1, 0.5f), Vec2(-34, 15), Vec2(68, 24)), 20));
    shop.txtDiamondUpLevel = Handle<Text>(
        &IconNumber(up, "Diamond", Icon::Diamond, kDiamondColor, Cen(Vec2(1, 0.5f), Vec2(-34, -14), Vec2(68, 24)), 20));
    shop.upLevel = Handle<GameObject>(&up);
    shop.selectPanel = Handle<GameObject>(&select);

    // The cards, five to a row on the right.
    constexpr float kCardStep = 108;
    // Five steps of 108 plus a margin make the panel 560 wide. Its height of 420 holds two rows,
    // so ten cards; a third row would begin 411 below the top and run out of the panel. More
    // heroes than that need a taller panel or smaller cards.
    GameObject& grid =
        theme::CreatePanel(panel, "Cards", Cen(Vec2(1, 0.5f), Vec2(-16, -26), Vec2(5 * kCardStep + 20, 420)),
                           Color(0.07f, 0.09f, 0.19f, 0.9f));
    grid.GetComponent<RectTransform>()->pivot = Vec2(1, 0.5f);
    theme::CreateNumber(grid, "Title", "HEROES", Cen(Vec2(0.5f, 1), Vec2(0, -30), Vec2(300, 40)), 32);
    for (size_t i = 0; i < heroes.size(); ++i) {
        // Column and row come from the position in the table: card 7 is column 2 of row 1. Its
        // centre is at x = 10 + 54 + 216 = 280 and y = -142 - 176 = -318.
        float col = static_cast<float>(i % 5);
        float row = static_cast<float>(i / 5);
        GameObject& card = theme::CreatePanel(
            grid, std::string(home_ui::kShopCard) + std::to_string(i),
            Cen(Vec2(0, 1), Vec2(10 + kCardStep / 2 + kCardStep * col, -142 - 176 * row), Vec2(kCardStep - 8, 166)),
            theme::kPanelLight);
        auto& hs = card.AddComponent<HeroShop>();
        FillShopCard(card, hs, heroes[i], portraits);
        shop.heroShops.emplace_back(&hs);
    }

    // Dialogs above the busy overlay, so they stay usable while it blocks the rest.
    GameObject& busy = UiNode(panel, "HidePanel", Layout::Fill());
    busy.AddComponent<Image>(Sprite::Solid(), Color(0.02f, 0.03f, 0.08f, 0.35f));
    shop.hidePanel = Handle<GameObject>(&busy);

    GameObject& confirm = Modal(panel, "ConfirmPanel");
    GameObject& confirmBox = DialogBox(confirm, Vec2(560, 330), "BUY HERO");
    Image& confirmAvt =
        theme::CreateImage(confirmBox, "Portrait", Portrait({}, 0), Cen(Vec2(0.5f, 1), Vec2(0, -120), Vec2(110)));
    confirmAvt.raycastTarget = false;
    shop.imgConfirmAvt = Handle<Image>(&confirmAvt);
    Text& question = theme::CreateText(confirmBox, "Question", "", Layout::Center(Vec2(500, 60), Vec2(0, -20)), 30,
                                       kCoinColor, true);
    question.wrap = true;
    question.outline = 1.5f;
    shop.txtConfirmTitle = Handle<Text>(&question);
    MessageButton(confirmBox, home_ui::kConfirmBuy, "BUY", Cen(Vec2(0.5f, 0), Vec2(-110, 56), Vec2(190, 70)),
                  theme::kSuccess, shopObject, "_ConfirmBuy");
    MessageButton(confirmBox, "CancelBuyButton", "CANCEL", Cen(Vec2(0.5f, 0), Vec2(110, 56), Vec2(190, 70)),
                  theme::kDanger, shopObject, "_CancelConfirm");
    shop.confirmPanel = Handle<GameObject>(&confirm);

    GameObject& levelUp = Modal(panel, "UpLevelPanel");
    GameObject& levelBox = DialogBox(levelUp, Vec2(560, 300), "LEVEL UP");
    theme::CreateText(levelBox, "Question", "Raise the level with", Layout::Center(Vec2(500, 40), Vec2(0, 50)), 28,
                      theme::kText, true);
    Button& upCoin = MessageButton(levelBox, home_ui::kLevelUpCoin, "", Cen(Vec2(0.5f), Vec2(-120, -20), Vec2(200, 70)),
                                   theme::kAccent, shopObject, "_UpLevelWithCoin");
    shop.txtCoinUpLevConfirm = Handle<Text>(&IconNumber(upCoin.gameObject(), "Price", Icon::Coin, kCoinColor,
                                                        Layout::Center(Vec2(150, 40), Vec2(0, 3)), 30));
    Button& upDiamond =
        MessageButton(levelBox, home_ui::kLevelUpDiamond, "", Cen(Vec2(0.5f), Vec2(120, -20), Vec2(200, 70)),
                      theme::kPrimary, shopObject, "_UpLevelWithDiamond");
    shop.txtDiamondUpLevConfirm = Handle<Text>(&IconNumber(
        upDiamond.gameObject(), "Price", Icon::Diamond, kDiamondColor, Layout::Center(Vec2(150, 40), Vec2(0, 3)), 30));
    MessageButton(levelBox, "CancelLevelUpButton", "CANCEL", Cen(Vec2(0.5f, 0), Vec2(0, 44), Vec2(190, 60)),
                  theme::kDanger, shopObject, "_CancelUpLevel", 26);
    shop.UpLevelPanel = Handle<GameObject>(&levelUp);

    // Offers a way out besides closing: the video button sends the same message as the plus on the
    // diamond pill.
    GameObject& notEnough = Modal(panel, "NotEnoughPanel");
    GameObject& notBox = DialogBox(notEnough, Vec2(520, 300), "NOT ENOUGH");
    theme::CreateText(notBox, "Text", "You don't have enough for this yet.", Layout::Center(Vec2(460, 40), Vec2(0, 40)),
                      28, theme::kText, true);
    theme::CreateIconButton(notBox, "GetDiamondsButton", Icon::Video, Cen(Vec2(0.5f), Vec2(0, -30), Vec2(320, 70)),
                            theme::kSuccess, "FREE DIAMONDS")
        .onClick.AddMessage(homeObject, "_GetMoreCoin");
    MessageButton(notBox, home_ui::kNotEnoughClose, "CLOSE", Cen(Vec2(0.5f, 0), Vec2(0, 44), Vec2(190, 60)),
                  theme::kPanelLight, shopObject, "_CancelNotEnough", 26);
    shop.notEnoughPanel = Handle<GameObject>(&notEnough);

    Text& notice = theme::CreateNumber(panel, "Notice", ShopManager::kPurchaseFailed,
                                       Cen(Vec2(0.5f, 1), Vec2(0, -130), Vec2(600, 50)), 36, theme::kDanger);
    // Deactivated right here, since the notice is not part of the hide list at the end of
    // BuildHomeScene.
    notice.gameObject().SetActive(false);
    shop.txtNotice = Handle<Text>(&notice);
    shop.ConffetiEffect = ConfettiTemplate();
}

// --- [SECTION] Popups -----------------------------------------------------------------------

// A ring that fills once a second and a pulse, so the wait never looks frozen.
class MatchingSpinner : public Component {
public:
    // The progress ring, set by BuildPopups. Both handles are checked on each update, so the
    // spinner survives one of them being gone.
    Handle<Image> ring;
    Handle<RectTransform> pulse;
    void Update() override {
        // Unscaled time keeps the animation going even when the game's time scale is zero.
        double t = world().time().unscaledTime;
        if (Image* r = ring.get()) {
            float phase = static_cast<float>(t - std::floor(t));
            // Even seconds fill the ring clockwise, odd seconds empty it with the direction
            // reversed. At t = 2.25 the fill is 0.25; at t = 3.25 it is 1 - 0.25 = 0.75. The ring
            // is full at the end of an even second and the next one starts from full, so there is
            // no jump.
            r->fillClockwise = static_cast<int>(std::floor(t)) % 2 == 0;
            r->SetFillAmount(r->fillClockwise ? phase : 1 - phase);
        }
        if (RectTransform* p = pulse.get()) {
            // One beat per second, as 6.283 is about two pi. The scale swings between 0.94 and
            // 1.06.
            float s = 1 + 0.06f * static_cast<float>(std::sin(t * 6.283));
            p->scale = Vec2(s, s);
        }
    }
};

// Builds the five popups on one canvas and stores their handles in HomeManager. They are built
// active and hidden together in the loop at the end, so a new popup has to be added to that list
// or it will cover the screen from the start.
void BuildPopups(GameObject& canvas, HomeManager& home, GameObject& homeObject) {
    // Graphics settings: the quality slider and the team palette.
    GameObject& settings = Modal(canvas, "SettingPanel");
    GameObject& box = DialogBox(settings, Vec2(620, 420), "SETTINGS");
    theme::CreateText(box, "Low", "LOW", Layout::Center(Vec2(80, 30), Vec2(-240, 80)), 22, theme::kTextDim, true);
    theme::CreateText(box, "High", "HIGH", Layout::Center(Vec2(80, 30), Vec2(240, 80)), 22, theme::kTextDim, true);
    // The range ends at kQualityLevelCount - 1, so the slider's value is directly the index
    // QualityForLevel expects.
    Slider& slider = theme::CreateSlider(box, "Quality", Layout::Center(Vec2(380, 40), Vec2(0, 80)), 0,
                                         static_cast<float>(kQualityLevelCount - 1), true);
    home.settingSlider = Handle<Slider>(&slider);
    Text& levelName = theme::CreateText(box, "LevelName", QualityForLevel(0).name,
                                        Layout::Center(Vec2(300, 34), Vec2(0, 36)), 26, theme::kText, true);
    // The listener below captures this handle and not the reference. If the text is destroyed
    // before the slider, the callback finds nothing and does no harm. The cast to int in it drops
    // any fraction.
    Handle<Text> levelNameHandle(&levelName);
    slider.onValueChanged.AddListener([levelNameHandle](float v) {
        if (Text* t = levelNameHandle.get()) {
            t->SetText(QualityForLevel(static_cast<int>(v)).name);
        }
    });
    Button& palette = MessageButton(box, "PaletteButton", "", Layout::Center(Vec2(440, 64), Vec2(0, -40)),
                                    theme::kPurple, homeObject, "_SetPalette", 26);
    // The button is made with an empty label, which may leave it without a text child. The check
    // below then adds one, so paletteLabel points to a real text in either case.
    home.paletteLabel = Handle<Text>(palette.gameObject().GetComponentInChildren<Text>(true));
    if (home.paletteLabel.get() == nullptr) {
        Text& label = theme::CreateText(palette.gameObject(), "Label", "", Layout::Fill(6), 26, theme::kText, true);
        home.paletteLabel = Handle<Text>(&label);
    }
    MessageButton(box, "SettingOkButton", "OK", Cen(Vec2(0.5f, 0), Vec2(-110, 50), Vec2(180, 66)), theme::kSuccess,
                  homeObject, "_SetGraphic");
    MessageButton(box, "SettingCancelButton", "CANCEL", Cen(Vec2(0.5f, 0), Vec2(110, 50), Vec2(180, 66)),
                  theme::kPanelLight, homeObject, "_CancelSetting");
    home.settingPanel = Handle<GameObject>(&settings);

    // The completion popup: a big picture, the title in the look's colour, OK.
    GameObject& complete = Modal(canvas, "CompletePanel");
    GameObject& cbox = DialogBox(complete, Vec2(560, 400), "REWARD");
    GameObject& glow = theme::CreateImage(cbox, "Glow", Sprite::MakeCircle(),
                                          Cen(Vec2(0.5f, 1), Vec2(0, -150), Vec2(170)), Color(1, 1, 1, 0.1f))
                           .gameObject();
    Image& picture = theme::CreateImage(glow, "Picture", Sprite::MakeIcon(Icon::Coin), Layout::Fill(24));
    home.imgComplete = Handle<Image>(&picture);
    Text& title = theme::CreateNumber(cbox, "Title", "", Layout::Center(Vec2(520, 50), Vec2(0, -60)), 36, kCoinColor);
    title.bestFit = true;
    home.txtCompleteTitle = Handle<Text>(&title);
    MessageButton(cbox, home_ui::kCompleteOk, "OK", Cen(Vec2(0.5f, 0), Vec2(0, 54), Vec2(220, 74)), theme::kSuccess,
                  homeObject, "_OkComplete");
    home.completePanel = Handle<GameObject>(&complete);
    // One sprite and one colour per look of the completion popup: coins, diamonds, ads removed and
    // a default. The look reaches HomeManager as an integer through the onShowCompletePanel hook.
    home.coinSprite = Sprite::MakeIcon(Icon::Coin);
    home.diamondSprite = Sprite::MakeIcon(Icon::Diamond);
    home.removeadsSprite = Sprite::MakeIcon(Icon::Close);
    home.defaultSprite = Sprite::MakeIcon(Icon::Star);
    home.coinColor = kCoinColor;
    home.diamondColor = kDiamondColor;
    home.removeAdsColor = theme::kSuccess;
    home.defaulColor = theme::kText;

    // The watch-video offer and the daily-limit notice.
    GameObject& offer = Modal(canvas, "ConfirmWatchPanel");
    GameObject& obox = DialogBox(offer, Vec2(560, 320), "FREE DIAMONDS");
    theme::CreateImage(obox, "Icon", Sprite::MakeIcon(Icon::Video), Cen(Vec2(0.5f, 1), Vec2(0, -110), Vec2(80)),
                       kDiamondColor)
        .raycastTarget = false;
    Text& offerText = theme::CreateText(obox, "Question", HomeManager::kWatchQuestion,
                                        Layout::Center(Vec2(500, 40), Vec2(0, -10)), 28, theme::kText, true);
    home.txtConfirmWatch = Handle<Text>(&offerText);
    MessageButton(obox, "WatchYesButton", "WATCH", Cen(Vec2(0.5f, 0), Vec2(-110, 50), Vec2(190, 70)), theme::kSuccess,
                  homeObject, "_YesWatchAds");
    MessageButton(obox, "WatchNoButton", "NO", Cen(Vec2(0.5f, 0), Vec2(110, 50), Vec2(190, 70)), theme::kPanelLight,
                  homeObject, "_NoWatchAds");
    home.confirmWatchPanel = Handle<GameObject>(&offer);

    GameObject& limit = Modal(canvas, "LimitAdsPanel");
    GameObject& lbox = DialogBox(limit, Vec2(520, 280), "NO VIDEO");
    Text& limitText = theme::CreateText(lbox, "Text", "No video is ready right now, or today's videos are all watched.",
                                        Layout::Center(Vec2(460, 80), Vec2(0, 10)), 26, theme::kText, true);
    limitText.wrap = true;
    MessageButton(lbox, home_ui::kLimitOk, "OK", Cen(Vec2(0.5f, 0), Vec2(0, 48), Vec2(190, 66)), theme::kSuccess,
                  homeObject, "_OKLimitAds");
    home.limitAdsPanel = Handle<GameObject>(&limit);

    // The matching wait.
    GameObject& matching = UiNode(canvas, "MatchingPanel", Layout::Fill());
    matching.AddComponent<Image>(Sprite::Solid(), Color(0.03f, 0.04f, 0.1f, 0.88f));
    theme::CreateNumber(matching, "Title", "FINDING A MATCH", Layout::Center(Vec2(700, 70), Vec2(0, 200)), 56);
    theme::CreateText(matching, "Subtitle", "Three teams of four. Get ready!",
                      Layout::Center(Vec2(700, 36), Vec2(0, 148)), 26, theme::kTextDim, true);
    GameObject& dial = UiNode(matching, "Dial", Layout::Center(Vec2(220), Vec2(0, 10)));
    dial.AddComponent<Image>(Sprite::MakeRing(14), Color(1, 1, 1, 0.1f)).raycastTarget = false;
    Image& ring = theme::CreateImage(dial, "Ring", Sprite::MakeRing(14), Layout::Fill(), theme::kAccent);
    ring.fillMethod = FillMethod::Radial360;
    ring.raycastTarget = false;
    Text& seconds = theme::CreateNumber(dial, "Seconds", "0", Layout::Fill(30), 80);
    home.txtTimeMatching = Handle<Text>(&seconds);
    auto& spinner = matching.AddComponent<MatchingSpinner>();
    spinner.ring = Handle<Image>(&ring);
    // The pulse is applied to the dial, the parent of the ring and the seconds, so both swell
    // together.
    spinner.pulse = Handle<RectTransform>(dial.GetComponent<RectTransform>());
    MessageButton(matching, "CancelBattleButton", "CANCEL", Cen(Vec2(0.5f, 0), Vec2(0, 90), Vec2(240, 74)),
                  theme::kDanger, homeObject, "_CancelBattle");
    home.matchingPanel = Handle<GameObject>(&matching);

    for (GameObject* p : {&settings, &complete, &offer, &limit, &matching}) {
        p->SetActive(false);
    }
}

// --- [SECTION] Sign-in panels and the first hero choice ---------------------------------------

struct LoginWidgets {
    GameObject* begin = nullptr;
};

void BuildSignIn(GameObject& canvas, LoginManager& login, HomeManager& home, GameObject& loginObject,
                 LoginWidgets& out) {
    // The start cover: the title over the studio while the sign-in runs.
    GameObject& begin = UiNode(canvas, "BeginPanel", Layout::Fill());
    begin.AddComponent<Image>(Sprite::Solid(), Color::Hex(0x121830));
    Text& logo = theme::CreateNumber(begin, "Logo", "CAGEBREAK", Layout::Center(Vec2(900, 130), Vec2(0, 90)), 120,
                                     theme::kAccent);
    logo.outline = 5;
    theme::CreateText(begin, "Tagline", "THREE TEAMS. ONE ARENA. NO ONE STAYS CAGED.",
                      Layout::Center(Vec2(900, 40), Vec2(0, 0)), 28, theme::kTextDim, true);
    Text& status = theme::CreateText(begin, "Status", "Signing in...", Cen(Vec2(0.5f, 0), Vec2(0, 90), Vec2(500, 40)),
                                     28, theme::kText, true);
    // Refers to the status line alone, so it can be hidden while the rest of the cover stays.
    login.signingInLine = Handle<GameObject>(&status.gameObject());
    home.beginPanel = Handle<GameObject>(&begin);
    out.begin = &begin;

    // The name form.
    GameObject& form = Modal(canvas, "LoginPanel");
    // The modal's root has no image of its own, so the search finds the dimmer. It runs before
    // DialogBox adds more images, which keeps the match unambiguous. The weaker shade lets the
    // cover behind the form show through.
    form.GetComponentInChildren<Image>(true)->color = Color(0.02f, 0.03f, 0.08f, 0.3f);
    GameObject& fbox = DialogBox(form, Vec2(600, 380), "WELCOME");
    theme::CreateText(fbox, "Prompt", "Choose the name other players will see",
                      Layout::Center(Vec2(540, 36), Vec2(0, 90)), 26, theme::kText, true);
    InputField& input =
        theme::CreateInputField(fbox, home_ui::kNameInput, "Your name", Layout::Center(Vec2(460, 66), Vec2(0, 26)));
    input.characterLimit = 20;
    input.fontSize = 32;
    login.username = Handle<InputField>(&input);
    Text& message =
        theme::CreateText(fbox, "Message", "", Layout::Center(Vec2(540, 34), Vec2(0, -34)), 24, theme::kDanger, true);
    message.outline = 1;
    login.txtNotifical = Handle<Text>(&message);
    MessageButton(fbox, home_ui::kNameConfirm, "PLAY", Cen(Vec2(0.5f, 0), Vec2(0, 56), Vec2(240, 76)), theme::kSuccess,
                  loginObject, "_CreateUser");
    login.loginPanel = Handle<GameObject>(&form);
    // Built after the name form so that its dimmer covers it and takes the clicks while a request
    // runs. The offline dialog comes later still and stays usable above it.
    GameObject& busy = Modal(canvas, "LoginHidePanel");
    theme::CreateNumber(busy, "Text", "Please wait...", Layout::Center(Vec2(500, 60)), 40);
    login.loginHidePanel = Handle<GameObject>(&busy);

    // No connection: Retry runs the sign-in again.
    GameObject& offline = Modal(canvas, "NoInternetPanel");
    GameObject& obox = DialogBox(offline, Vec2(560, 320), "NO CONNECTION");
    theme::CreateText(obox, "Text", "The game server cannot be reached. Check the connection and try again.",
                      Layout::Center(Vec2(480, 90), Vec2(0, 20)), 26, theme::kText, true)
        .wrap = true;
    MessageButton(obox, home_ui::kRetry, "RETRY", Cen(Vec2(0.5f, 0), Vec2(0, 54), Vec2(220, 74)), theme::kPrimary,
                  loginObject, "_Retry");
    login.noInternetPanel = Handle<GameObject>(&offline);
}

void BuildFirstHeroChoice(GameObject& canvas, LoginManager& login, const std::vector<HeroDef>& heroes,
                          const Portraits& portraits) {
    // Built on the sign-in canvas after BuildSignIn, so the page lies above that function's
    // panels. BuildHomeScene hides it again.
    GameObject& panel = UiNode(canvas, "SelectHeroFirstTime", Layout::Fill());
    // A page of its own: the cover's title behind it must not show through.
    panel.AddComponent<Image>(Sprite::Solid(), Color(0.05f, 0.07f, 0.15f, 1));
    auto& choice = panel.AddComponent<SelectHeroFirstTime>();
    theme::CreateNumber(panel, "Title", "CHOOSE YOUR FIRST HERO", Cen(Vec2(0.5f, 1), Vec2(0, -70), Vec2(900, 70)), 54,
                        theme::kAccent);
    theme::CreateText(panel, "Subtitle", "It's free, and yours to keep.",
                      Cen(Vec2(0.5f, 1), Vec2(0, -120), Vec2(700, 34)), 26, theme::kTextDim, true);
    // The starter heroes.
    size_t offered = std::min<size_t>(4, heroes.size());
    for (size_t i = 0; i < offered; ++i) {
        const HeroDef& def = heroes[i];
        // Centres the row for any number of cards. Four stand at -345, -115, 115 and 345, which
        // leaves 30 between cards 200 wide; a single card stands at 0.
        float x = (static_cast<float>(i) - (static_cast<float>(offered) - 1) / 2) * 230;
        GameObject& card = theme::CreatePanel(panel, std::string(home_ui::kFirstHeroCard) + std::to_string(i),
                                              Layout::Center(Vec2(200, 250), Vec2(x, 40)), theme::kPanelLight);
        // A negative fill reaches 8 units past the card on each side, so the frame shows around
        // it.
        GameObject& frame = UiNode(card, "Frame", Layout::Fill(-8));
        frame.AddComponent<Image>(Sprite::MakeRing(6), theme::kAccent).sprite = [] {
            Sprite s = Sprite::Rounded(30);
            s.kind = SpriteKind::Panel;
            s.thickness = 6;
            s.secondary = theme::kAccent;
            return s;
        }();
        frame.GetComponent<Image>()->color = theme::kAccent.WithAlpha(0.35f);
        frame.GetComponent<Image>()->raycastTarget = false;
        Image& back = theme::CreateImage(card, "PortraitBack", Sprite::MakeCircle(),
                                         Cen(Vec2(0.5f, 1), Vec2(0, -90), Vec2(130)), Accent(def).WithAlpha(0.3f));
        back.raycastTarget = false;
        theme::CreateImage(back.gameObject(), "Portrait", Portrait(portraits, i), Layout::Fill(0),
                           portraits.empty() ? Accent(def) : Color(1, 1, 1, 1))
            .raycastTarget = false;
        theme::CreateNumber(card, "Name", def.name, Cen(Vec2(0.5f, 0), Vec2(0, 50), Vec2(180, 40)), 32);
        auto& hs = card.AddComponent<HeroShop>();
        hs.id = def.id;
        hs.nameHero = def.name;
        hs.stats = HeroStatTables{def.speeds, def.damages, def.maxHealths};
        hs.heroPrefap = MakeHeroPreviewTemplate(def);
        Handle<SelectHeroFirstTime> self(&choice);
        // The card's position, and not the hero's id. Its frame and its HeroShop are appended
        // below at this same position, so the two lists must grow together.
        int id = static_cast<int>(i);
        // The listener holds a handle to the choice and looks it up on each click, so it does
        // nothing if the panel has been destroyed meanwhile.
        card.AddComponent<Button>().onClick.AddListener(choice, [self, id] {
            if (SelectHeroFirstTime* c = self.get()) {
                c->_Select(id);
            }
        });
        choice.boderSelect.emplace_back(&frame);
        choice.heroShops.emplace_back(&hs);
    }
    GameObject& stats =
        theme::CreatePanel(panel, "Stats", Cen(Vec2(0.5f, 0), Vec2(-120, 130), Vec2(620, 110)), theme::kPanel);
    // Doubles as the prompt: the text shown here stays until txtName is given a hero's name.
    Text& name = theme::CreateNumber(stats, "Name", "Tap a hero to meet it",
                                     Cen(Vec2(0, 1), Vec2(24, -30), Vec2(560, 40)), 34, theme::kAccent);
    name.rectTransform()->pivot = Vec2(0, 0.5f);
    name.align = HAlign::Left;
    choice.txtName = Handle<Text>(&name);
    choice.txtSpeed = Handle<Text>(&StatLine(stats, "Speed", Icon::Play, theme::kSuccess, Vec2(24, -76), 190));
    choice.txtHealth = Handle<Text>(&StatLine(stats, "Health", Icon::Heart, theme::kDanger, Vec2(220, -76), 190));
    choice.txtDamage = Handle<Text>(&StatLine(stats, "Damage", Icon::Crosshair, theme::kAccent, Vec2(416, -76), 190));
    Button& ok = theme::CreateButton(panel, home_ui::kFirstHeroOk, "OK",
                                     Cen(Vec2(0.5f, 0), Vec2(330, 130), Vec2(220, 90)), theme::kSuccess, 40);
    // Sent to the panel itself, where SelectHeroFirstTime was added.
    ok.onClick.AddMessage(panel, "_OK");
    login.selectHeroFirstTimePanel = Handle<GameObject>(&panel);
}

} // namespace

// --- [SECTION] The scene -----------------------------------------------------------------------

Template MakeHeroPreviewTemplate(const HeroDef& def) {
    // Assembles a complete preview hero: model, stats, sound, weapon and animator. The shot
    // template is prepared once and captured by value together with a copy of `def`, so previews
    // can be created at any later time without the content tables. The shop's cards and the first
    // hero choice both use it.
    Template shot = PreviewShotTemplate(def);
    return Template{def.name + "Preview", true, [def, shot](GameObject& root) {
                        World& w = root.world();
                        HeroModel model = BuildHeroModel(root, def, Accent(def).Lighter(0.1f));
                        auto& stat = root.AddComponent<CharacterStat>();
                        stat.speeds = def.speeds;
                        stat.damages = def.damages;
                        stat.maxHealths = def.maxHealths;
                        // Comes after the three tables are filled, so that level 1 has values to
                        // be taken from.
                        stat.SetLevel(1);
                        auto& audio = root.AddComponent<AudioSource>();
                        audio.volume = 0.7f;
                        auto& shooter = root.AddComponent<HeroShopController>();
                        shooter.audio = Handle<AudioSource>(&audio);
                        shooter.shootSound = WeaponSound(def.weapon.sound);
                        // A weapon with several barrels gets one shot point per muzzle, in the
                        // model's order.
                        for (const auto& m : model.muzzles) {
                            shooter.shotPoint.push_back(m);
                        }
                        if (def.weapon.flame) {
                            // A model without muzzles gets the flame on its root, so the weapon
                            // still has a parent to hang from.
                            GameObject* muzzle = model.muzzles.empty() ? &root : model.muzzles[0].get();
                            GameObject& flame = w.CreateObject("Flame", muzzle);
                            // The arena's fire; the preview plays its own shot sound instead of the roar.
                            flame.transform().SetLocalPosition(Vec3(0, 0, def.weapon.flameLength / 2));
                            AddFlameLook(flame, def.weapon.flameLength, false);
                            // Starts out hidden; the shooter keeps the handle, and the clip's
                            // _Throw and _EndThrow events mark the burst.
                            flame.SetActive(false);
                            shooter.flame = Handle<GameObject>(&flame);
                        } else {
                            shooter.bulletPrefap = shot;
                        }
                        // The names must be bound before the animator is built, because the
                        // message table is passed to that call. This makes the template usable in
                        // a world that BuildHomeScene did not set up. It runs once per preview
                        // created, so binding has to stand being repeated.
                        BindHomeMessages(w);
                        AnimatorBuildResult built = BuildAnimatorController(PreviewAnimatorDef(def), w.messages());
                        if (!built.ok()) {
                            log::Error("home: preview animator: " + built.error);
                            // Leaves a hero with model, stats and weapon but no Animator. The
                            // error is logged and the screen goes on working.
                            return;
                        }
                        auto& animator = root.AddComponent<Animator>(built.controller);
                        animator.SetDrivePartTransforms(true);
                    }};
}

namespace {

// An operation of a screen's singleton, for hooks that outlive the screen (the game-wide
// object is kept across the arena load): nothing once the screen is gone.
template <typename T> std::function<void()> OnScreen(void (T::*operation)()) {
    // Stores just the member pointer and asks for the instance at each call. Capturing the screen
    // itself would leave a dangling pointer once the home scene is gone, and a hook set before the
    // screen exists would have nothing to capture.
    return [operation] {
        if (T* screen = T::Instance()) {
            (screen->*operation)();
        }
    };
}

} // namespace

// Registers the message names that buttons and animation clips send as strings. A new component
// that is to receive such messages needs its own line here.
void BindHomeMessages(World& world) {
    MessageTable& m = world.messages();
    LoginManager::BindMessages(m);
    HomeManager::BindMessages(m);
    ShopManager::BindMessages(m);
    HeroShop::BindMessages(m);
    HeroShopController::BindMessages(m);
    SelectHeroFirstTime::BindMessages(m);
    VideoAdsManager::BindMessages(m);
    AdsManager::BindMessages(m);
}

// Builds the scene in the order its parts depend on each other: messages, stage and portraits,
// then the managers, then the widgets that write their handles into those managers, and last the
// hooks and the hiding of panels. Callers get a finished scene that waits for the sign-in.
void BuildHomeScene(World& w, const HomeSceneOptions& options) {
    BindHomeMessages(w);
    Stage stage = BuildStage(w);
    // Needed before the panels, since the cards take their textures while being built.
    Portraits portraits = BuildPortraits(w, options.content.heroes);

    // The game-wide object (kept across the arena load) and the two ad managers.
    GameObject& gmObject = w.CreateObject("GameManagerAll");
    auto& gm = gmObject.AddComponent<GameManagerAll>();
    // The same backend is given to LoginManager further down, so both work on one client.
    gm.backendClient = options.backend;
    gm.hooks.onBuyComplete = OnScreen(&ShopManager::BuyComplete);
    gm.hooks.onPurchaseFailed = OnScreen(&ShopManager::PurchaseFailed);
    gm.hooks.onSubCoin = OnScreen(&HomeManager::SubCoin);
    gm.hooks.onSubDiamond = OnScreen(&HomeManager::SubDiamond);
    // Written out by hand because OnScreen fits operations without arguments. It follows the same
    // rule: look the instance up when called and do nothing if it is gone.
    gm.hooks.onShowCompletePanel = [](const std::string& title, CompletePanelLook look) {
        if (HomeManager* h = HomeManager::Instance()) {
            h->ShowCompletePanel(title, static_cast<int>(look));
        }
    };
    gm.hooks.onShowHero = OnScreen(&HomeManager::Show);
    gm.hooks.onCancelBattle = OnScreen(&HomeManager::CancelBattleAfterFailure);
    auto& video = w.CreateObject("VideoAdsManager").AddComponent<VideoAdsManager>();
    video.openLimitAdsPanel = OnScreen(&HomeManager::OpenLimitAds);
    GameObject& adsObject = w.CreateObject("AdsManager");
    adsObject.AddComponent<AdsManager>();

    // Canvases, bottom to top: the home screen, the shop, the top bar, popups, sign-in.
    GameObject& homeCanvas = theme::CreateCanvas(w, "HomeCanvas", 0);
    GameObject& shopCanvas = theme::CreateCanvas(w, "ShopCanvas", 5);
    GameObject& topCanvas = theme::CreateCanvas(w, "TopCanvas", 10);
    GameObject& popupCanvas = theme::CreateCanvas(w, "PopupCanvas", 20);
    GameObject& loginCanvas = theme::CreateCanvas(w, "LoginCanvas", 25);

    GameObject& homeObject = w.CreateObject("HomeManager");
    // The managers must exist before their screens are built: the builders write handles into them
    // and address button messages to their objects.
    auto& home = homeObject.AddComponent<HomeManager>();
    home.heroPos = stage.homeStand;
    if (stage.homeListener != nullptr) {
        home.audioListener = Handle<AudioListener>(stage.homeListener);
    }
    auto& music = homeObject.AddComponent<AudioSource>();
    // Sets the clip and its volume without starting it; HomeManager receives the source and
    // decides when it plays.
    music.SetClip(SoundId::MusicMatching);
    music.loop = true;
    music.volume = 0.5f;
    home.audioSource = Handle<AudioSource>(&music);

    GameObject& shopObject = w.CreateObject("ShopManager");
    auto& shop = shopObject.AddComponent<ShopManager>();

    HomeWidgets widgets;
    BuildHomeScreen(homeCanvas, home, homeObject, shopObject, widgets);
    if (RotaObject* r = home.rotaObject.get()) {
        r->baseHero = stage.homeStand;
    }
    BuildShop(shopCanvas, shop, shopObject, homeObject, options.content.heroes, stage, portraits);
    BuildTopBar(topCanvas, home, homeObject, adsObject, widgets);
    BuildPopups(popupCanvas, home, homeObject);
    // Copied after BuildShop, which is what sets shop.ShopPanel. An earlier copy would be empty
    // and the camera would not react to the shop.
    stage.rig->shopPanel = shop.ShopPanel;
    // The group covers the home canvas alone, so the rig's fading leaves the top bar and the
    // popups untouched.
    stage.rig->homeScreen = Handle<CanvasGroup>(&homeCanvas.AddComponent<CanvasGroup>());

    GameObject& loginObject = w.CreateObject("LoginManager");
    auto& login = loginObject.AddComponent<LoginManager>();
    login.backendClient = options.backend;
    // The flag is inverted: asking for the developer account means isBuild is false.
    login.isBuild = !options.devAccount;
    // Without an address in the options LoginManager keeps its own default.
    if (!options.probeUrl.empty()) {
        login.probeUrl = options.probeUrl;
    }
    LoginWidgets loginWidgets;
    BuildSignIn(loginCanvas, login, home, loginObject, loginWidgets);
    BuildFirstHeroChoice(loginCanvas, login, options.content.heroes, portraits);
    // LoginManager gets both strips by handle, although they belong to other canvases than its own
    // panels.
    login.topPanel = Handle<GameObject>(widgets.topPanel);
    login.bottomPanel = Handle<GameObject>(widgets.bottomPanel);
    login.hooks.onShowHome = OnScreen(&HomeManager::Show);
    login.hooks.onSetHotHero = OnScreen(&HomeManager::SetHotHero);
    // The hooks capture copies of the text handles and not HomeManager itself, and check them on
    // each call, so a late answer after the screen is gone changes nothing.
    Handle<Text> nameText = home.txtName;
    login.hooks.onShowName = [nameText](const std::string& name) {
        if (Text* t = nameText.get()) {
            t->SetText(name);
        }
    };
    Handle<Text> coinText = home.txtCoin;
    Handle<Text> diamondText = home.txtDiamond;
    login.hooks.onShowBalances = [coinText, diamondText](const std::string& coin, const std::string& diamond) {
        if (Text* t = coinText.get()) {
            t->SetText(coin);
        }
        if (Text* t = diamondText.get()) {
            t->SetText(diamond);
        }
    };

    // Everything the sign-in reveals starts hidden.
    for (const Handle<GameObject>* p :
         {&shop.ShopPanel, &shop.confirmPanel, &shop.UpLevelPanel, &shop.notEnoughPanel, &shop.hidePanel,
          &login.loginPanel, &login.loginHidePanel, &login.noInternetPanel, &login.selectHeroFirstTimePanel}) {
        // Runs last, when the handles are filled. The list pairs with BuildPopups, which hides its
        // own five panels; a new shop or sign-in panel belongs here.
        if (GameObject* o = p->get()) {
            o->SetActive(false);
        }
    }
    // Handled apart from the list because hotHero refers to a component and not to an object. The
    // test comes first so that an empty handle is not dereferenced.
    if (GameObject* h = home.hotHero.get() != nullptr ? &home.hotHero.get()->gameObject() : nullptr) {
        h->SetActive(false); // until the title data names one
    }
}

} // namespace cagebreak
