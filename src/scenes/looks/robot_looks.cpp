// Robots: machines in their own colour, never mistaken for heroes: a four-legged
// crawler and a tracked sentry (by id, alternating for further robots), a big sensor
// eye, and one gun pod per gun with its muzzle.

#include "platform/core/world.h"
#include "platform/render/mesh_group.h"
#include "scenes/hero_table.h"
#include "scenes/looks.h"
#include "scenes/looks/kit.h"
#include "scenes/looks/skin_sync.h"

#include <array>
#include <cstdio>
#include <memory>

namespace cagebreak {

using namespace looks;

namespace {

// White vertex colour leaves the material's own colour unchanged, so a painted part in kWhite
// shows the full robot colour and an eye in kWhite shows the full glow colour.
const Color kWhite = colors::White;
const Color kEye = Color::Hex(0xff3b3b);

// Prefix for the cache keys of one definition's meshes. It ends in a slash so that part names can
// be appended: id 2, name "x", 3 guns and colour (1, 0.5, 0) give
// "robot/2/x/3/1.000,0.500,0.000/". Anything that comes to shape these meshes has to enter the
// key, or two definitions would share one cached mesh.
std::string KeyOf(const RobotDef& def) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "robot/%d/%s/%d/%.3f,%.3f,%.3f/", def.id, def.name.c_str(), def.guns,
                  static_cast<double>(def.color.x), static_cast<double>(def.color.y), static_cast<double>(def.color.z));
    return buf;
}

// Where gun pod `i` of `n` sits: the sides first, then the top.
struct Mount {
    // In the space of whichever object the builder hangs the pod on.
    Vec3 at;
    // Chooses the pod's mesh, its parent and its muzzle offset.
    bool top;
};
// Gun 0 goes to the right side (+x) and gun 1 to the left. Later guns fan out from the middle of
// the top row.
Mount GunMount(int i, float sideX, float sideY, float topY) {
    if (i < 2) {
        return {Vec3(i == 0 ? sideX : -sideX, sideY, 0.05f), false};
    }
    int k = i - 2;
    // The integer division pairs the guns up by distance: guns 2 to 6 have k = 0 to 4, which gives
    // x = 0, -0.14, 0.14, -0.28 and 0.28.
    float x = (k % 2 == 0 ? 1.f : -1.f) * 0.14f * static_cast<float>((k + 1) / 2);
    return {Vec3(x, topY, -0.05f), true};
}

// Both variants are modelled around the pod's origin with the barrels along +z. The builders put
// the "Muzzle" node at z 0.58 for a top pod and 0.57 for a side pod, just past the barrel ends, so
// a change of barrel length here has to be matched there.
MeshPtr GunPod(const std::string& key, bool top) {
    return SharedKit(key + (top ? "gun_top" : "gun_side"), [&](Kit& k) {
        Color m = palette::Metal;
        if (top) {
            k.Cylinder(0.12f, 0.12f, Vec3(0, -0.04f, 0), palette::Dark);
            k.Round(Vec3(0.2f, 0.16f, 0.3f), 0.05f, Vec3(0, 0.06f, 0.02f), m);
            k.Cylinder(0.035f, 0.4f, Vec3(0, 0.06f, 0.34f), palette::Steel, Vec3(90, 0, 0), 10);
            k.Cylinder(0.05f, 0.06f, Vec3(0, 0.06f, 0.54f), palette::Black, Vec3(90, 0, 0), 10);
        } else {
            k.Round(Vec3(0.2f, 0.22f, 0.42f), 0.06f, Vec3(0, 0, 0.05f), m);
            // Two barrels but a single muzzle node, which sits at y 0, halfway between them.
            for (float y : {-0.05f, 0.05f}) {
                k.Cylinder(0.03f, 0.36f, Vec3(0, y, 0.38f), palette::Steel, Vec3(90, 0, 0), 10);
            }
            k.Box(Vec3(0.205f, 0.04f, 0.2f), Vec3(0, 0.09f, 0.0f), palette::Hazard);
        }
    });
}

// The meshes of a crawler or a sentry, by the part they dress.
enum RobotMesh {
    // The values index RobotLook::meshes. The two gun slots serve both kinds of robot, while the
    // slots of the kind that was not built stay null.
    kGunTop,
    kGunSide,
    // Crawler.
    kShell,
    kFrame,
    kDome,
    kEyeRing,
    kCrawlerEye,
    kLegs, // left, right
    // A paired part takes two slots and is reached as base + side, so the next name has to skip
    // one: kLegs is 7, its right leg 8, and kLimbs starts at 9.
    kLimbs = kLegs + 2,
    // Sentry.
    kHips = kLimbs + 2,
    kTread, // left, right
    kTrack = kTread + 2,
    kTorso = kTrack + 2,
    kPlates,
    kHead,
    kVisorFrame,
    kSentryEye,
    // The order is the reverse of the legs: slot 0 is the right shoulder here.
    kShoulder, // right, left
    kMeshCount = kShoulder + 2,
};

// Each part is split by material, since a renderer draws with one: white and grey shades go to
// meshes drawn with the paint, finished colours to meshes drawn plain, and the lamps to the eye
// mesh that glows.
void CrawlerMeshes(const std::string& key, std::array<MeshPtr, kMeshCount>& m) {
    m[kShell] = SharedKit(key + "shell", [](Kit& k) {
        // The taper narrows the lower edge to 0.8 of the size, so the hull is 1.0 by 1.1 at the
        // top and 0.8 by 0.88 at the bottom.
        k.Tapered(Vec3(1.0f, 0.36f, 1.1f), 0.14f, Vec2(0.8f, 0.8f), Vec2(1, 1), Vec3(0, 0.02f, 0), kWhite);
        // Shade is multiplied by the paint: a colour channel of 0.5 shows as 0.31 on this plate.
        k.Round(Vec3(0.7f, 0.12f, 0.8f), 0.05f, Vec3(0, 0.22f, -0.05f), palette::Shade);
    });
    m[kFrame] = SharedKit(key + "frame", [](Kit& k) {
        k.Round(Vec3(1.06f, 0.08f, 1.16f), 0.04f, Vec3(0, -0.14f, 0), palette::Dark);
        k.Box(Vec3(0.6f, 0.04f, 0.05f), Vec3(0, 0.1f, 0.56f), palette::Hazard);
        k.Round(Vec3(0.3f, 0.1f, 0.2f), 0.03f, Vec3(0, 0.08f, -0.52f), palette::Metal);
        for (float x : {-0.08f, 0.08f}) {
            k.Cylinder(0.04f, 0.12f, Vec3(x, 0.08f, -0.66f), palette::Black, Vec3(90, 0, 0), 10);
        }
    });
    m[kDome] = SharedKit(key + "dome", [](Kit& k) { k.Sphere(0.3f, Vec3(0, 0.0f, 0), kWhite, Vec3(1, 0.75f, 1)); });
    m[kEyeRing] = SharedKit(key + "eyering", [](Kit& k) {
        k.Cylinder(0.16f, 0.1f, Vec3(0, 0.02f, 0.24f), palette::Dark, Vec3(90, 0, 0), 20);
        k.Torus(0.15f, 0.03f, Vec3(0, 0.02f, 0.3f), palette::Steel, Vec3(90, 0, 0));
        k.Cylinder(0.012f, 0.3f, Vec3(-0.15f, 0.3f, -0.1f), palette::Steel, Vec3(0, 0, 15), 5);
    });
    m[kCrawlerEye] = SharedKit(key + "eye", [](Kit& k) {
        k.Sphere(0.1f, Vec3(0, 0.02f, 0.29f), kWhite, Vec3(1, 1, 0.5f));
        // The lamp on the antenna's tip. The rod is 0.3 long, centred at (-0.15, 0.3) and leans 15
        // degrees, so its upper end lies near (-0.19, 0.445). It belongs to this mesh because the
        // rod's own mesh does not glow, so both must move together.
        k.Sphere(0.03f, Vec3(-0.19f, 0.45f, -0.1f), kWhite);
    });
    for (int side = 0; side < 2; ++side) {
        float s = side == 0 ? -1.f : 1.f;
        const std::string name = side == 0 ? "LegL" : "LegR";
        // The hip balls are the same on both sides; the limbs below are mirrored through `s`.
        m[kLegs + side] = SharedKit(key + name, [&](Kit& k) {
            for (float z : {0.32f, -0.32f}) {
                k.Sphere(0.12f, Vec3(0, 0, z), kWhite);
            }
        });
        m[kLimbs + side] = SharedKit(key + name + "limbs", [&](Kit& k) {
            for (float z : {0.32f, -0.32f}) {
                Vec3 hip(0, 0, z);
                Vec3 knee(s * 0.32f, 0.12f, z * 1.25f);
                // The foot ends near the ground: body 0.62, leg node -0.08 and foot -0.5 add up to
                // 0.04 above the root. Knees and feet also splay along z, from 0.32 at the hip to
                // 0.4 and 0.448.
                Vec3 foot(s * 0.48f, -0.5f, z * 1.4f);
                k.Limb(hip, knee, 0.06f, palette::Metal).Limb(knee, foot, 0.05f, palette::Dark);
                k.Sphere(0.075f, knee, palette::Steel);
                k.Cone(0.08f, 0.1f, foot + Vec3(0, -0.02f, 0), palette::Dark, Vec3(0, 0, 180));
            }
        });
    }
}

void SentryMeshes(const std::string& key, std::array<MeshPtr, kMeshCount>& m) {
    m[kHips] =
        SharedKit(key + "hips", [](Kit& k) { k.Round(Vec3(0.55f, 0.3f, 0.6f), 0.08f, Vec3(0, 0, 0), palette::Deep); });
    for (int side = 0; side < 2; ++side) {
        float s = side == 0 ? -1.f : 1.f;
        const std::string name = side == 0 ? "LegL" : "LegR";
        // The painted panel sits 0.06 inwards of the tread's node and the track below sits 0.06
        // outwards, so the panel shows on the inner side.
        m[kTread + side] = SharedKit(
            key + name, [&](Kit& k) { k.Round(Vec3(0.12f, 0.3f, 0.9f), 0.05f, Vec3(-s * 0.06f, -0.18f, 0), kWhite); });
        m[kTrack + side] = SharedKit(key + name + "track", [&](Kit& k) {
            // The track's underside meets the root's y = 0: body 0.5, less 0.3, less half its
            // height of 0.4.
            k.Round(Vec3(0.22f, 0.4f, 1.1f), 0.18f, Vec3(s * 0.06f, -0.3f, 0), palette::Dark);
            for (float z : {-0.35f, 0.0f, 0.35f}) {
                // The roll of 90 degrees lays the wheel's axle along x. At 0.24 it is longer than
                // the track is wide (0.22), so 0.01 of the wheel shows on either side.
                k.Cylinder(0.13f, 0.24f, Vec3(s * 0.06f, -0.32f, z), palette::Metal, Vec3(0, 0, 90), 14);
            }
        });
    }
    m[kTorso] = SharedKit(key + "torso", [](Kit& k) {
        k.Cylinder(0.36f, 0.55f, Vec3(0, 0.42f, 0), kWhite, Vec3(0), 20);
        k.Cylinder(0.4f, 0.1f, Vec3(0, 0.16f, 0), palette::Shade, Vec3(0), 20);
        k.Cylinder(0.4f, 0.08f, Vec3(0, 0.7f, 0), palette::Shade, Vec3(0), 20);
    });
    m[kPlates] = SharedKit(key + "plates", [](Kit& k) {
        k.Cylinder(0.2f, 0.18f, Vec3(0, 0.04f, 0), palette::Dark, Vec3(0), 16);
        for (int i = 0; i < 4; ++i) {
            k.Box(Vec3(0.3f, 0.05f, 0.04f), Vec3(0, 0.3f + 0.1f * static_cast<float>(i), 0.36f), palette::Hazard);
        }
        k.Round(Vec3(0.36f, 0.34f, 0.16f), 0.05f, Vec3(0, 0.45f, -0.38f), palette::Metal);
    });
    // Half of 0.34 is the offset of 0.17, so the head's origin is at its underside and it turns
    // about the neck.
    m[kHead] =
        SharedKit(key + "head", [](Kit& k) { k.Round(Vec3(0.6f, 0.34f, 0.5f), 0.1f, Vec3(0, 0.17f, 0), kWhite); });
    m[kVisorFrame] = SharedKit(key + "visorframe", [](Kit& k) {
        k.Round(Vec3(0.5f, 0.14f, 0.08f), 0.04f, Vec3(0, 0.18f, 0.25f), palette::Dark);
        k.Cylinder(0.015f, 0.35f, Vec3(0.22f, 0.5f, -0.12f), palette::Steel, Vec3(0), 5);
        k.Cylinder(0.015f, 0.25f, Vec3(-0.22f, 0.45f, -0.12f), palette::Steel, Vec3(0), 5);
    });
    // The crawler uses the suffix "eye" too. The keys can't clash, because the id in the prefix
    // also decides the kind.
    m[kSentryEye] = SharedKit(key + "eye", [](Kit& k) {
        k.Box(Vec3(0.42f, 0.05f, 0.04f), Vec3(0, 0.18f, 0.29f), kWhite);
        k.Sphere(0.065f, Vec3(0.12f, 0.18f, 0.29f), kWhite, Vec3(1, 1, 0.5f));
        k.Sphere(0.03f, Vec3(0.22f, 0.68f, -0.12f), kWhite);
    });
    for (int side = 0; side < 2; ++side) {
        // Side 0 is the right one here, to match the slot order of kShoulder.
        float s = side == 0 ? 1.f : -1.f;
        m[kShoulder + side] = SharedKit(key + (s > 0 ? "shoulderR" : "shoulderL"), [&](Kit& k) {
            k.Sphere(0.15f, Vec3(0), palette::Metal);
            k.Limb(Vec3(-s * 0.12f, 0, 0), Vec3(s * 0.08f, 0, 0), 0.07f, palette::Dark);
        });
    }
}

} // namespace

// Everything a robot's model needs that is the same for every robot of its kind.
struct RobotLook {
    // Only the slots of the definition's own kind are filled, and a gun slot only if some gun uses
    // it.
    std::array<MeshPtr, kMeshCount> meshes;
    Material paint;
    Material plain;
    Material eyeGlow;
    // Indexed by gun without a bounds check, so a look may only be used with a definition that has
    // no more guns than the one it was made from.
    std::vector<std::string> gunNames;
    // The model's merged mesh, made with the first robot and kept for the next ones.
    mutable MergedMeshKeeper merged;
    // Serves the single slots. Adding a side to an enum value gives an int, which does not convert
    // back to RobotMesh, so paired parts index `meshes` directly.
    const MeshPtr& operator[](RobotMesh m) const { return meshes[m]; }
};

namespace {

// Builds the object tree and records in `model` the handles that other code moves parts by. The
// depth matters: painted renderers are direct children of the body and unpainted ones hang deeper,
// which is how SkinGearSync::Collect tells them apart. A plain part put directly under the body
// would count as paint.
void BuildCrawler(GameObject& root, const RobotDef& def, const RobotLook& look, HeroModel& model) {
    GameObject& body = Node(root, "Body", Vec3(0, 0.62f, 0));
    model.skin = Handle<GameObject>(&body);
    // The hips are the body itself, so moving them carries the whole robot.
    model.parts["hips"] = model.skin;
    GameObject& shell = Part(body, "Torso", look[kShell], look.paint);
    model.parts["torso"] = Handle<GameObject>(&shell);
    Part(shell, "Frame", look[kFrame], look.plain);
    // The sensor head: a dome with one big eye.
    GameObject& head = Part(body, "Head", look[kDome], look.paint, Vec3(0, 0.28f, 0.12f));
    model.parts["head"] = Handle<GameObject>(&head);
    Part(head, "EyeRing", look[kEyeRing], look.plain);
    Part(head, "Eye", look[kCrawlerEye], look.eyeGlow);
    GameObject& top = Node(head, "HeadTop", Vec3(0, 0.25f, 0));
    // This is the empty node above the dome; the dome that turns is parts["head"].
    model.head = Handle<GameObject>(&top);
    // Legs: two per side, grouped so a side swings as one.
    for (int side = 0; side < 2; ++side) {
        float s = side == 0 ? -1.f : 1.f;
        GameObject& legs =
            Part(body, side == 0 ? "LegL" : "LegR", look.meshes[kLegs + side], look.paint, Vec3(s * 0.5f, -0.08f, 0));
        model.parts[side == 0 ? "legL" : "legR"] = Handle<GameObject>(&legs);
        Part(legs, "Limbs", look.meshes[kLimbs + side], look.plain);
    }
    // Gun pods hang on the shell's sides; the arm names move them.
    GameObject& armR = Node(body, "ArmR", Vec3(0, 0, 0));
    GameObject& armL = Node(body, "ArmL", Vec3(0, 0, 0));
    model.parts["armR"] = Handle<GameObject>(&armR);
    model.parts["armL"] = Handle<GameObject>(&armL);
    for (int i = 0; i < def.guns; ++i) {
        Mount mt = GunMount(i, 0.62f, 0.04f, 0.42f);
        // Top pods ride on the shell. The sign of x picks the arm, which works because gun 0 gets
        // +0.62 and gun 1 gets -0.62.
        GameObject& mountParent = mt.top ? shell : (mt.at.x > 0 ? armR : armL);
        GameObject& pod = Part(mountParent, look.gunNames[static_cast<size_t>(i)], look[mt.top ? kGunTop : kGunSide],
                               look.plain, mt.at);
        GameObject& muzzle = Node(pod, "Muzzle", mt.top ? Vec3(0, 0.06f, 0.58f) : Vec3(0, 0, 0.57f));
        // Pushed in gun order, so muzzles[i] belongs to gun i.
        model.muzzles.push_back(Handle<GameObject>(&muzzle));
        // Gun 0 stands for the whole weapon. With no guns the handle stays as HeroModel starts it.
        if (i == 0) {
            model.weapon = Handle<GameObject>(&pod);
        }
    }
}

// Follows the same depth rule and fills the same part names as BuildCrawler, so code that animates
// by name can drive either kind.
void BuildSentry(GameObject& root, const RobotDef& def, const RobotLook& look, HeroModel& model) {
    GameObject& body = Node(root, "Body", Vec3(0, 0.5f, 0));
    model.skin = Handle<GameObject>(&body);
    model.parts["hips"] = model.skin;
    // Treads either side of a hip block.
    Part(body, "Hips", look[kHips], look.paint);
    for (int side = 0; side < 2; ++side) {
        float s = side == 0 ? -1.f : 1.f;
        GameObject& tread =
            Part(body, side == 0 ? "LegL" : "LegR", look.meshes[kTread + side], look.paint, Vec3(s * 0.42f, 0, 0));
        model.parts[side == 0 ? "legL" : "legR"] = Handle<GameObject>(&tread);
        Part(tread, "Track", look.meshes[kTrack + side], look.plain);
    }
    GameObject& torso = Part(body, "Torso", look[kTorso], look.paint);
    model.parts["torso"] = Handle<GameObject>(&torso);
    Part(torso, "Plates", look[kPlates], look.plain);
    // A boxy head with a wide eye slit and a scanning lens.
    GameObject& head = Part(body, "Head", look[kHead], look.paint, Vec3(0, 0.76f, 0));
    model.parts["head"] = Handle<GameObject>(&head);
    Part(head, "Visor", look[kVisorFrame], look.plain);
    Part(head, "Eye", look[kSentryEye], look.eyeGlow);
    GameObject& top = Node(head, "HeadTop", Vec3(0, 0.36f, 0));
    model.head = Handle<GameObject>(&top);
    // Arms are the side gun mounts; extra guns ride on the head.
    GameObject& armR = Node(body, "ArmR", Vec3(0.48f, 0.52f, 0));
    GameObject& armL = Node(body, "ArmL", Vec3(-0.48f, 0.52f, 0));
    model.parts["armR"] = Handle<GameObject>(&armR);
    model.parts["armL"] = Handle<GameObject>(&armL);
    Part(armR, "Shoulder", look.meshes[kShoulder], look.plain);
    Part(armL, "Shoulder", look.meshes[kShoulder + 1], look.plain);
    for (int i = 0; i < def.guns; ++i) {
        // Side offsets count from the shoulder: 0.48 + 0.12 puts gun 0 at x = 0.6 from the body's
        // centre. The top height of 0.34 is the head's upper face.
        Mount mt = GunMount(i, 0.12f, -0.02f, 0.34f);
        // Guns from the third on are children of the head and turn with it.
        GameObject* mountParent = &head;
        Vec3 at = mt.at;
        if (!mt.top) {
            mountParent = mt.at.x > 0 ? &armR : &armL;
            at = Vec3(mt.at.x, -0.02f, 0.05f);
        }
        GameObject& pod = Part(*mountParent, look.gunNames[static_cast<size_t>(i)], look[mt.top ? kGunTop : kGunSide],
                               look.plain, at);
        GameObject& muzzle = Node(pod, "Muzzle", mt.top ? Vec3(0, 0.06f, 0.58f) : Vec3(0, 0, 0.57f));
        model.muzzles.push_back(Handle<GameObject>(&muzzle));
        if (i == 0) {
            model.weapon = Handle<GameObject>(&pod);
        }
    }
}

} // namespace

// An even id makes a crawler and an odd one a sentry: 4 crawls, 3 rolls on tracks. BuildRobotModel
// repeats this test, and the two must agree, or the builder would read null slots.
std::shared_ptr<const RobotLook> MakeRobotLook(const RobotDef& def) {
    auto look = std::make_shared<RobotLook>();
    const std::string key = KeyOf(def);
    // Made in the order the model asks for them (the body, then the pods by gun), so the
    // meshes' ids, and with them the group's piece order, are those of a model built alone.
    if (def.id % 2 == 0) {
        CrawlerMeshes(key, look->meshes);
    } else {
        SentryMeshes(key, look->meshes);
    }
    for (int i = 0; i < def.guns; ++i) {
        // Only `top` is read, so the mount distances can be zero.
        bool top = GunMount(i, 0, 0, 0).top;
        // Each variant is made once, at the first gun that needs it: two guns make only the side
        // pod, three make the side pod and then the top pod.
        if (!look->meshes[top ? kGunTop : kGunSide]) {
            look->meshes[top ? kGunTop : kGunSide] = GunPod(key, top);
        }
    }
    look->paint = Paint(ToColor(def.color), 0.55f);
    look->plain = Plain(0.5f);
    look->eyeGlow = Glow(kEye, 1.3f);
    for (int i = 0; i < def.guns; ++i) {
        look->gunNames.push_back("Gun" + std::to_string(i));
    }
    return look;
}

// `look` must come from MakeRobotLook with the same definition, as the id selects the slots that
// are read and the gun count the names.
HeroModel BuildRobotModel(GameObject& root, const RobotDef& def, const RobotLook& look) {
    HeroModel model;
    if (def.id % 2 == 0) {
        BuildCrawler(root, def, look, model);
    } else {
        BuildSentry(root, def, look, model);
    }
    // Runs after the tree is complete, because Collect walks it once: a part added later would not
    // be hidden with the body. Only gun 0 is exempt; the other pods count as gear.
    model.skin.get()->AddComponent<SkinGearSync>().Collect(model.weapon.get());
    auto& group = model.skin.get()->AddComponent<MeshGroup>();
    group.Collect();
    // This writes to a const look, which the mutable member allows.
    look.merged.Keep(group);
    return model;
}

// The look lives only until this call returns, so its merged mesh is not handed on to a next
// robot. Callers that spawn several of a kind can hold on to one look and use the overload above.
HeroModel BuildRobotModel(GameObject& root, const RobotDef& def) {
    return BuildRobotModel(root, def, *MakeRobotLook(def));
}

} // namespace cagebreak
