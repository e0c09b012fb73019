// Heroes: one rig for everybody (see looks.h), proportions from the body type, and per
// hero a helmet, visor, back gear and weapon so that ten of them read apart from the
// arena camera. Meshes are cached per hero (not per team), and the body is one MeshGroup,
// so the four copies of a hero in a match are one instanced draw whatever their teams.

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/render/mesh_group.h"
#include "scenes/hero_table.h"
#include "scenes/looks.h"
#include "scenes/looks/kit.h"
#include "scenes/looks/skin_sync.h"
#include "scenes/looks/weapon_looks.h"

#include <cstdio>

namespace cagebreak {

using namespace looks;

namespace {

// Proportions of a body type (units; pivots relative to the hips).
struct Plan {
    // Also serves as the leg length in BuildHeroModel, so raising the hips lengthens the legs by
    // the same amount and the soles stay on the ground.
    float hipY;      // height of the hip pivot above the feet
    float legR;      // thickness of the legs
    float hipX;      // half the distance between the legs
    Vec3 pelvis;     // size
    Vec3 chest;      // width, height, depth
    // Scales only the width. The depth at the bottom is a fixed 0.9 of the top for all body types.
    float taper;     // width of the chest's bottom relative to its top
    float headR;     // radius of the head
    float pad;       // size of the shoulder pads
    float armR;      // thickness of the arms
    float upperArm;  // length of the upper arm
    float torsoBase; // torso pivot above the hips
};

// The initialisers are positional and must follow the field order of Plan. All fields are floats
// or vectors, so a swapped pair would still compile and just bend the figure. Any string other
// than the three tested here gets the sturdy plan.
Plan PlanFor(const std::string& body) {
    if (body == "slim") {
        return {0.88f, 0.085f, 0.11f, {0.34f, 0.2f, 0.24f}, {0.44f, 0.52f, 0.28f}, 0.72f, 0.18f, 0.13f,
                0.07f, 0.3f,   0.08f};
    }
    if (body == "heavy") {
        return {0.68f, 0.155f, 0.19f, {0.58f, 0.26f, 0.42f}, {0.78f, 0.6f, 0.5f}, 0.86f, 0.2f, 0.23f,
                0.11f, 0.3f,   0.08f};
    }
    if (body == "small") {
        return {0.5f,  0.1f, 0.12f, {0.36f, 0.18f, 0.28f}, {0.44f, 0.38f, 0.34f}, 0.9f, 0.27f, 0.14f,
                0.08f, 0.2f, 0.07f};
    }
    // sturdy
    return {0.8f, 0.12f, 0.14f, {0.44f, 0.22f, 0.32f}, {0.6f, 0.52f, 0.38f}, 0.8f, 0.2f, 0.18f, 0.09f, 0.28f, 0.08f};
}

// The per-hero trimmings.
enum class Helmet { Dome, Sleek, Block, Bulb, Mask, Hood, Wide, Bug, Tusked, Crest };
// A new value here needs a case in both BackGear and BackGlow, and a new helmet needs one in
// HelmetPaint, HelmetGear and Visor. Those switches have no default, so a forgotten case adds no
// geometry and reports nothing.
enum class Back { Pack, Thrusters, Generator, Canister, TwinTanks, Cell, Drum, Wings, Rack, Sphere };

// The accent colour is not part of the style; it comes from the HeroDef. Only the glow is chosen
// here, and it reaches the model through a material rather than through the vertices.
struct Style {
    Helmet helmet;
    Back back;
    Color glow; // visor and energy parts
};

// The double modulo folds any id, negative ones included, into 0 to 9: 13 gives 3, and -3 gives -3
// + 10 = 7. The default case is therefore style 9, not an error path.
Style StyleFor(int id) {
    switch (((id % 10) + 10) % 10) {
    case 0:
        return {Helmet::Dome, Back::Pack, Color::Hex(0x6ff3ff)};
    case 1:
        return {Helmet::Sleek, Back::Thrusters, Color::Hex(0xffa6e4)};
    case 2:
        return {Helmet::Block, Back::Generator, Color::Hex(0xff7a2a)};
    case 3:
        return {Helmet::Bulb, Back::Canister, Color::Hex(0x7df9ff)};
    case 4:
        return {Helmet::Mask, Back::TwinTanks, Color::Hex(0xffb13b)};
    case 5:
        return {Helmet::Hood, Back::Cell, Color::Hex(0xc8ff4a)};
    case 6:
        return {Helmet::Wide, Back::Drum, Color::Hex(0x8f9bff)};
    case 7:
        return {Helmet::Bug, Back::Wings, Color::Hex(0xfff07a)};
    case 8:
        return {Helmet::Tusked, Back::Rack, Color::Hex(0x7dff8a)};
    default:
        return {Helmet::Crest, Back::Sphere, Color::Hex(0xffd23f)};
    }
}

// Prefix of the cache keys for a hero's meshes, to which BuildHeroModel adds a suffix per piece.
// Whatever shapes or colours the vertices has to be in it, or two different heroes would share one
// mesh. The team colour is left out on purpose: it sits in the material, which lets both teams use
// the same meshes. The glow needs no entry either, as it follows from the id.
std::string KeyOf(const HeroDef& def) {
    char buf[160];
    // The text has to fit in 159 characters, since snprintf cuts off what lies beyond. Accents are
    // written to three decimals, so colours that round to the same digits count as equal.
    std::snprintf(buf, sizeof buf, "hero/%d/%s/%s/%s/%d/%.3f,%.3f,%.3f/", def.id, def.name.c_str(), def.body.c_str(),
                  def.weapon.kind.c_str(), def.weapon.muzzles, static_cast<double>(def.accent.x),
                  static_cast<double>(def.accent.y), static_cast<double>(def.accent.z));
    return buf;
}

// For pieces that should take their colour from the material they are drawn with: the team paint
// on the body, the style's glow on visors and lamps.
const Color kWhite = colors::White;

// --- Helmets (painted) and their fixed trimmings -------------------------------------------

// Head pieces relative to the neck pivot; `c` is the head's centre.
void HelmetPaint(Kit& k, Helmet h, float r, Vec3 c) {
    // The front of the head is +Z. Sizes multiplied by r grow with the head, while bare numbers
    // such as 0.035 keep the same thickness on all body types.
    switch (h) {
    case Helmet::Dome:
        k.Sphere(r * 1.1f, c + Vec3(0, 0.02f, -0.01f), kWhite, Vec3(1, 0.95f, 1.05f));
        k.Torus(r * 1.02f, 0.035f, c + Vec3(0, -0.02f, 0), palette::Shade, Vec3(0, 0, 0));
        k.Round(Vec3(0.06f, 0.1f, r * 1.5f), 0.03f, c + Vec3(0, r * 1.02f, -0.02f), palette::Shade);
        break;
    case Helmet::Sleek:
        k.Sphere(r * 1.05f, c + Vec3(0, 0.01f, -0.03f), kWhite, Vec3(0.92f, 1.0f, 1.22f));
        break;
    case Helmet::Block:
        k.Round(Vec3(r * 2.3f, r * 2.05f, r * 2.2f), 0.09f, c + Vec3(0, 0.01f, 0), kWhite);
        k.Round(Vec3(r * 2.45f, r * 0.7f, r * 1.1f), 0.06f, c + Vec3(0, -r * 0.55f, r * 0.6f), palette::Shade);
        k.Round(Vec3(0.09f, 0.1f, r * 2.0f), 0.04f, c + Vec3(0, r * 1.05f, 0), palette::Shade);
        break;
    case Helmet::Bulb:
        k.Sphere(r * 1.04f, c, kWhite, Vec3(1.05f, 0.98f, 1.0f));
        break;
    case Helmet::Mask:
        k.Sphere(r * 1.08f, c + Vec3(0, 0.03f, -0.02f), kWhite, Vec3(1, 0.92f, 1.02f));
        k.Torus(r * 1.0f, 0.04f, c + Vec3(0, 0.03f, 0), palette::Shade);
        break;
    case Helmet::Hood: {
        k.Sphere(r * 1.12f, c + Vec3(0, 0.0f, -0.03f), kWhite, Vec3(1.05f, 1.0f, 1.1f));
        // The turn of -115 degrees about X lays the cone's axis backwards and slightly below
        // level, which gives the hood its hanging point.
        k.Cone(r * 0.95f, r * 1.3f, c + Vec3(0, r * 0.25f, -r * 1.05f), palette::Shade, Vec3(-115, 0, 0));
        k.Torus(r * 1.05f, 0.05f, c + Vec3(0, -r * 0.1f, r * 0.12f), palette::Shade, Vec3(75, 0, 0));
        break;
    }
    case Helmet::Wide:
        // Stretched sideways to 1.12 * 1.25 = 1.4 r, so the side plates at 1.32 r are half sunk
        // into the shell instead of floating beside it.
        k.Sphere(r * 1.12f, c + Vec3(0, 0.02f, 0), kWhite, Vec3(1.25f, 0.9f, 1.05f));
        k.Round(Vec3(0.1f, r * 1.3f, r * 1.5f), 0.04f, c + Vec3(-r * 1.32f, -0.02f, 0), palette::Shade);
        k.Round(Vec3(0.1f, r * 1.3f, r * 1.5f), 0.04f, c + Vec3(r * 1.32f, -0.02f, 0), palette::Shade);
        break;
    case Helmet::Bug:
        k.Sphere(r * 1.02f, c, kWhite, Vec3(1.08f, 0.95f, 1.0f));
        break;
    case Helmet::Tusked:
        k.Round(Vec3(r * 2.2f, r * 1.8f, r * 2.1f), 0.16f, c + Vec3(0, 0.04f, -0.01f), kWhite);
        k.Round(Vec3(r * 2.0f, r * 0.75f, r * 0.9f), 0.08f, c + Vec3(0, -r * 0.6f, r * 0.62f), palette::Shade);
        break;
    case Helmet::Crest:
        k.Sphere(r * 1.05f, c + Vec3(0, 0.01f, -0.01f), kWhite, Vec3(0.95f, 1.0f, 1.1f));
        break;
    }
}

// Goes into the Face mesh, which uses the plain material, so the colours given here are final and
// do not change with the team. Anything that should take the team colour belongs in HelmetPaint,
// and anything that shines belongs in Visor.
void HelmetGear(Kit& k, Helmet h, float r, Vec3 c, Color accent) {
    Color d = palette::Dark;
    switch (h) {
    case Helmet::Dome:
        // A cylinder stands along Y, so the 90 degrees about Z lay it across the head as an ear
        // cap.
        k.Cylinder(r * 0.32f, 0.1f, c + Vec3(-r * 1.05f, -0.02f, 0), d, Vec3(0, 0, 90));
        k.Cylinder(r * 0.32f, 0.1f, c + Vec3(r * 1.05f, -0.02f, 0), d, Vec3(0, 0, 90));
        k.Cylinder(0.015f, r * 1.6f, c + Vec3(-r * 1.08f, r * 0.85f, -0.05f), palette::Steel, Vec3(0, 0, 12), 6);
        // Sits on the antenna's upper end. The rod is 1.6 r long, centred at (-1.08 r, 0.85 r) and
        // tilted by 12 degrees, so it ends near x = -1.08 r - 0.8 r * 0.21 = -1.25 r and y = 0.85
        // r + 0.8 r * 0.98 = 1.63 r. Changing the rod's length or tilt means working this out
        // again.
        k.Sphere(0.035f, c + Vec3(-r * 1.25f, r * 1.6f, -0.05f), accent);
        k.Round(Vec3(r * 1.7f, r * 0.55f, 0.08f), 0.03f, c + Vec3(0, 0.01f, r * 0.95f), d);
        break;
    case Helmet::Sleek:
        // A long swept fin trailing from the crown like a ponytail.
        k.Tapered(Vec3(0.07f, 0.42f, 0.14f), 0.03f, Vec2(0.4f, 0.5f), Vec2(1, 1), c + Vec3(0, r * 0.25f, -r * 1.35f),
                  accent, Vec3(-60, 0, 0));
        k.Round(Vec3(r * 1.7f, r * 0.5f, 0.08f), 0.035f, c + Vec3(0, 0.0f, r * 1.08f), d, Vec3(0, 0, 0));
        break;
    case Helmet::Block:
        k.Round(Vec3(r * 2.0f, r * 0.32f, 0.08f), 0.02f, c + Vec3(0, r * 0.15f, r * 1.1f), d);
        k.Box(Vec3(r * 2.1f, 0.04f, 0.04f), c + Vec3(0, -r * 0.35f, r * 1.18f), accent);
        break;
    case Helmet::Bulb:
        // Goggles on a strap, and a single antenna.
        k.Torus(r * 1.0f, 0.03f, c + Vec3(0, 0.02f, 0), d);
        k.Cylinder(r * 0.36f, 0.1f, c + Vec3(-r * 0.38f, 0.03f, r * 0.9f), d, Vec3(90, 0, 0));
        k.Cylinder(r * 0.36f, 0.1f, c + Vec3(r * 0.38f, 0.03f, r * 0.9f), d, Vec3(90, 0, 0));
        k.Cylinder(0.018f, r * 0.9f, c + Vec3(r * 0.3f, r * 1.3f, -0.02f), palette::Steel, Vec3(0, 0, -10), 6);
        // Tip of the antenna, found the same way as on the dome: half the rod is 0.45 r, and
        // leaning 10 degrees moves its end to about x = 0.38 r, y = 1.74 r.
        k.Sphere(0.06f, c + Vec3(r * 0.38f, r * 1.78f, -0.02f), accent);
        break;
    case Helmet::Mask:
        // Gas mask: snout and two filters.
        k.Round(Vec3(r * 1.1f, r * 0.8f, r * 0.7f), 0.08f, c + Vec3(0, -r * 0.35f, r * 0.78f), d);
        k.Cylinder(r * 0.3f, r * 0.42f, c + Vec3(-r * 0.62f, -r * 0.5f, r * 0.85f), accent, Vec3(0, 30, 90));
        k.Cylinder(r * 0.3f, r * 0.42f, c + Vec3(r * 0.62f, -r * 0.5f, r * 0.85f), accent, Vec3(0, -30, 90));
        k.Round(Vec3(r * 1.6f, r * 0.5f, 0.08f), 0.04f, c + Vec3(0, r * 0.2f, r * 0.95f), d);
        break;
    case Helmet::Hood:
        k.Round(Vec3(r * 1.3f, r * 1.0f, 0.1f), 0.05f, c + Vec3(0, -0.01f, r * 1.0f), d);
        // The scarf's tails behind the neck.
        k.Tapered(Vec3(0.16f, 0.5f, 0.05f), 0.02f, Vec2(0.6f, 1), Vec2(1, 1), c + Vec3(-0.06f, -r * 1.5f, -r * 1.05f),
                  accent, Vec3(0, 18, 8));
        k.Tapered(Vec3(0.14f, 0.4f, 0.05f), 0.02f, Vec2(0.6f, 1), Vec2(1, 1), c + Vec3(0.09f, -r * 1.35f, -r * 1.0f),
                  accent, Vec3(0, 22, -10));
        break;
    case Helmet::Wide:
        k.Round(Vec3(r * 2.1f, r * 0.62f, 0.1f), 0.04f, c + Vec3(0, 0.02f, r * 1.05f), d);
        k.Box(Vec3(r * 2.4f, 0.05f, r * 0.3f), c + Vec3(0, r * 0.9f, 0), accent);
        break;
    case Helmet::Bug:
        // Big eye goggles and two feelers.
        k.Sphere(r * 0.45f, c + Vec3(-r * 0.5f, 0.02f, r * 0.72f), d, Vec3(1, 0.9f, 0.6f));
        k.Sphere(r * 0.45f, c + Vec3(r * 0.5f, 0.02f, r * 0.72f), d, Vec3(1, 0.9f, 0.6f));
        // s mirrors the piece, -1 for one side and +1 for the other. Each feeler is a chain: the
        // second limb starts where the first ends, and the ball closes the free end.
        for (float s : {-1.f, 1.f}) {
            Vec3 a = c + Vec3(s * r * 0.35f, r * 0.85f, 0.02f);
            Vec3 b = a + Vec3(s * 0.1f, 0.22f, 0.06f);
            Vec3 e = b + Vec3(s * 0.12f, 0.06f, 0.14f);
            k.Limb(a, b, 0.02f, d).Limb(b, e, 0.018f, d).Sphere(0.045f, e, accent);
        }
        break;
    case Helmet::Tusked:
        k.Round(Vec3(r * 1.6f, r * 0.28f, 0.08f), 0.02f, c + Vec3(0, r * 0.2f, r * 1.05f), d);
        for (float s : {-1.f, 1.f}) {
            Vec3 a = c + Vec3(s * r * 0.75f, -r * 0.65f, r * 0.85f);
            k.Limb(a, a + Vec3(s * 0.06f, 0.05f, 0.1f), 0.05f, palette::Steel);
            // The turn about Z is multiplied by -s so that both tusks lean outwards; with the same
            // sign on both sides they would lean the same way.
            k.Cone(0.055f, 0.24f, a + Vec3(s * 0.08f, 0.16f, 0.16f), Color::Hex(0xf3ead2), Vec3(25, 0, -s * 12));
        }
        k.Round(Vec3(0.07f, r * 0.5f, r * 1.6f), 0.03f, c + Vec3(0, r * 0.92f, -0.02f), accent);
        break;
    case Helmet::Crest:
        // Flame fins in a row over the crown.
        for (int i = 0; i < 4; ++i) {
            // From front to back the fins get lower, thinner and more swept. The first stands at z
            // = 0.5 r with height 0.24 and a tilt of -25 degrees, the last at z = -0.76 r with
            // height 0.15 and a tilt of -49.
            float t = static_cast<float>(i);
            Vec3 p = c + Vec3(0, r * (0.95f - 0.08f * t), r * (0.5f - 0.42f * t));
            k.Cone(0.06f - 0.006f * t, 0.24f - 0.03f * t, p + Vec3(0, 0.1f, 0), accent, Vec3(-25 - 8 * t, 0, 0));
        }
        k.Round(Vec3(r * 1.8f, r * 0.48f, 0.08f), 0.035f, c + Vec3(0, 0.0f, r * 0.98f), d);
        break;
    }
}

// A separate mesh because a part is drawn with one material, and this one needs the glow.
// Positions are written against the dark surrounds in HelmetGear, using the same r and c, so a
// change to one of the two usually calls for a change to the other.
void Visor(Kit& k, Helmet h, float r, Vec3 c) {
    Color w = kWhite;
    switch (h) {
    case Helmet::Dome:
        k.Round(Vec3(r * 1.5f, r * 0.3f, 0.06f), 0.025f, c + Vec3(0, 0.01f, r * 1.0f), w);
        break;
    case Helmet::Sleek:
        k.Round(Vec3(r * 0.75f, r * 0.22f, 0.05f), 0.02f, c + Vec3(-r * 0.36f, 0.01f, r * 1.12f), w, Vec3(0, 0, -14));
        k.Round(Vec3(r * 0.75f, r * 0.22f, 0.05f), 0.02f, c + Vec3(r * 0.36f, 0.01f, r * 1.12f), w, Vec3(0, 0, 14));
        break;
    case Helmet::Block:
        k.Box(Vec3(r * 1.8f, r * 0.14f, 0.05f), c + Vec3(0, r * 0.15f, r * 1.15f), w);
        break;
    case Helmet::Bulb:
        k.Cylinder(r * 0.27f, 0.04f, c + Vec3(-r * 0.38f, 0.03f, r * 0.97f), w, Vec3(90, 0, 0));
        k.Cylinder(r * 0.27f, 0.04f, c + Vec3(r * 0.38f, 0.03f, r * 0.97f), w, Vec3(90, 0, 0));
        break;
    case Helmet::Mask:
        k.Sphere(r * 0.2f, c + Vec3(-r * 0.38f, r * 0.2f, r * 0.98f), w, Vec3(1, 1, 0.5f));
        k.Sphere(r * 0.2f, c + Vec3(r * 0.38f, r * 0.2f, r * 0.98f), w, Vec3(1, 1, 0.5f));
        break;
    case Helmet::Hood:
        k.Sphere(r * 0.26f, c + Vec3(0, 0.01f, r * 1.05f), w, Vec3(1, 1, 0.45f));
        break;
    case Helmet::Wide:
        for (int i = -1; i <= 1; ++i) {
            // The spacing of 0.55 r is wider than a lamp's 0.34 r, which leaves a gap of 0.21 r
            // between neighbours so they read as three separate eyes.
            k.Sphere(r * 0.17f, c + Vec3(static_cast<float>(i) * r * 0.55f, 0.02f, r * 1.1f), w, Vec3(1, 1, 0.5f));
        }
        break;
    case Helmet::Bug:
        k.Sphere(r * 0.34f, c + Vec3(-r * 0.5f, 0.03f, r * 0.84f), w, Vec3(1, 0.85f, 0.5f));
        k.Sphere(r * 0.34f, c + Vec3(r * 0.5f, 0.03f, r * 0.84f), w, Vec3(1, 0.85f, 0.5f));
        break;
    case Helmet::Tusked:
        k.Box(Vec3(r * 0.36f, r * 0.12f, 0.05f), c + Vec3(-r * 0.38f, r * 0.2f, r * 1.09f), w, Vec3(0, 0, -10));
        k.Box(Vec3(r * 0.36f, r * 0.12f, 0.05f), c + Vec3(r * 0.38f, r * 0.2f, r * 1.09f), w, Vec3(0, 0, 10));
        break;
    case Helmet::Crest:
        k.Tapered(Vec3(r * 1.55f, r * 0.26f, 0.05f), 0.02f, Vec2(0.7f, 1), Vec2(1, 1), c + Vec3(0, 0.0f, r * 1.02f), w);
        break;
    }
}

// --- Back gear (fixed colours) and its glowing bits ---------------------------------------

// Relative to the torso pivot; `z` is the chest's back surface, `top` its top.
void BackGear(Kit& k, Back b, float z, float top, float w, Color accent) {
    // z is negative, as the back faces -Z, so subtracting from it moves a piece away from the
    // body. A box of depth t centred at z - t / 2 just touches the chest: the pack is 0.2 deep and
    // sits at z - 0.1.
    Color d = palette::Dark;
    Color m = palette::Metal;
    switch (b) {
    case Back::Pack:
        k.Round(Vec3(w * 0.72f, top * 0.62f, 0.2f), 0.05f, Vec3(0, top * 0.55f, z - 0.1f), accent);
        k.Round(Vec3(w * 0.3f, top * 0.28f, 0.12f), 0.04f, Vec3(-w * 0.22f, top * 0.3f, z - 0.22f), d);
        k.Round(Vec3(w * 0.3f, top * 0.28f, 0.12f), 0.04f, Vec3(w * 0.22f, top * 0.3f, z - 0.22f), d);
        // The rod is 0.55 long around top + 0.2, so it ends at top + 0.475. BackGlow hangs its
        // lamp at top + 0.48 to match.
        k.Cylinder(0.012f, 0.55f, Vec3(w * 0.25f, top + 0.2f, z - 0.12f), palette::Steel, Vec3(0), 5);
        break;
    case Back::Thrusters:
        for (float s : {-1.f, 1.f}) {
            k.Capsule(0.075f, 0.4f, Vec3(s * w * 0.22f, top * 0.55f, z - 0.08f), accent);
            k.Cone(0.07f, 0.1f, Vec3(s * w * 0.22f, top * 0.55f - 0.24f, z - 0.08f), d, Vec3(0, 0, 180));
        }
        k.Round(Vec3(w * 0.56f, 0.1f, 0.08f), 0.03f, Vec3(0, top * 0.7f, z - 0.04f), d);
        break;
    case Back::Generator:
        k.Round(Vec3(w * 0.8f, top * 0.75f, 0.3f), 0.06f, Vec3(0, top * 0.5f, z - 0.15f), m);
        // The housing's rear face is at z - 0.3. The bars are centred 0.01 behind it, so half of
        // each sinks in and they stand out to z - 0.34.
        k.Round(Vec3(w * 0.66f, top * 0.12f, 0.06f), 0.02f, Vec3(0, top * 0.35f, z - 0.31f), accent);
        k.Round(Vec3(w * 0.66f, top * 0.12f, 0.06f), 0.02f, Vec3(0, top * 0.6f, z - 0.31f), accent);
        for (float s : {-1.f, 1.f}) {
            k.Cylinder(0.05f, 0.32f, Vec3(s * w * 0.3f, top + 0.08f, z - 0.18f), d);
        }
        break;
    case Back::Canister:
        k.Capsule(0.14f, 0.44f, Vec3(0, top * 0.6f, z - 0.13f), accent);
        k.Torus(0.14f, 0.025f, Vec3(0, top * 0.6f, z - 0.13f), d);
        // Ends 0.38 + 0.2 = 0.58 above the canister's centre, just inside the lamp that BackGlow
        // puts at 0.6.
        k.Cylinder(0.012f, 0.4f, Vec3(0.08f, top * 0.6f + 0.38f, z - 0.13f), palette::Steel, Vec3(0), 5);
        break;
    case Back::TwinTanks:
        for (float s : {-1.f, 1.f}) {
            Vec3 p(s * w * 0.2f, top * 0.52f, z - 0.12f);
            k.Capsule(0.11f, top * 0.9f, p, accent);
            // The bands are 0.003 wider than the tank's 0.11. With equal radii the two surfaces
            // would coincide and flicker.
            k.Cylinder(0.113f, 0.06f, p + Vec3(0, 0.08f, 0), palette::Hazard);
            k.Cylinder(0.113f, 0.06f, p + Vec3(0, -0.06f, 0), palette::Black);
            k.Cylinder(0.04f, 0.08f, p + Vec3(0, top * 0.48f, 0), m);
        }
        // The hose over the right hip to the nozzle.
        k.Limb(Vec3(w * 0.2f, 0.02f, z - 0.1f), Vec3(w * 0.55f, 0.02f, 0.05f), 0.035f, d);
        break;
    case Back::Cell:
        k.Round(Vec3(w * 0.34f, top * 0.8f, 0.14f), 0.04f, Vec3(0, top * 0.5f, z - 0.07f), d);
        for (float s : {-1.f, 1.f}) {
            k.Tapered(Vec3(0.05f, top * 0.85f, 0.22f), 0.02f, Vec2(1, 0.5f), Vec2(1, 1.0f),
                      Vec3(s * w * 0.28f, top * 0.7f, z - 0.12f), accent, Vec3(0, 0, -s * 18));
        }
        break;
    case Back::Drum:
        // Turned by 90 degrees to lie across the back. Its radius equals its distance from z, so
        // it touches the chest without cutting into it.
        k.Cylinder(0.2f, w * 0.75f, Vec3(0, top * 0.55f, z - 0.2f), m, Vec3(0, 0, 90), 20);
        k.Cylinder(0.205f, 0.06f, Vec3(-w * 0.25f, top * 0.55f, z - 0.2f), accent, Vec3(0, 0, 90), 20);
        k.Cylinder(0.205f, 0.06f, Vec3(w * 0.25f, top * 0.55f, z - 0.2f), accent, Vec3(0, 0, 90), 20);
        // The ammunition belt down to the gun.
        k.Limb(Vec3(w * 0.38f, top * 0.4f, z - 0.2f), Vec3(w * 0.5f, top * 0.05f, 0.1f), 0.04f, palette::Hazard);
        break;
    case Back::Wings:
        for (float s : {-1.f, 1.f}) {
            k.Tapered(Vec3(0.46f, 0.04f, 0.34f), 0.02f, Vec2(1, 1), Vec2(1, 1), Vec3(s * 0.26f, top * 0.72f, z - 0.1f),
                      accent, Vec3(s * 20, 0, s * 35));
            k.Tapered(Vec3(0.3f, 0.035f, 0.26f), 0.02f, Vec2(1, 1), Vec2(1, 1), Vec3(s * 0.2f, top * 0.32f, z - 0.08f),
                      accent.Lighter(-0.2f), Vec3(-s * 25, 0, -s * 30));
        }
        k.Round(Vec3(0.14f, top * 0.6f, 0.1f), 0.04f, Vec3(0, top * 0.55f, z - 0.05f), d);
        break;
    case Back::Rack:
        k.Round(Vec3(w * 0.75f, top * 0.55f, 0.22f), 0.05f, Vec3(0, top * 0.45f, z - 0.11f), accent);
        k.Round(Vec3(w * 0.85f, 0.08f, 0.28f), 0.03f, Vec3(0, top * 0.76f, z - 0.12f), d);
        break;
    case Back::Sphere:
        // The centre is 0.17 behind the chest and the radius 0.2, so the ball is sunk 0.03 into
        // the back and looks mounted.
        k.Sphere(0.2f, Vec3(0, top * 0.6f, z - 0.17f), accent);
        k.Torus(0.2f, 0.03f, Vec3(0, top * 0.6f, z - 0.17f), d, Vec3(0, 0, 90));
        k.Limb(Vec3(0.12f, top * 0.4f, z - 0.2f), Vec3(w * 0.52f, 0.05f, 0.05f), 0.03f, d);
        break;
    }
}

// Lamps for the gear built by BackGear, in a mesh of their own because they use the glow material.
// The positions repeat that function's numbers instead of being derived from them, so moving a
// piece there leaves its lamp behind unless it is moved here too.
void BackGlow(Kit& k, Back b, float z, float top, float w) {
    Color c = kWhite;
    switch (b) {
    case Back::Pack:
        k.Sphere(0.03f, Vec3(w * 0.25f, top + 0.48f, z - 0.12f), c);
        break;
    case Back::Thrusters:
        for (float s : {-1.f, 1.f}) {
            k.Cylinder(0.05f, 0.02f, Vec3(s * w * 0.22f, top * 0.55f - 0.3f, z - 0.08f), c);
        }
        break;
    case Back::Generator:
        k.Round(Vec3(w * 0.5f, 0.06f, 0.04f), 0.015f, Vec3(0, top * 0.82f, z - 0.31f), c);
        break;
    case Back::Canister:
        k.Sphere(0.04f, Vec3(0.08f, top * 0.6f + 0.6f, z - 0.13f), c);
        break;
    case Back::TwinTanks:
        k.Sphere(0.035f, Vec3(0, top * 0.8f, z - 0.12f), c);
        break;
    case Back::Cell:
        // The cell's rear face is at z - 0.14, and this strip reaches z - 0.17, so it stands out
        // by 0.03.
        k.Round(Vec3(w * 0.16f, top * 0.6f, 0.05f), 0.02f, Vec3(0, top * 0.5f, z - 0.145f), c);
        break;
    case Back::Drum:
        // Runs through the inside of the drum and is a little longer, 0.77 w against 0.75 w. Only
        // its two ends show, as glowing hubs 0.01 w proud of the drum on each side.
        k.Cylinder(0.1f, w * 0.77f, Vec3(0, top * 0.55f, z - 0.2f), c, Vec3(0, 0, 90));
        break;
    case Back::Wings:
        for (float s : {-1.f, 1.f}) {
            k.Sphere(0.05f, Vec3(s * 0.38f, top * 0.92f, z - 0.12f), c);
        }
        break;
    case Back::Rack:
        k.Box(Vec3(w * 0.5f, 0.04f, 0.02f), Vec3(0, top * 0.3f, z - 0.225f), c);
        break;
    case Back::Sphere:
        // Flattened to 0.08 * 0.4 = 0.032 deep, it reaches z - 0.382 while the ball ends at z -
        // 0.37, so just a shallow lens shows.
        k.Sphere(0.08f, Vec3(0, top * 0.6f, z - 0.35f), c, Vec3(1, 1, 0.4f));
        break;
    }
}

} // namespace

// Builds the object tree under root and returns handles to the nodes that are moved or looked up
// later. Body carries the painted pieces as direct children, and each of these carries its
// fixed-colour and glowing pieces one level deeper, so they follow its movement. Meshes are built
// in the local frame of their node, with the joint at the origin, so turning a node bends the
// figure at that joint.
HeroModel BuildHeroModel(GameObject& root, const HeroDef& def, Color teamColor) {
    const Plan p = PlanFor(def.body);
    const Style st = StyleFor(def.id);
    const Color accent = ToColor(def.accent);
    const std::string key = KeyOf(def);
    // Of the three materials only this one depends on the team. Colour that should differ between
    // teams must come through here and not through a mesh, since the meshes are shared by both.
    const Material paint = Paint(teamColor);
    const Material plain = Plain();
    const Material glow = Glow(st.glow);
    HeroModel model;

    // Hips: the skin. Its direct children are the painted pieces, nothing else draws there.
    GameObject& body = Node(root, "Body", Vec3(0, p.hipY, 0));
    model.skin = Handle<GameObject>(&body);
    // The hips are the Body node itself, so moving this part carries the whole figure along.
    model.parts["hips"] = model.skin;

    Part(body, "Pelvis",
         SharedKit(key + "pelvis",
                   [&](Kit& k) {
                       k.Round(p.pelvis, 0.07f, Vec3(0, 0, 0), palette::Deep);
                       // The belt is 4 percent wider and 6 percent deeper than the pelvis, so it
                       // stands out on all sides instead of vanishing inside it.
                       k.Round(Vec3(p.pelvis.x * 1.04f, 0.07f, p.pelvis.z * 1.06f), 0.03f,
                               Vec3(0, p.pelvis.y * 0.36f, 0), palette::Deep.Scaled(0.6f));
                   }),
         paint);

    // Torso: the chest painted, the gear (chest plate, collar, back gear) fixed.
    const float chestTop = p.chest.y;
    // Half the depth, since the chest is centred on the pivot in z. A heavy chest 0.5 deep has its
    // back at -0.25.
    const float backZ = -p.chest.z * 0.5f;
    GameObject& torso = Part(body, "Torso",
                             SharedKit(key + "torso",
                                       [&](Kit& k) {
                                           // Raised by half its height so that its bottom rests on
                                           // the pivot and the torso leans from the waist. A
                                           // sturdy chest narrows from 0.6 at the top to 0.6 * 0.8
                                           // = 0.48 at the waist.
                                           k.Tapered(p.chest, 0.1f, Vec2(p.taper, 0.9f), Vec2(1, 1),
                                                     Vec3(0, p.chest.y * 0.5f, 0), kWhite);
                                           k.Round(Vec3(p.chest.x * 0.7f, p.chest.y * 0.3f, p.chest.z * 0.95f), 0.06f,
                                                   Vec3(0, p.chest.y * 0.12f, 0), palette::Shade);
                                       }),
                             paint, Vec3(0, p.torsoBase, 0));
    model.parts["torso"] = Handle<GameObject>(&torso);
    // A child of the torso, so the back gear leans with it. Drawn with the plain material to keep
    // the accent the same on both teams.
    Part(torso, "Gear",
         SharedKit(key + "gear",
                   [&](Kit& k) {
                       float fz = p.chest.z * 0.5f;
                       // Chest plate and a collar.
                       k.Tapered(Vec3(p.chest.x * 0.62f, p.chest.y * 0.42f, 0.08f), 0.035f, Vec2(0.7f, 1), Vec2(1, 1),
                                 Vec3(0, p.chest.y * 0.66f, fz + 0.0f), accent);
                       k.Round(Vec3(p.chest.x * 0.2f, 0.05f, 0.05f), 0.02f, Vec3(0, p.chest.y * 0.62f, fz + 0.045f),
                               palette::Dark);
                       // The collar's size follows the head, not the chest, so the neck looks
                       // filled on a small body with a large head.
                       k.Torus(p.headR * 0.62f, 0.045f, Vec3(0, chestTop + 0.01f, 0), palette::Dark);
                       BackGear(k, st.back, backZ, chestTop, p.chest.x, accent);
                   }),
         plain);
    Part(torso, "GearGlow",
         SharedKit(key + "gearglow",
                   [&](Kit& k) {
                       BackGlow(k, st.back, backZ, chestTop, p.chest.x);
                       k.Cylinder(0.045f, 0.03f, Vec3(0, p.chest.y * 0.66f, p.chest.z * 0.5f + 0.045f), kWhite,
                                  Vec3(0, 0, 0));
                   }),
         glow);

    // Head.
    const float r = p.headR;
    // The centre is slightly less than one radius above the neck, which lets the head sink a
    // little into the collar and leaves no gap.
    const Vec3 hc(0, r * 0.95f, 0);
    // Hangs from Body and not from the torso, as do the arms. Leaning the torso alone therefore
    // does not move them, whereas the weapon, a child of the torso, goes along.
    GameObject& head = Part(body, "Head", SharedKit(key + "helmet", [&](Kit& k) { HelmetPaint(k, st.helmet, r, hc); }),
                            paint, Vec3(0, p.torsoBase + chestTop + 0.01f, 0));
    model.parts["head"] = Handle<GameObject>(&head);
    Part(head, "Face",
         SharedKit(key + "face",
                   [&](Kit& k) {
                       // A dark ball a little smaller than the helmet, so that openings in the
                       // shell look dark instead of empty.
                       k.Sphere(r * 0.93f, hc + Vec3(0, -0.03f, 0.02f), palette::Dark, Vec3(0.95f, 0.95f, 1));
                       HelmetGear(k, st.helmet, r, hc, accent);
                   }),
         plain);
    Part(head, "Visor", SharedKit(key + "visor", [&](Kit& k) { Visor(k, st.helmet, r, hc); }), glow);
    // Top of the shell without antennas or fins: 0.95 r + 1.1 r = 2.05 r above the neck, or 0.41
    // for a sturdy head of radius 0.2.
    float crown = hc.y + r * (st.helmet == Helmet::Block ? 1.05f : 1.1f);
    GameObject& top = Node(head, "HeadTop", Vec3(0, crown, 0));
    // Note the difference: model.head is this empty marker on the crown, while the head that turns
    // is parts["head"].
    model.head = Handle<GameObject>(&top);

    // Weapon on the chest, so the muzzles stay level whatever the arms do.
    WeaponPose wp = WeaponPoseFor(def.weapon.kind, p.chest, p.pad);
    GameObject& weapon = Node(torso, "Weapon", wp.at);
    model.weapon = Handle<GameObject>(&weapon);
    WeaponParts parts = BuildWeapon(weapon, key, def.weapon, accent, p.chest);
    model.muzzles.assign(parts.muzzles.begin(), parts.muzzles.end());

    // Arms: a painted shoulder pad and upper arm, a fixed forearm reaching for the grips.
    const float shoulderY = p.torsoBase + chestTop - 0.07f;
    // Side 0 is the left one at negative x. The mesh keys include the side, because the two arms
    // reach for different grips and are not mirror images.
    for (int side = 0; side < 2; ++side) {
        float s = side == 0 ? -1.f : 1.f;
        const char* name = side == 0 ? "ArmL" : "ArmR";
        Vec3 shoulder(s * (p.chest.x * 0.5f + p.armR * 0.4f), shoulderY, 0);
        // The hand's target in the arm's own frame.
        Vec3 grip = (side == 0 ? wp.leftHand : wp.rightHand) + wp.at + Vec3(0, p.torsoBase, 0) - shoulder;
        Vec3 elbow(s * 0.04f, -p.upperArm, -0.03f);
        std::string sideKey = key + name;
        GameObject& arm =
            Part(body, name,
                 SharedKit(sideKey,
                           [&](Kit& k) {
                               float pad = p.pad;
                               if (def.body == "heavy" || def.body == "sturdy") {
                                   // The tilt changes sign with the side, so both pads slope down
                                   // towards the outside.
                                   k.Round(Vec3(pad * 1.5f, pad * 1.0f, pad * 1.6f), pad * 0.35f,
                                           Vec3(s * pad * 0.2f, pad * 0.2f, 0), kWhite, Vec3(0, 0, s * -12));
                               } else {
                                   k.Sphere(pad * 0.75f, Vec3(s * pad * 0.1f, pad * 0.1f, 0), kWhite,
                                            Vec3(1.0f, 0.9f, 1.0f));
                               }
                               k.Limb(Vec3(0), elbow, p.armR, palette::Shade);
                           }),
                 paint, shoulder);
        model.parts[side == 0 ? "armL" : "armR"] = Handle<GameObject>(&arm);
        Part(arm, "Forearm",
             SharedKit(sideKey + "fore",
                       [&](Kit& k) {
                           // Grip and elbow must not coincide, or there is no direction to
                           // normalise. The forearm stops 0.06 short of the grip, where the cuff
                           // sits, and the glove is centred on the grip itself.
                           Vec3 dir = Normalize(grip - elbow);
                           Vec3 wrist = grip - dir * 0.06f;
                           k.Limb(elbow, wrist, p.armR * 1.05f, accent);
                           k.Sphere(p.armR * 1.0f, elbow, palette::Dark);
                           k.Sphere(p.armR * 1.3f, grip, palette::Dark);
                           k.Cylinder(p.armR * 1.25f, 0.05f, wrist, palette::Dark, Vec3(0, 0, 90));
                       }),
             plain);
    }

    // Legs: painted trousers, fixed boots and knee pads.
    const float legLen = p.hipY;
    for (int side = 0; side < 2; ++side) {
        float s = side == 0 ? -1.f : 1.f;
        const char* name = side == 0 ? "LegL" : "LegR";
        std::string sideKey = key + name;
        GameObject& leg = Part(body, name,
                               SharedKit(sideKey,
                                         [&](Kit& k) {
                                             Vec3 knee(s * 0.01f, -legLen * 0.5f, 0.03f);
                                             // The shin's rounded end reaches 0.88 legR below this
                                             // point, that is to 0.1 + 0.12 legR above the sole.
                                             // The boot rises to 0.15, so the end stays hidden
                                             // inside it on all four body types.
                                             Vec3 ankle(s * 0.015f, -legLen + 0.1f + p.legR, 0);
                                             k.Limb(Vec3(0, -0.02f, 0), knee, p.legR, palette::Deep);
                                             k.Limb(knee, ankle, p.legR * 0.88f, palette::Deep);
                                         }),
                               paint, Vec3(s * p.hipX, -0.06f, 0));
        model.parts[side == 0 ? "legL" : "legR"] = Handle<GameObject>(&leg);
        Part(leg, "Boot",
             SharedKit(sideKey + "boot",
                       [&](Kit& k) {
                           // The leg's pivot is 0.06 below the hips, and the 0.06 here makes up
                           // for it. For a sturdy hero the sole is at -0.8 + 0.06 = -0.74 from the
                           // pivot, so -0.8 from the hips, which stand at 0.8: exactly on the
                           // ground. Change both numbers together.
                           float foot = -legLen + 0.06f;
                           float bw = p.legR * 2.1f;
                           k.Round(Vec3(bw, 0.15f, p.legR * 3.2f), 0.06f,
                                   Vec3(s * 0.015f, foot + 0.075f, p.legR * 0.5f), palette::Dark);
                           k.Round(Vec3(bw * 1.04f, 0.05f, p.legR * 3.3f), 0.02f,
                                   Vec3(s * 0.015f, foot + 0.025f, p.legR * 0.5f), accent);
                           // Uses the same height and forward offset as the knee in the leg mesh,
                           // so the pad stays on the joint when either body type or leg length
                           // changes.
                           k.Round(Vec3(p.legR * 1.5f, p.legR * 1.4f, 0.08f), 0.035f,
                                   Vec3(s * 0.01f, -legLen * 0.5f, 0.03f + p.legR * 0.85f), accent);
                       }),
             plain);
    }
    // Both Collect calls come last, when body, gear and weapon are all in place. A part added
    // further down would come too late to be gathered.
    model.skin.get()->AddComponent<SkinGearSync>().Collect(model.weapon.get());
    body.AddComponent<MeshGroup>().Collect();
    return model;
}

} // namespace cagebreak
