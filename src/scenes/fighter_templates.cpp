#include "scenes/fighter_templates.h"

#include "combat/character_controller.h"
#include "combat/health_controller.h"
#include "fighter/character.h"
#include "fighter/character_stat.h"
#include "hud/aim_indicator.h"
#include "hud/camera_controller.h"
#include "hud/ui_on_health_controller.h"
#include "motion/ai_controller.h"
#include "motion/bot_movement.h"
#include "motion/character_movement.h"
#include "platform/nav/nav.h"
#include "platform/physics/physics.h"
#include "platform/render/effects.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/widgets.h"
#include "scenes/combat_templates.h"
#include "scenes/looks.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cagebreak {

namespace {

constexpr float kBodyRadius = 0.45f;
constexpr float kBodyHeight = 1.8f;
// The head plate's height until the fighter's model is fitted (FitHeadPlate).
constexpr float kPlateHeight = 2.35f;

// The head plate: a world-space canvas with the team's shape and the name, the level,
// the ally marker and the health bar with its trailing shadow. At the match camera's
// distance one canvas unit is about one pixel of a 720-line view, so the name reads at
// about 20 pixels. The canvas stands on its bottom edge, which sits just above the head
// (FitHeadPlate), so the plate does not cover its fighter.
void BuildHeadPlate(GameObject& root, Character& c, HealthController& h, float height) {
    World& w = root.world();
    GameObject& plate = w.CreateObject("HeadPlate", &root);
    plate.transform().SetLocalPosition(Vec3(0, height, 0));
    auto& canvas = plate.AddComponent<Canvas>();
    canvas.renderMode = RenderMode::WorldSpace;
    canvas.worldScale = 0.024f;
    canvas.referenceResolution = Vec2(190, 56);
    auto& plateRect = plate.AddComponent<RectTransform>();
    plateRect.sizeDelta = Vec2(190, 56);
    plateRect.pivot = Vec2(0.5f, 0);
    auto& ui = plate.AddComponent<UIOnHealthController>();
    const Vec2 bottom(0.5f, 0);

    // The health bar along the bottom, the name's line above it between the level badge
    // (left) and the team's shape (right); a long name shrinks to fit its line.
    GameObject& barBack = w.CreateObject("HealthBack", &plate);
    barBack.AddComponent<RectTransform>().Place(bottom, Vec2(0, 2), Vec2(112, 11));
    barBack.AddComponent<Image>(Sprite::Rounded(4), Color(0.05f, 0.07f, 0.12f, 0.85f));
    auto addFill = [&](const char* n, Color col) -> Image& {
        GameObject& o = w.CreateObject(n, &barBack);
        o.AddComponent<RectTransform>().Stretch(1.5f);
        auto& img = o.AddComponent<Image>(Sprite::Rounded(3), col);
        img.fillMethod = FillMethod::Horizontal;
        img.raycastTarget = false;
        return img;
    };
    Image& shadow = addFill("Trailing", Color(1.0f, 0.85f, 0.35f, 1));
    Image& rise = addFill("Rising", Color(0.6f, 1.0f, 0.6f, 0.7f));
    rise.SetFillAmount(0);
    Image& fill = addFill("Fill", Color(0.35f, 0.9f, 0.35f, 1));
    h.fillHealth = Handle<Image>(&fill);
    h.effectDownHealth = Handle<Image>(&shadow);
    h.effectUpHealth = Handle<Image>(&rise);

    GameObject& name = w.CreateObject("Name", &plate);
    name.AddComponent<RectTransform>().Place(bottom, Vec2(0, 14), Vec2(128, 26));
    auto& nameText = name.AddComponent<Text>();
    nameText.fontSize = 20;
    nameText.bold = true;
    nameText.outline = 2;
    nameText.bestFit = true;
    ui.txtName = Handle<Text>(&nameText);

    GameObject& level = w.CreateObject("Level", &plate);
    level.AddComponent<RectTransform>().Place(bottom, Vec2(-81, 13), Vec2(28, 28));
    level.AddComponent<Image>(Sprite::MakeCircle(), Color(0.15f, 0.2f, 0.35f, 1)).raycastTarget = false;
    GameObject& levelTextObject = w.CreateObject("LevelText", &level);
    levelTextObject.AddComponent<RectTransform>().Stretch();
    auto& levelText = levelTextObject.AddComponent<Text>();
    levelText.fontSize = 18;
    levelText.bold = true;
    ui.txtLevel = Handle<Text>(&levelText);

    GameObject& shape = w.CreateObject("TeamShape", &plate);
    shape.AddComponent<RectTransform>().Place(bottom, Vec2(80, 16), Vec2(22, 22));
    auto& shapeImage = shape.AddComponent<Image>(Sprite::MakeIcon(Icon::ShapeCircle));
    shapeImage.raycastTarget = false;
    ui.teamShape = Handle<Image>(&shapeImage);

    // The ally marker's parent is hidden in the template: enemies and robots never show it.
    GameObject& markerParent = w.CreateObject("Marker", &plate);
    markerParent.AddComponent<RectTransform>().Place(bottom, Vec2(0, 41), Vec2(20, 14));
    GameObject& marker = markerParent.world().CreateObject("Arrow", &markerParent);
    marker.AddComponent<RectTransform>().Stretch();
    auto& markerImage = marker.AddComponent<Image>(Sprite::MakeIcon(Icon::Play), Color(1, 1, 1, 1));
    markerImage.raycastTarget = false;
    ui.local = Handle<Image>(&markerImage);
    ui.mineLocal = Sprite::MakeIcon(Icon::Star);
    markerParent.SetActive(false);

    c.UIOnHead = Handle<UIOnHealthController>(&ui);
    h.HeadUI = Handle<GameObject>(&plate);
}

// Sets the plate's bottom edge just clear of the fighter's head as the match camera sees
// it, whichever way the fighter faces. The camera looks down from behind: a point `r`
// from the fighter's axis shows as high as one k * r higher on the axis would (k from
// the camera's offset), so the back of a head may show above its top. Guns riding on a
// head are left out: a barrel pointing away would lift the plate far above every other
// pose. Run on the template, where the root is at the origin.
void FitHeadPlate(Character& c, const HeroModel& model) {
    UIOnHealthController* plate = c.UIOnHead.get();
    auto head = model.parts.find("head");
    if (plate == nullptr || head == model.parts.end() || !head->second) {
        return;
    }
    const Vec3 view = CameraController::kDefaultOffset;
    const float k = view.z < 0 ? view.y / -view.z : 0.f;
    constexpr float kClearance = 0.25f; // and room for the animated poses
    // Kept between calls: robots are fitted at every spawn.
    thread_local std::vector<MeshRenderer*> meshes;
    meshes.clear();
    head->second->GetComponentsInChildren(meshes, true); // nothing is active while it is built
    auto gun = [&](const GameObject& o) {
        for (const Handle<GameObject>& muzzle : model.muzzles) {
            if (muzzle && muzzle->parent() == &o) {
                return true;
            }
        }
        return model.weapon.get() == &o;
    };
    float top = 0;
    for (const MeshRenderer* m : meshes) {
        bool carried = false;
        for (const GameObject* o = &m->gameObject(); o != nullptr && o != head->second.get(); o = o->parent()) {
            carried = carried || gun(*o);
        }
        if (!m->mesh || carried) {
            continue;
        }
        Bounds b = m->WorldBounds();
        for (int i = 0; i < 8; ++i) {
            Vec3 p((i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z);
            top = std::max(top, p.y + k * std::sqrt(p.x * p.x + p.z * p.z));
        }
    }
    if (top > 0) {
        plate->transform().SetLocalPosition(Vec3(0, top + kClearance, 0));
    }
}

// What every fighter shares: the hub, its stats, health, targeting, movement, body.
Character& BuildFighterCore(GameObject& root, float speed, float damage, int maxHealth, bool robot = false) {
    World& w = root.world();
    root.SetTag("Player");
    root.SetLayer(kLayerFighter);
    auto& c = root.AddComponent<Character>();
    auto& stat = root.AddComponent<CharacterStat>();
    stat.speed = speed;
    stat.damage = damage;
    stat.maxHealth = maxHealth;
    // Robots carry the variants: destroyed for good when down, guns with their own animators.
    HealthController& h = robot ? root.AddComponent<BotHealth>() : root.AddComponent<HealthController>();
    auto& cc = root.AddComponent<CharacterController>();
    CharacterMovement& mv = robot ? root.AddComponent<BotMovement>() : root.AddComponent<CharacterMovement>();
    c.characterStat = Handle<CharacterStat>(&stat);
    c.healthController = Handle<HealthController>(&h);
    c.characterController = Handle<CharacterController>(&cc);
    c.characterMovement = Handle<CharacterMovement>(&mv);
    h.character = Handle<Character>(&c);
    cc.character = Handle<Character>(&c);

    auto& body = root.AddComponent<Rigidbody>();
    body.SetUseGravity(false);
    body.SetConstraints(kFreezePositionY | kFreezeRotation);
    auto& bodyVolume = root.AddComponent<CapsuleCollider>(kBodyRadius, kBodyHeight);
    bodyVolume.SetCenter(Vec3(0, kBodyHeight / 2, 0));
    bodyVolume.SetCollisionMask(BodyMask(RigidMode::Moving));

    // The targeting sphere sees fighters around the body; it is a sensor, and meets
    // nothing but fighters.
    GameObject& sphere = w.CreateObject("TargetSphere", &root);
    sphere.SetLayer(kLayerSensor);
    auto& targeting = sphere.AddComponent<SphereCollider>(kTargetingRadius);
    targeting.SetTrigger(true);
    targeting.SetCollisionMask(LayerBit(kLayerFighter));

    GameObject& look = w.CreateObject("TargetLook", &root);
    look.transform().SetLocalPosition(Vec3(0, 1.2f, 0));
    c.targetLook = Handle<GameObject>(&look);

    // The team's ring under the feet; the player's own hero also wears a dark halo just
    // below it (the side ring the match director paints).
    auto footRing = [&](const char* name, float y) -> SpriteRenderer& {
        GameObject& o = w.CreateObject(name, &root);
        o.transform().SetLocalPosition(Vec3(0, y, 0));
        auto& s = o.AddComponent<SpriteRenderer>();
        s.shape = SpriteShape::Ring;
        s.facing = Facing::Ground;
        s.size = Vec2(kFootRingSize);
        s.color = Color(1, 1, 1, 0.9f);
        return s;
    };
    c.teamRing = Handle<SpriteRenderer>(&footRing("FootRing", 0.03f));
    c.cicleBottom = Handle<SpriteRenderer>(&footRing("SideRing", 0.02f));

    // The minimap marker floats above everything, on the layer only the minimap camera
    // draws; its rim and edge lie just below it, so they are drawn first.
    auto markerLayer = [&](const char* name, GameObject& parent, float y) -> SpriteRenderer& {
        GameObject& o = w.CreateObject(name, &parent);
        o.SetLayer(kLayerMinimap);
        o.transform().SetLocalPosition(Vec3(0, y, 0));
        auto& s = o.AddComponent<SpriteRenderer>();
        s.facing = Facing::Ground;
        return s;
    };
    SpriteRenderer& marker = markerLayer("MinimapMarker", root, 8);
    SpriteRenderer& rim = markerLayer("Rim", marker.gameObject(), -0.1f);
    SpriteRenderer& edge = markerLayer("Edge", rim.gameObject(), -0.1f);
    c.minimapMarker = Handle<SpriteRenderer>(&marker);
    c.minimapRim = Handle<SpriteRenderer>(&rim);
    c.minimapEdge = Handle<SpriteRenderer>(&edge);

    // The indicator turns about the hero's centre, so the point one unit along its
    // facing is the aim; the line it shows lies ahead of it.
    GameObject& indicator = w.CreateObject("AimIndicator", &root);
    indicator.transform().SetLocalPosition(Vec3(0, 0.05f, 0));
    BuildAimIndicator(indicator);
    indicator.SetActive(false);
    c.indicator = Handle<GameObject>(&indicator);

    BuildHeadPlate(root, c, h, kPlateHeight);
    c.SetMark(TeamMark{}, false); // plain until the match gives the team
    return c;
}

void WireModel(Character& c, CharacterController& cc, const HeroModel& model) {
    c.skin = model.skin;
    for (const auto& m : model.muzzles) {
        cc.shootPoints.push_back(m);
    }
    if (model.weapon) {
        c.equipments.push_back(model.weapon);
    }
}

} // namespace

Template MakeHeroTemplate(const HeroDef& def) {
    return Template{def.name, true, [def](GameObject& root) {
                        Character& c = BuildFighterCore(root, def.speeds[0], def.damages[0], def.maxHealths[0]);
                        CharacterStat& stat = *c.characterStat.get();
                        stat.speeds = def.speeds;
                        stat.damages = def.damages;
                        stat.maxHealths = def.maxHealths;
                        CharacterController& cc = *c.characterController.get();
                        cc.isThrowFire = def.weapon.flame;
                        HeroModel model = BuildHeroModel(root, def, Color(0.8f, 0.8f, 0.8f, 1));
                        WireModel(c, cc, model);
                        FitHeadPlate(c, model);
                        if (def.weapon.flame) {
                            // The flame: an inactive trigger volume ahead of the nozzle.
                            GameObject* muzzle = model.muzzles.empty() ? &root : model.muzzles[0].get();
                            GameObject& flame = root.world().CreateObject("Flame", muzzle);
                            flame.SetTag("ThrowFire");
                            flame.SetLayer(kLayerProjectile);
                            flame.transform().SetLocalPosition(Vec3(0, 0, def.weapon.flameLength / 2));
                            auto& volume = flame.AddComponent<BoxCollider>(Vec3(1.2f, 1.2f, def.weapon.flameLength));
                            volume.SetTrigger(true);
                            volume.SetCollisionMask(LayerBit(kLayerFighter)); // hit relays and cages

                            flame.AddComponent<Damage>();
                            flame.SetActive(false);
                            cc.flame = Handle<GameObject>(&flame);
                        }
                        AddHeroCombat(root, c, def, model);
                    }};
}

Template MakeRobotTemplate(const RobotDef& def) {
    // Robots are built at every spawn: what is the same for each of this kind is made here.
    std::shared_ptr<const RobotLook> look = MakeRobotLook(def);
    std::shared_ptr<const RobotKit> kit = MakeRobotKit(def);
    return Template{def.name, true, [def, look, kit](GameObject& root) {
                        Character& c = BuildFighterCore(root, def.speed, def.damage, def.maxHealth, true);
                        CharacterController& cc = *c.characterController.get();
                        HeroModel model = BuildRobotModel(root, def, *look);
                        WireModel(c, cc, model);
                        FitHeadPlate(c, model);
                        AddRobotCombat(root, c, def, model, *kit);
                    }};
}

Template MakeBrainTemplate(bool thinking) {
    return Template{"AIController", false, [thinking](GameObject& root) {
                        auto& ai = root.AddComponent<AIController>();
                        ai.thinking = thinking;
                        auto& agent = root.AddComponent<NavAgent>();
                        agent.SetRadius(0.45f);
                        agent.SetStoppingDistance(0.8f);
                        agent.SetAcceleration(20.0f);
                        ai.agent = Handle<NavAgent>(&agent);
                        // Health items entering this volume draw the bot to them.
                        root.SetLayer(kLayerSensor);
                        auto& volume = root.AddComponent<SphereCollider>(4.0f);
                        volume.SetTrigger(true);
                        volume.SetCollisionMask(LayerBit(kLayerItem));
                    }};
}

} // namespace cagebreak
