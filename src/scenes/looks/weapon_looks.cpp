/*
 * Composes a weapon's model from simple solids according to its kind, and works out where its
 * shots leave and where the hands hold it. BuildWeapon has Model fill one kit for the fixed mesh
 * and one for the glowing mesh, then passes the barrel ends through MuzzlePoints to get as many
 * muzzle nodes as the definition asks for. WeaponPoseFor is separate but leans on the same
 * geometry: its hand positions are weapon-local and lie on the grips that Model places. A change
 * to a kind's shape or offsets therefore has to be made in both, and both treat an unknown kind as
 * a rifle.
 */
#include "scenes/looks/weapon_looks.h"

#include "scenes/hero_table.h"
#include "scenes/looks/kit.h"

#include <algorithm>
#include <cmath>

namespace cagebreak::looks {

namespace {

struct Shape {
    std::vector<Vec3> barrelEnds; // weapon-local, where shots leave
};

const Color kWhite = colors::White;

// Fills the fixed mesh and the glow mesh of a weapon; returns its barrel ends.
Shape Model(const std::string& kind, Kit& k, Kit& g, Color accent, Vec3 chest) {
    Color m = palette::Metal;
    Color d = palette::Dark;
    Color s = palette::Steel;
    Color b = palette::Black;
    Shape sh;
    if (kind == "twin") {
        // Two pistols, one by each hand; the origin sits between them.
        float x = chest.x * 0.5f;
        // Left before right. The order of the barrel ends matters, since MuzzlePoints spreads
        // extra shots from the first to the last.
        for (float side : {-1.f, 1.f}) {
            Vec3 o(side * x, 0, 0);
            k.Round(Vec3(0.09f, 0.12f, 0.32f), 0.03f, o + Vec3(0, 0.04f, 0.1f), m);
            k.Round(Vec3(0.07f, 0.14f, 0.08f), 0.02f, o + Vec3(0, -0.05f, -0.01f), d, Vec3(0, -15, 0));
            k.Box(Vec3(0.095f, 0.03f, 0.2f), o + Vec3(0, 0.11f, 0.12f), accent);
            k.Cylinder(0.03f, 0.1f, o + Vec3(0, 0.05f, 0.3f), b, Vec3(90, 0, 0));
            // Glow pieces are made slightly larger than the body they sit in, here 0.1 wide
            // against 0.09, so a thin strip shows on both sides instead of being buried.
            g.Box(Vec3(0.1f, 0.025f, 0.1f), o + Vec3(0, 0.04f, 0.16f), kWhite);
            sh.barrelEnds.push_back(o + Vec3(0, 0.05f, 0.36f));
        }
    } else if (kind == "cannon") {
        k.Cylinder(0.14f, 0.8f, Vec3(0, 0.06f, 0.3f), m, Vec3(90, 0, 0), 20);
        k.Cylinder(0.18f, 0.16f, Vec3(0, 0.06f, 0.68f), d, Vec3(90, 0, 0), 20);
        // The bore is a thin disc that reaches z 0.775, while the muzzle ring ends at 0.76. Level
        // faces would flicker against each other.
        k.Cylinder(0.1f, 0.02f, Vec3(0, 0.06f, 0.765f), b, Vec3(90, 0, 0), 16);
        k.Round(Vec3(0.3f, 0.3f, 0.36f), 0.06f, Vec3(0, 0.04f, -0.08f), accent);
        k.Round(Vec3(0.08f, 0.16f, 0.1f), 0.03f, Vec3(0, -0.1f, 0), d);
        k.Round(Vec3(0.1f, 0.08f, 0.16f), 0.03f, Vec3(-0.02f, 0.22f, 0.32f), d);
        g.Torus(0.145f, 0.025f, Vec3(0, 0.06f, 0.42f), kWhite, Vec3(90, 0, 0));
        g.Torus(0.145f, 0.025f, Vec3(0, 0.06f, 0.5f), kWhite, Vec3(90, 0, 0));
        sh.barrelEnds.push_back(Vec3(0, 0.06f, 0.8f));
    } else if (kind == "smg") {
        k.Round(Vec3(0.1f, 0.14f, 0.36f), 0.03f, Vec3(0, 0.04f, 0.1f), m);
        k.Round(Vec3(0.06f, 0.18f, 0.07f), 0.02f, Vec3(0, -0.1f, 0.14f), accent, Vec3(12, 0, 0));
        k.Round(Vec3(0.07f, 0.12f, 0.08f), 0.02f, Vec3(0, -0.06f, -0.02f), d);
        k.Cylinder(0.025f, 0.14f, Vec3(0, 0.05f, 0.34f), b, Vec3(90, 0, 0));
        k.Box(Vec3(0.04f, 0.06f, 0.16f), Vec3(0, 0.13f, 0.04f), d);
        g.Box(Vec3(0.105f, 0.03f, 0.12f), Vec3(0, 0.06f, 0.16f), kWhite);
        sh.barrelEnds.push_back(Vec3(0, 0.05f, 0.42f));
    } else if (kind == "flamer") {
        k.Round(Vec3(0.13f, 0.16f, 0.34f), 0.04f, Vec3(0, 0.02f, 0.06f), accent);
        k.Cylinder(0.05f, 0.42f, Vec3(0, 0.04f, 0.42f), m, Vec3(90, 0, 0));
        k.Cone(0.1f, 0.16f, Vec3(0, 0.04f, 0.66f), d, Vec3(-90, 0, 0));
        k.Cylinder(0.06f, 0.25f, Vec3(0, -0.08f, 0.14f), palette::Hazard, Vec3(90, 0, 0));
        k.Round(Vec3(0.07f, 0.14f, 0.08f), 0.02f, Vec3(0, -0.07f, -0.04f), d);
        g.Sphere(0.035f, Vec3(0, -0.03f, 0.7f), kWhite);
        // Traces the nozzle's wide end: the same radius of 0.1, at 0.66 plus half the cone's
        // length of 0.16.
        g.Torus(0.1f, 0.018f, Vec3(0, 0.04f, 0.74f), kWhite, Vec3(90, 0, 0));
        sh.barrelEnds.push_back(Vec3(0, 0.04f, 0.76f));
    } else if (kind == "railgun") {
        k.Round(Vec3(0.12f, 0.16f, 0.5f), 0.04f, Vec3(0, 0.03f, 0.02f), m);
        k.Round(Vec3(0.08f, 0.12f, 0.22f), 0.04f, Vec3(0, 0.0f, -0.3f), accent);
        for (float x : {-0.05f, 0.05f}) {
            k.Box(Vec3(0.035f, 0.1f, 0.82f), Vec3(x, 0.05f, 0.62f), d);
        }
        k.Round(Vec3(0.05f, 0.06f, 0.26f), 0.02f, Vec3(0, 0.16f, 0.05f), d);
        for (int i = 0; i < 3; ++i) {
            // The coils sit at z 0.38, 0.6 and 0.82, along the rails.
            k.Torus(0.085f, 0.02f, Vec3(0, 0.05f, 0.38f + 0.22f * static_cast<float>(i)), accent, Vec3(90, 0, 0));
        }
        // Fits in the gap between the rails, whose inner faces are at x = -0.0325 and 0.0325; the
        // strip reaches 0.015 to either side.
        g.Box(Vec3(0.03f, 0.04f, 0.78f), Vec3(0, 0.05f, 0.62f), kWhite);
        g.Sphere(0.025f, Vec3(0, 0.16f, 0.19f), kWhite);
        sh.barrelEnds.push_back(Vec3(0, 0.05f, 1.05f));
    } else if (kind == "quad") {
        k.Cylinder(0.16f, 0.3f, Vec3(0, 0.06f, 0.08f), m, Vec3(90, 0, 0), 20);
        k.Cylinder(0.17f, 0.05f, Vec3(0, 0.06f, 0.56f), d, Vec3(90, 0, 0), 20);
        k.Round(Vec3(0.2f, 0.08f, 0.14f), 0.03f, Vec3(-0.05f, 0.26f, 0.1f), accent);
        k.Round(Vec3(0.08f, 0.16f, 0.1f), 0.03f, Vec3(0, -0.12f, -0.02f), d);
        for (int i = 0; i < 4; ++i) {
            // Upper left, upper right, lower left, lower right, around the axis at y 0.06. The
            // first and last ends are thus diagonal: two muzzles on this weapon would come out at
            // the upper left and the lower right.
            Vec3 o((i % 2 == 0 ? -1.f : 1.f) * 0.07f, 0.06f + (i < 2 ? 0.07f : -0.07f), 0);
            k.Cylinder(0.035f, 0.56f, o + Vec3(0, 0, 0.46f), s, Vec3(90, 0, 0), 10);
            sh.barrelEnds.push_back(o + Vec3(0, 0, 0.75f));
        }
        g.Torus(0.16f, 0.02f, Vec3(0, 0.06f, 0.25f), kWhite, Vec3(90, 0, 0));
    } else if (kind == "shotgun") {
        k.Round(Vec3(0.26f, 0.14f, 0.34f), 0.04f, Vec3(0, 0.04f, 0.06f), m);
        k.Round(Vec3(0.12f, 0.12f, 0.2f), 0.04f, Vec3(0, -0.02f, -0.18f), accent);
        k.Round(Vec3(0.22f, 0.08f, 0.14f), 0.03f, Vec3(0, -0.05f, 0.3f), accent);
        for (int i = -1; i <= 1; ++i) {
            Vec3 o(static_cast<float>(i) * 0.075f, 0.06f, 0);
            k.Cylinder(0.04f, 0.34f, o + Vec3(0, 0, 0.36f), d, Vec3(90, 0, 0), 12);
            sh.barrelEnds.push_back(o + Vec3(0, 0, 0.55f));
        }
        g.Box(Vec3(0.27f, 0.02f, 0.08f), Vec3(0, 0.115f, 0.1f), kWhite);
    } else if (kind == "mortar") {
        // A hand-held aiming box; the tubes ride over the shoulders, aimed upwards.
        k.Round(Vec3(0.18f, 0.16f, 0.26f), 0.04f, Vec3(0, 0.02f, 0.08f), m);
        k.Round(Vec3(0.19f, 0.05f, 0.1f), 0.02f, Vec3(0, 0.1f, 0.1f), accent);
        // Undoes the mortar's offset in WeaponPoseFor. There the weapon sits at 0.22 of the
        // chest's height and half its depth plus 0.1 forward; adding this gives chest.y + 0.2 and
        // z = 0, so the tubes stand above the shoulders whatever the chest size. Changing one side
        // alone shifts them.
        Vec3 up(0, chest.y * 0.78f + 0.2f, -chest.z * 0.5f - 0.1f);
        float sx = chest.x * 0.36f;
        for (float side : {-1.f, 1.f}) {
            // Relative to the weapon origin (right of the chest): the shoulders are to its left.
            Vec3 base = Vec3(side * sx - chest.x * 0.2f, up.y, up.z);
            // Points about 31 degrees above the horizontal.
            Vec3 dir = Normalize(Vec3(0, 0.6f, 1));
            // Solids stand along y, so the pitch is measured from upright: atan2 of 1 and 0.6 is
            // about 59 degrees. The factor turns radians into the degrees Kit expects.
            Vec3 tilt(std::atan2(dir.z, dir.y) * 57.29578f, 0, 0); // the tube's axis
            k.Limb(base, base + dir * 0.5f, 0.1f, accent);
            k.Cylinder(0.115f, 0.08f, base + dir * 0.42f, d, tilt);
            k.Cylinder(0.115f, 0.06f, base + dir * 0.1f, palette::Hazard, tilt);
            g.Cylinder(0.07f, 0.02f, base + dir * 0.6f, kWhite, tilt);
            sh.barrelEnds.push_back(base + dir * 0.62f);
        }
        k.Round(Vec3(chest.x * 0.9f, 0.1f, 0.16f), 0.04f, Vec3(-chest.x * 0.2f, up.y - 0.06f, up.z), d);
        g.Box(Vec3(0.1f, 0.03f, 0.05f), Vec3(0, 0.1f, 0.2f), kWhite);
    } else {
        // rifle (and any kind not known yet)
        k.Round(Vec3(0.11f, 0.15f, 0.52f), 0.035f, Vec3(0, 0.04f, 0.14f), m);
        k.Round(Vec3(0.08f, 0.12f, 0.24f), 0.035f, Vec3(0, 0.0f, -0.2f), accent);
        k.Round(Vec3(0.06f, 0.16f, 0.07f), 0.02f, Vec3(0, -0.1f, 0.2f), d, Vec3(15, 0, 0));
        k.Cylinder(0.03f, 0.32f, Vec3(0, 0.06f, 0.54f), b, Vec3(90, 0, 0), 10);
        k.Cylinder(0.035f, 0.2f, Vec3(0, 0.15f, 0.12f), d, Vec3(90, 0, 0), 10);
        k.Box(Vec3(0.115f, 0.03f, 0.3f), Vec3(0, 0.1f, 0.2f), accent);
        g.Cylinder(0.025f, 0.01f, Vec3(0, 0.15f, 0.225f), kWhite, Vec3(90, 0, 0));
        g.Box(Vec3(0.116f, 0.02f, 0.12f), Vec3(0, 0.04f, 0.32f), kWhite);
        sh.barrelEnds.push_back(Vec3(0, 0.06f, 0.72f));
    }
    return sh;
}

} // namespace

// `at` is measured from the chest's origin and both hands from the weapon. `pad` moves only the
// cannon and the quad further out to the right.
WeaponPose WeaponPoseFor(const std::string& kind, Vec3 chest, float pad) {
    // 0.1 in front of the chest's front face: a chest 0.4 deep gives 0.3.
    float front = chest.z * 0.5f + 0.1f;
    WeaponPose p;
    if (kind == "twin") {
        p.at = Vec3(0, chest.y * 0.3f, front - 0.02f);
        // x has to stay 0 and the hands at half the chest's width, because Model puts the two
        // pistols at exactly those distances from the origin.
        p.rightHand = Vec3(chest.x * 0.5f, -0.04f, 0);
        p.leftHand = Vec3(-chest.x * 0.5f, -0.04f, 0);
    } else if (kind == "cannon") {
        p.at = Vec3(chest.x * 0.3f + pad * 0.3f, chest.y * 0.3f, front + 0.02f);
        p.rightHand = Vec3(0, -0.08f, 0);
        p.leftHand = Vec3(-0.16f, 0.02f, 0.3f);
    } else if (kind == "quad") {
        p.at = Vec3(chest.x * 0.28f + pad * 0.2f, chest.y * 0.28f, front + 0.04f);
        p.rightHand = Vec3(0, -0.1f, 0);
        // The left end of the carrying grip on top, which is 0.2 wide and centred at x -0.05.
        p.leftHand = Vec3(-0.15f, 0.24f, 0.12f);
    } else if (kind == "mortar") {
        p.at = Vec3(chest.x * 0.2f, chest.y * 0.22f, front);
        p.rightHand = Vec3(0.05f, -0.02f, 0.02f);
        p.leftHand = Vec3(-0.1f, -0.02f, 0.12f);
    } else if (kind == "shotgun") {
        p.at = Vec3(chest.x * 0.18f, chest.y * 0.3f, front);
        p.rightHand = Vec3(0, -0.04f, -0.08f);
        p.leftHand = Vec3(-0.02f, -0.06f, 0.3f);
    } else if (kind == "railgun") {
        p.at = Vec3(chest.x * 0.2f, chest.y * 0.34f, front);
        p.rightHand = Vec3(0, -0.06f, -0.04f);
        p.leftHand = Vec3(-0.02f, 0.0f, 0.36f);
    } else if (kind == "smg") {
        p.at = Vec3(chest.x * 0.2f, chest.y * 0.32f, front);
        p.rightHand = Vec3(0, -0.06f, -0.02f);
        // Holds the magazine near its lower end.
        p.leftHand = Vec3(0, -0.16f, 0.15f);
    } else if (kind == "flamer") {
        p.at = Vec3(chest.x * 0.25f, chest.y * 0.22f, front);
        p.rightHand = Vec3(0, -0.07f, -0.04f);
        p.leftHand = Vec3(-0.02f, -0.06f, 0.2f);
    } else {
        p.at = Vec3(chest.x * 0.2f, chest.y * 0.32f, front);
        p.rightHand = Vec3(0, -0.08f, 0.18f);
        p.leftHand = Vec3(-0.01f, -0.03f, 0.34f);
    }
    return p;
}

// Fits a weapon's barrel ends to the number of muzzles wanted. A count of zero or less, or no
// barrels, gives no points; equal numbers are passed through in order.
std::vector<Vec3> MuzzlePoints(const std::vector<Vec3>& barrelEnds, int count) {
    std::vector<Vec3> out;
    if (count <= 0 || barrelEnds.empty()) {
        return out;
    }
    if (static_cast<int>(barrelEnds.size()) == count) {
        return barrelEnds;
    }
    Vec3 first = barrelEnds.front();
    Vec3 last = barrelEnds.back();
    // A single muzzle for several barrels goes to their average: for the twin pistols that is
    // midway between them, for the shotgun the middle barrel.
    if (count == 1) {
        Vec3 sum(0);
        for (Vec3 e : barrelEnds) {
            sum += e;
        }
        out.push_back(sum / static_cast<float>(barrelEnds.size()));
        return out;
    }
    // A single barrel fanned into several shots: spread across the bore's width.
    if (barrelEnds.size() == 1) {
        // Three shots from a barrel at x = 0 leave at -0.06, 0 and 0.06.
        first -= Vec3(0.06f, 0, 0);
        last += Vec3(0.06f, 0, 0);
    }
    // Only the first and last ends count from here on. Five shots from the shotgun's three barrels
    // leave at x = -0.075, -0.0375, 0, 0.0375 and 0.075.
    for (int i = 0; i < count; ++i) {
        // The count is at least 2 here, so the divisor is never zero.
        float t = static_cast<float>(i) / static_cast<float>(count - 1);
        out.push_back(first + (last - first) * t);
    }
    return out;
}

// `key` has to differ whenever the kind, the accent or the chest differs. The shape is composed
// anew on every call while the mesh is looked up by key, so a reused key could pair one weapon's
// mesh with another's muzzles.
WeaponParts BuildWeapon(GameObject& weapon, const std::string& key, const WeaponDef& def, Color accent, Vec3 chest) {
    // The shape is cheap to compose; only its mesh is cached, the barrel ends come with it.
    Kit fixedKit;
    Kit glowKit;
    Shape shape = Model(def.kind, fixedKit, glowKit, accent, chest);
    Part(weapon, "Model", meshes::Shared(key + "weapon", [&] { return fixedKit.data(); }), Plain(0.6f));
    if (!glowKit.empty()) {
        // The glow mesh is white, so this material alone decides its colour. It is not part of the
        // mesh, and a flame weapon ignores the definition's own colour.
        Color glowColor = def.flame ? Color::Hex(0xffb347) : ToColor(def.color).Lighter(0.15f);
        Part(weapon, "Glow", meshes::Shared(key + "weaponglow", [&] { return glowKit.data(); }), Glow(glowColor));
    }
    WeaponParts parts;
    std::vector<Vec3> points = MuzzlePoints(shape.barrelEnds, def.muzzles);
    for (size_t i = 0; i < points.size(); ++i) {
        // Children of the weapon at weapon-local points, so the muzzles follow it as it moves and
        // turns.
        GameObject& m = Node(weapon, "Muzzle" + std::to_string(i), points[i]);
        parts.muzzles.push_back(Handle<GameObject>(&m));
    }
    return parts;
}

} // namespace cagebreak::looks
