// The arena's dressing, cages, health items and wrecks.

#include "platform/core/world.h"
#include "platform/render/effects.h"
#include "platform/render/light.h"
#include "platform/render/mesh_group.h"
#include "platform/render/renderer.h"
#include "scenes/looks.h"
#include "scenes/looks/kit.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>

namespace cagebreak {

using namespace looks;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Vertex colour for pieces whose final colour comes from their material (neon, team paint, burnt
// hull). It keeps the colour out of the mesh, so one shared mesh serves every colour.
const Color kWhite = colors::White;

// Arena palette: cool floor, slate walls, warm cover, neon trims.
const Color kFloor = Color::Hex(0xbcc8e2);
const Color kFloorTile = Color::Hex(0xa8b6d6);
const Color kFloorLine = Color::Hex(0x8494c2);
const Color kWall = Color::Hex(0x414d7e);
const Color kWallCap = Color::Hex(0x7c8dcc);
const Color kNeon = Color::Hex(0x4ff0ff);
const Color kCrate = Color::Hex(0xf0a04b);
const Color kCrateFrame = Color::Hex(0xa8622d);
const Color kPillar = Color::Hex(0x8e9ab4);
const Color kConcrete = Color::Hex(0xa9aeb8);
const Color kOutside = Color::Hex(0x4d6a55);
const Color kHeal = Color::Hex(0x3dff7a);

// Builds the key under which a size-dependent mesh is shared. Two decimals are kept, so boxes that
// print alike, such as 1.201 and 1.203, share the mesh of whichever came first. Whatever else
// shapes or colours the vertices must also show in the key, or a later caller gets the wrong mesh.
std::string SizeKey(const char* kind, Vec3 s) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "arena/%s/%.2fx%.2fx%.2f", kind, static_cast<double>(s.x), static_cast<double>(s.y),
                  static_cast<double>(s.z));
    return buf;
}

// Chooses only which look a box gets; the box keeps its size and place whatever the kind.
enum class Obstacle { Wall, Pillar, Crate, Low };

// The tests run from most to least specific, and their order matters. In the gallery, 8 x 2.2 x
// 0.8 has a side ratio of 10 and is a wall, 1 x 3 x 1 is taller than 1.6 times its side and is a
// pillar, and a 1.2 cube fails every test and is a crate.
Obstacle Classify(Vec3 s) {
    float longSide = std::max(s.x, s.z);
    // The lower limit keeps the ratio below finite for a box with no depth.
    float shortSide = std::max(std::min(s.x, s.z), 1e-3f);
    // Height comes first: the gallery's 2.4 x 0.7 x 0.6 box has a side ratio of 4 and would
    // otherwise become a wall.
    if (s.y < 0.8f) {
        return Obstacle::Low;
    }
    // Tested before the pillar rule, so a tall slab stays a wall: 1 x 5 x 3 has ratio 3, though 5
    // also passes the pillar's limit of 4.8.
    if (longSide / shortSide >= 2.5f) {
        return Obstacle::Wall;
    }
    if (s.y >= 1.6f * longSide) {
        return Obstacle::Pillar;
    }
    return Obstacle::Crate;
}

// A wall: slate body, lighter cap, a neon strip on both long faces.
void Wall(GameObject& parent, Vec3 at, Vec3 s, int index) {
    GameObject& o = Part(parent, "Wall" + std::to_string(index),
                         SharedKit(SizeKey("wall", s),
                                   [&](Kit& k) {
                                       // The mesh is centred on the box, so heights run from
                                       // -s.y/2 to s.y/2. For a wall 2.2 high the body spans -1.1
                                       // to 0.98 and the cap 0.94 to 1.1. The 0.04 overlap leaves
                                       // no gap under the cap's rounded edge.
                                       k.Round(Vec3(s.x, s.y - 0.12f, s.z), 0.06f, Vec3(0, -0.06f, 0), kWall);
                                       k.Round(Vec3(s.x + 0.08f, 0.16f, s.z + 0.08f), 0.05f,
                                               Vec3(0, s.y * 0.5f - 0.08f, 0), kWallCap);
                                       k.Round(Vec3(s.x + 0.06f, 0.14f, s.z + 0.06f), 0.04f,
                                               Vec3(0, -s.y * 0.5f + 0.07f, 0), kWall.Lighter(-0.3f));
                                   }),
                         Plain(0.3f), at);
    // The strip must follow the long side. The direction needs no place in the mesh key, because
    // the key already holds both x and z.
    bool alongX = s.x >= s.z;
    Part(o, "Neon",
         SharedKit(SizeKey("wallneon", s),
                   [&](Kit& k) {
                       float y = s.y * 0.5f - 0.3f;
                       if (alongX) {
                           // One bar passes right through the wall. Being 0.02 thicker it shows
                           // 0.01 on each long face, and being 0.3 shorter its ends stay buried
                           // 0.15 inside the wall.
                           k.Box(Vec3(s.x - 0.3f, 0.06f, s.z + 0.02f), Vec3(0, y, 0), kWhite);
                       } else {
                           k.Box(Vec3(s.x + 0.02f, 0.06f, s.z - 0.3f), Vec3(0, y, 0), kWhite);
                       }
                   }),
         Glow(kNeon, 1.2f));
}

// The shaft is narrowed to 0.86 of the box so that the foot and the top slab, at full width, stand
// out from it. The hazard stripe and the neon band use 0.88, which on a pillar 1 wide puts them
// 0.01 proud of each shaft face instead of level with it.
void Pillar(GameObject& parent, Vec3 at, Vec3 s, int index) {
    GameObject& o = Part(
        parent, "Pillar" + std::to_string(index),
        SharedKit(SizeKey("pillar", s),
                  [&](Kit& k) {
                      k.Round(Vec3(s.x * 0.86f, s.y, s.z * 0.86f), 0.08f, Vec3(0), kPillar);
                      k.Round(Vec3(s.x, 0.25f, s.z), 0.06f, Vec3(0, -s.y * 0.5f + 0.125f, 0), kPillar.Lighter(-0.25f));
                      k.Round(Vec3(s.x, 0.2f, s.z), 0.06f, Vec3(0, s.y * 0.5f - 0.1f, 0), kPillar.Lighter(-0.25f));
                      k.Box(Vec3(s.x * 0.88f, 0.08f, s.z * 0.88f), Vec3(0, -s.y * 0.5f + 0.4f, 0), palette::Hazard);
                  }),
        Plain(0.35f), at);
    Part(o, "Band",
         SharedKit(
             SizeKey("pillarband", s),
             [&](Kit& k) { k.Box(Vec3(s.x * 0.88f, 0.08f, s.z * 0.88f), Vec3(0, s.y * 0.5f - 0.35f, 0), kWhite); }),
         Glow(kNeon, 1.2f));
}

// Crates: a box with a darker frame on every edge, in two tints.
void Crate(GameObject& parent, Vec3 at, Vec3 s, int index) {
    // The tint hangs on the obstacle's index, not on its size or place, so inserting or reordering
    // obstacles can recolour the crates after them.
    bool blue = Hash01(static_cast<uint32_t>(index), 7) < 0.3f;
    Color body = blue ? Color::Hex(0x5aa9e6) : kCrate;
    Color frame = blue ? Color::Hex(0x2f6fa8) : kCrateFrame;
    // Both tints are baked into the vertices, so each needs its own key; with one key, every crate
    // of a size would take the colour of the first one built.
    std::string key = SizeKey(blue ? "crateb" : "crate", s);
    Part(parent, "Crate" + std::to_string(index),
         SharedKit(key,
                   [&](Kit& k) {
                       // The body is 0.02 smaller on each side while the frame beams reach the
                       // full box, so the frame stands proud and no faces coincide.
                       k.Round(s - Vec3(0.04f), 0.04f, Vec3(0), body);
                       float t = 0.1f;
                       Vec3 h = s * 0.5f;
                       for (float y : {-h.y + t * 0.5f, h.y - t * 0.5f}) {
                           k.Round(Vec3(s.x + 0.02f, t, t), 0.02f, Vec3(0, y, h.z - t * 0.5f), frame);
                           k.Round(Vec3(s.x + 0.02f, t, t), 0.02f, Vec3(0, y, -h.z + t * 0.5f), frame);
                           k.Round(Vec3(t, t, s.z + 0.02f), 0.02f, Vec3(h.x - t * 0.5f, y, 0), frame);
                           k.Round(Vec3(t, t, s.z + 0.02f), 0.02f, Vec3(-h.x + t * 0.5f, y, 0), frame);
                       }
                       for (float x : {-h.x + t * 0.5f, h.x - t * 0.5f}) {
                           for (float z : {-h.z + t * 0.5f, h.z - t * 0.5f}) {
                               k.Round(Vec3(t, s.y, t), 0.02f, Vec3(x, 0, z), frame);
                           }
                       }
                       // A diagonal brace on the two big faces.
                       float diag = std::atan2(s.y, s.x) * 180 / kPi;
                       float len = std::sqrt(s.x * s.x + s.y * s.y) - 0.15f;
                       k.Box(Vec3(len, t * 0.8f, 0.04f), Vec3(0, 0, h.z + 0.01f), frame, Vec3(0, 0, diag));
                       k.Box(Vec3(len, t * 0.8f, 0.04f), Vec3(0, 0, -h.z - 0.01f), frame, Vec3(0, 0, -diag));
                   }),
         Plain(0.25f), at);
}

// The mesh carries only the hazard colour and the material draws the dark stripes over it, so the
// stripes can be changed without touching the shared mesh.
void Low(GameObject& parent, Vec3 at, Vec3 s, int index) {
    Material m = Plain(0.2f);
    m.pattern = Pattern::Stripes;
    m.patternColor = Color::Hex(0x2a2e3a, 0.85f);
    m.patternScale = 2.5f;
    Part(parent, "Barrier" + std::to_string(index),
         SharedKit(SizeKey("low", s),
                   [&](Kit& k) { k.Tapered(s, 0.06f, Vec2(1, 1), Vec2(0.85f, 0.7f), Vec3(0), palette::Hazard); }),
         m, at);
}

// Stands on the floor at `at`, unlike the obstacles, which are placed by their centre. The pole
// runs from 0.2 to 5.8, so its ends are hidden in the foot and the head. The lamp adds no Light
// component: its shine is only the glowing panel and the additive halo sprite.
void Lamp(GameObject& parent, Vec3 at, int index) {
    GameObject& o = Part(parent, "Lamp" + std::to_string(index),
                         SharedKit("arena/lamp",
                                   [](Kit& k) {
                                       k.Cylinder(0.35f, 0.3f, Vec3(0, 0.15f, 0), palette::Dark);
                                       k.Cylinder(0.12f, 5.6f, Vec3(0, 3.0f, 0), palette::Metal, Vec3(0), 12);
                                       k.Round(Vec3(1.2f, 0.3f, 0.6f), 0.1f, Vec3(0, 5.9f, 0), palette::Dark);
                                   }),
                         Plain(0.5f), at);
    // The panel spans 5.71 to 5.77 and the head starts at 5.75, so 0.04 of it shows underneath.
    Part(o, "Light", SharedKit("arena/lampglow", [](Kit& k) { k.Box(Vec3(1.0f, 0.06f, 0.45f), Vec3(0), kWhite); }),
         Glow(Color::Hex(0xfff3c4), 1.5f), Vec3(0, 5.74f, 0));
    SpriteRenderer& halo = Node(o, "Halo", Vec3(0, 5.6f, 0)).AddComponent<SpriteRenderer>();
    halo.shape = SpriteShape::Glow;
    halo.additive = true;
    halo.color = Color::Hex(0xfff0b0, 0.45f);
    halo.size = Vec2(3.2f);
}

// Stands around the floor, rising away from it (local +Z): stepped blocks with seat rows.
void Stand(GameObject& parent, Vec3 at, float yaw, float length, int index) {
    // Length is rounded before it goes into both the key and the mesh, so the two always agree:
    // 19.6 becomes a stand 20 long. The seat colour is baked into the vertices too, hence the
    // index % 3 in the key.
    int l = static_cast<int>(std::round(length));
    Color seat = index % 3 == 0 ? Color::Hex(0x3a86ff) : index % 3 == 1 ? Color::Hex(0xffbe0b) : Color::Hex(0xff3d8b);
    char key[64];
    std::snprintf(key, sizeof key, "arena/stand/%d/%d", l, index % 3);
    Part(parent, "Stand" + std::to_string(index),
         SharedKit(key,
                   [&](Kit& k) {
                       for (int step = 0; step < 4; ++step) {
                           float s = static_cast<float>(step);
                           // Each step is 0.6 higher and 1.2 further back than the last, so the
                           // fourth one tops out at 2.4. The seat row rests on the step's top,
                           // moved 0.2 towards the floor.
                           k.Box(Vec3(static_cast<float>(l), 0.6f, 1.2f), Vec3(0, 0.3f + 0.6f * s, 1.2f * s),
                                 kConcrete);
                           k.Round(Vec3(static_cast<float>(l) - 0.4f, 0.18f, 0.4f), 0.06f,
                                   Vec3(0, 0.69f + 0.6f * s, 1.2f * s - 0.2f), seat);
                       }
                   }),
         Plain(0.2f), at, Vec3(0, yaw, 0));
}

// The dressing as a few mesh groups, so it is a few draws a pass and what the camera
// cannot see is not submitted: what spans the floor (floor, markings, rim, ground), the
// cover by quarter of the floor, and what stands outside it by side.
void GroupByRegion(GameObject& root, Vec2 half) {
    std::vector<MeshRenderer*> all;
    root.GetComponentsInChildren(all, true);
    std::map<int, std::vector<MeshRenderer*>> regions;
    for (MeshRenderer* r : all) {
        Bounds b = r->WorldBounds();
        Vec3 c = b.center();
        float outX = std::abs(c.x) - half.x;
        float outZ = std::abs(c.z) - half.y;
        int region = 0;
        // Size is tested before position, because a floor-wide piece has its centre near the
        // origin and would otherwise land in one quarter.
        if (b.extents().x > half.x * 0.5f || b.extents().z > half.y * 0.5f) {
            region = 0;
        } else if (outX <= 0 && outZ <= 0) {
            // Quarters are numbered 1 to 4, one added for positive x and two for positive z: a
            // crate at (2, 8) gets 1 + 1 + 2 = 4. A centre exactly on an axis counts as positive.
            region = 1 + (c.x >= 0 ? 1 : 0) + (c.z >= 0 ? 2 : 0);
        } else if (outZ >= outX) {
            // Beyond a corner, the axis on which the piece lies further out decides, and a tie
            // goes to the Z side.
            region = c.z >= 0 ? 5 : 6;
        } else {
            region = c.x >= 0 ? 7 : 8;
        }
        regions[region].push_back(r);
    }
    for (auto& [region, pieces] : regions) {
        Node(root, "Region" + std::to_string(region)).AddComponent<MeshGroup>().Collect(std::move(pieces));
    }
}

} // namespace

// Works in a fixed order: all the pieces first, then the grouping that gathers them, then the sun
// and the environment. Everything but the environment settings hangs under the one "ArenaLook"
// node.
void BuildArenaLook(GameObject& parent, const ArenaLayout& layout) {
    World& world = parent.world();
    GameObject& root = Node(parent, "ArenaLook");
    const Vec2 size = layout.size;
    const Vec2 half = size * 0.5f;

    // Floor: big checker tiles; lines and markings lie on it as flat boxes.
    Material floor = SolidMaterial(kFloor, 0.2f);
    floor.pattern = Pattern::Checker;
    floor.patternColor = kFloorTile.WithAlpha(1);
    floor.patternScale = 0.25f;
    char fkey[64];
    // The buffer is reused for each mesh that depends on the floor size, so it must be rewritten
    // before each one; the word after "arena/" keeps the floor, lines, rim and glow apart.
    std::snprintf(fkey, sizeof fkey, "arena/floor/%.1fx%.1f", static_cast<double>(size.x), static_cast<double>(size.y));
    GameObject& floorObj =
        Part(root, "Floor", meshes::Shared(fkey, [&] { return meshes::Plane(size, 8); }), floor, Vec3(0, 0, 0));
    floorObj.GetComponent<MeshRenderer>()->castShadows = false;

    // Grid lines and markings just above the floor (thin boxes; no z-fighting at this offset).
    Material lines = Plain(0.1f);
    std::snprintf(fkey, sizeof fkey, "arena/lines/%.1fx%.1f", static_cast<double>(size.x), static_cast<double>(size.y));
    GameObject& lineObj =
        Part(root, "Markings",
             SharedKit(fkey,
                       [&](Kit& k) {
                           float y = 0.006f;
                           // A border band, the centre cross and the centre circle.
                           float b = 0.5f;
                           k.Box(Vec3(size.x, 0.01f, b), Vec3(0, y, half.y - b * 0.5f), kFloorLine);
                           k.Box(Vec3(size.x, 0.01f, b), Vec3(0, y, -half.y + b * 0.5f), kFloorLine);
                           k.Box(Vec3(b, 0.01f, size.y), Vec3(half.x - b * 0.5f, y, 0), kFloorLine);
                           k.Box(Vec3(b, 0.01f, size.y), Vec3(-half.x + b * 0.5f, y, 0), kFloorLine);
                           k.Mesh(Ring(3.6f, 4.0f, 0.01f, 48), Vec3(0, y, 0), kFloorLine);
                           k.Mesh(Ring(1.0f, 1.3f, 0.01f, 32), Vec3(0, y, 0), kFloorLine);
                           // The cross lies at 0.9 of the height of the other markings, so the
                           // border and chevrons win wherever they meet it. Its length, size - 1,
                           // ends exactly at the inner edge of the two 0.5 border bands.
                           k.Box(Vec3(0.2f, 0.01f, size.y - 1), Vec3(0, y * 0.9f, 0), kFloorLine);
                           k.Box(Vec3(size.x - 1, 0.01f, 0.2f), Vec3(0, y * 0.9f, 0), kFloorLine);
                           // Corner chevrons.
                           for (float sx : {-1.f, 1.f}) {
                               for (float sz : {-1.f, 1.f}) {
                                   for (int i = 0; i < 3; ++i) {
                                       float d = 3.0f + 0.9f * static_cast<float>(i);
                                       Vec3 c(sx * (half.x - d), y, sz * (half.y - d));
                                       // Three bars step in from each corner, on a 28 x 20 floor
                                       // starting at (11, 7). The sign product flips the turn so
                                       // that each bar lies across its own corner's diagonal.
                                       k.Box(Vec3(2.2f, 0.01f, 0.3f), c, palette::Hazard, Vec3(0, 45 * sx * sz, 0));
                                   }
                               }
                           }
                       }),
             lines);
    lineObj.GetComponent<MeshRenderer>()->castShadows = false;
    // The centre emblem glows.
    GameObject& emblem =
        Part(root, "CentreGlow",
             SharedKit("arena/centreglow", [](Kit& k) { k.Mesh(Ring(2.2f, 2.45f, 0.012f, 48), Vec3(0), kWhite); }),
             Glow(kNeon, 1.0f), Vec3(0, 0.008f, 0));
    emblem.GetComponent<MeshRenderer>()->castShadows = false;

    // A raised rim just outside the floor, then grass-like ground to the horizon.
    const float rim = 1.2f;
    std::snprintf(fkey, sizeof fkey, "arena/rim/%.1fx%.1f", static_cast<double>(size.x), static_cast<double>(size.y));
    Part(root, "Rim",
         SharedKit(fkey,
                   [&](Kit& k) {
                       float h = 0.7f;
                       // The two X pieces are longer by twice the rim width and so fill the
                       // corners; the side pieces span only size.y and fit between them without
                       // overlapping.
                       k.Round(Vec3(size.x + 2 * rim, h, rim), 0.08f, Vec3(0, h * 0.5f, half.y + rim * 0.5f), kWall);
                       k.Round(Vec3(size.x + 2 * rim, h, rim), 0.08f, Vec3(0, h * 0.5f, -half.y - rim * 0.5f), kWall);
                       k.Round(Vec3(rim, h, size.y), 0.08f, Vec3(half.x + rim * 0.5f, h * 0.5f, 0), kWall);
                       k.Round(Vec3(rim, h, size.y), 0.08f, Vec3(-half.x - rim * 0.5f, h * 0.5f, 0), kWall);
                   }),
         Plain(0.3f));
    std::snprintf(fkey, sizeof fkey, "arena/rimglow/%.1fx%.1f", static_cast<double>(size.x),
                  static_cast<double>(size.y));
    Part(root, "RimGlow",
         SharedKit(fkey,
                   [&](Kit& k) {
                       // The strip spans 0.695 to 0.745, so it is slightly sunk into the 0.7 high
                       // rim and leaves no gap.
                       float y = 0.72f;
                       k.Box(Vec3(size.x + 0.1f, 0.05f, 0.12f), Vec3(0, y, half.y + 0.1f), kWhite);
                       k.Box(Vec3(size.x + 0.1f, 0.05f, 0.12f), Vec3(0, y, -half.y - 0.1f), kWhite);
                       k.Box(Vec3(0.12f, 0.05f, size.y + 0.1f), Vec3(half.x + 0.1f, y, 0), kWhite);
                       k.Box(Vec3(0.12f, 0.05f, size.y + 0.1f), Vec3(-half.x - 0.1f, y, 0), kWhite);
                   }),
         Glow(kNeon, 1.0f));
    Material outside = SolidMaterial(kOutside, 0.1f);
    outside.pattern = Pattern::Noise;
    outside.patternColor = Color::Hex(0x3b5443, 0.6f);
    outside.patternScale = 0.35f;
    GameObject& ground =
        Part(root, "Ground", meshes::Shared("arena/ground", [] { return meshes::Plane(Vec2(400), 4); }), outside,
             Vec3(0, -0.02f, 0));
    ground.GetComponent<MeshRenderer>()->castShadows = false;

    // Obstacles.
    int index = 0;
    // The index counts obstacles of all kinds, so the names follow the layout's order: the gallery
    // gets Wall0, Wall1, Pillar2, Pillar3, Crate4, Crate5 and Barrier6. Centres are used as given,
    // so a box stands on the floor only if its centre is at half its height.
    for (const auto& [centre, s] : layout.obstacles) {
        switch (Classify(s)) {
        case Obstacle::Wall:
            Wall(root, centre, s, index);
            break;
        case Obstacle::Pillar:
            Pillar(root, centre, s, index);
            break;
        case Obstacle::Crate:
            Crate(root, centre, s, index);
            break;
        case Obstacle::Low:
            Low(root, centre, s, index);
            break;
        }
        ++index;
    }

    // Stands and floodlights outside the rim.
    float off = rim + 1.6f;
    Stand(root, Vec3(0, 0, half.y + off), 0, size.x * 0.7f, 0);
    Stand(root, Vec3(0, 0, -half.y - off), 180, size.x * 0.7f, 1);
    Stand(root, Vec3(half.x + off, 0, 0), 90, size.y * 0.7f, 2);
    Stand(root, Vec3(-half.x - off, 0, 0), -90, size.y * 0.7f, 3);
    int lamp = 0;
    for (float sx : {-1.f, 1.f}) {
        for (float sz : {-1.f, 1.f}) {
            Lamp(root, Vec3(sx * (half.x + 2.2f), 0, sz * (half.y + 2.2f)), lamp++);
        }
    }

    // Must follow the last Part of the dressing; a piece added later would belong to no region.
    GroupByRegion(root, half);

    // The sun, high and from the camera's side so faces are lit.
    GameObject& sun = Node(root, "Sun", Vec3(0, 30, 0), Vec3(58, 32, 0));
    Light& light = sun.AddComponent<Light>();
    light.intensity = 1.15f;
    light.shadowDistance = 45;
    light.shadowStrength = 0.7f;
    // A world without a renderer still gets the models and the sun. The environment belongs to the
    // renderer, not to this node, so removing the arena does not restore the earlier sky and fog.
    if (Renderer* r = GetRenderer(world)) {
        Environment& env = r->environment();
        env.skyColor = Color::Hex(0x84b9ff);
        env.horizonColor = Color::Hex(0xe4f1ff);
        env.groundColor = Color::Hex(0x6d6a7a);
        env.ambientIntensity = 0.58f;
        env.fogColor = Color::Hex(0xd6e6f7);
        env.fogDensity = 0.0025f;
    }
}

// Split into three parts because each needs its own material: the team's paint, plain metal and
// glow. Only the materials depend on the team, so cages of all teams share the same meshes.
Handle<GameObject> BuildCageModel(GameObject& parent, Color teamColor) {
    GameObject& cage = Node(parent, "Cage");
    const Material paint = Paint(teamColor, 0.5f);
    Part(cage, "Frame",
         SharedKit("cage/frame",
                   [](Kit& k) {
                       // Base plate, top ring and the roof's cone.
                       k.Cylinder(0.64f, 0.14f, Vec3(0, 0.07f, 0), kWhite, Vec3(0), 24);
                       k.Mesh(Ring(0.5f, 0.64f, 0.16f, 24), Vec3(0, 1.88f, 0), kWhite);
                       k.Cone(0.7f, 0.34f, Vec3(0, 2.13f, 0), kWhite, Vec3(0), 24);
                   }),
         paint);
    Part(cage, "Bars",
         SharedKit("cage/bars",
                   [](Kit& k) {
                       constexpr int kBars = 12;
                       for (int i = 0; i < kBars; ++i) {
                           float a = 2 * kPi * static_cast<float>(i) / kBars;
                           Vec3 p(std::cos(a) * 0.56f, 0, std::sin(a) * 0.56f);
                           // Twelve bars stand 30 degrees apart, leaving gaps of about 0.22. They
                           // run from 0.1 to 1.9, so their feet are sunk in the base plate, whose
                           // top is at 0.14.
                           k.Cylinder(0.035f, 1.8f, p + Vec3(0, 1.0f, 0), palette::Steel, Vec3(0), 8);
                       }
                       k.Torus(0.56f, 0.04f, Vec3(0, 1.0f, 0), palette::Metal);
                       k.Cylinder(0.66f, 0.04f, Vec3(0, 0.02f, 0), palette::Dark, Vec3(0), 24);
                       k.Sphere(0.09f, Vec3(0, 2.32f, 0), palette::Steel);
                   }),
         Plain(0.7f));
    Part(cage, "Glow",
         SharedKit("cage/glow", [](Kit& k) { k.Mesh(Ring(0.6f, 0.66f, 0.04f, 32), Vec3(0, 0.15f, 0), kWhite); }),
         Glow(teamColor.Lighter(0.35f), 1.2f));
    cage.AddComponent<MeshGroup>().Collect();
    return Handle<GameObject>(&cage);
}

namespace {

// The shared meshes of an item and of a wreck: the models of the first one of a match
// need not build them when they are made ahead (PrepareItemAndWreckModels).
struct ItemMeshes {
    MeshPtr pad, padGlow, cross, core;
};
// Goes through the shared keys, so the first call builds the meshes and later calls with the same
// keys get them back. The keys are fixed, so nothing that varies per item may enter these shapes.
ItemMeshes MakeItemMeshes() {
    ItemMeshes m;
    m.pad = SharedKit("item/pad", [](Kit& k) {
        k.Cylinder(0.5f, 0.08f, Vec3(0, 0.04f, 0), palette::Dark, Vec3(0), 24);
        k.Cylinder(0.42f, 0.1f, Vec3(0, 0.05f, 0), palette::Metal, Vec3(0), 24);
    });
    m.padGlow =
        SharedKit("item/padglow", [](Kit& k) { k.Mesh(Ring(0.42f, 0.5f, 0.03f, 32), Vec3(0, 0.09f, 0), kWhite); });
    m.cross = SharedKit("item/cross", [](Kit& k) {
        k.Round(Vec3(0.56f, 0.2f, 0.2f), 0.06f, Vec3(0), kWhite);
        k.Round(Vec3(0.2f, 0.56f, 0.2f), 0.06f, Vec3(0), kWhite);
    });
    m.core = SharedKit("item/core", [](Kit& k) {
        // The core shows where it pokes out of the shell: these bars reach 0.30 against the
        // shell's 0.28 at the arm tips, and the flatter pair below reaches 0.12 against 0.10 on
        // the front and back.
        k.Round(Vec3(0.6f, 0.14f, 0.14f), 0.04f, Vec3(0), kWhite);
        k.Round(Vec3(0.14f, 0.6f, 0.14f), 0.04f, Vec3(0), kWhite);
        k.Round(Vec3(0.42f, 0.12f, 0.24f), 0.04f, Vec3(0), kWhite);
        k.Round(Vec3(0.12f, 0.42f, 0.24f), 0.04f, Vec3(0), kWhite);
    });
    return m;
}

// One mesh per material: the burnt paint, the plain scrap and the glowing embers.
struct WreckMeshes {
    MeshPtr hull, debris, embers;
};
WreckMeshes MakeWreckMeshes() {
    WreckMeshes m;
    m.hull = SharedKit("wreck/hull", [](Kit& k) {
        k.Tapered(Vec3(0.95f, 0.34f, 1.0f), 0.12f, Vec2(0.8f, 0.8f), Vec2(1, 1), Vec3(0, 0.2f, 0), kWhite,
                  Vec3(15, 0, 12));
        k.Sphere(0.28f, Vec3(0.45f, 0.16f, 0.55f), kWhite, Vec3(1, 0.6f, 1), Vec3(30, 20, 40));
        k.Round(Vec3(0.2f, 0.2f, 0.4f), 0.05f, Vec3(-0.7f, 0.1f, -0.2f), palette::Shade, Vec3(40, 0, 70));
    });
    m.debris = SharedKit("wreck/debris", [](Kit& k) {
        k.Limb(Vec3(0.4f, 0.05f, -0.3f), Vec3(0.95f, 0.1f, -0.6f), 0.05f, palette::Dark);
        k.Limb(Vec3(-0.3f, 0.05f, 0.4f), Vec3(-0.6f, 0.35f, 0.9f), 0.05f, palette::Metal);
        k.Cylinder(0.03f, 0.4f, Vec3(0.1f, 0.42f, -0.1f), palette::Steel, Vec3(0, 40, 70), 8);
        k.Round(Vec3(0.3f, 0.05f, 0.25f), 0.02f, Vec3(-0.2f, 0.03f, -0.75f), palette::Dark, Vec3(20, 0, 0));
        k.Cylinder(0.7f, 0.02f, Vec3(0, 0.01f, 0), Color::Hex(0x222222), Vec3(0), 20);
    });
    m.embers = SharedKit("wreck/embers", [](Kit& k) {
        k.Sphere(0.06f, Vec3(0.15f, 0.42f, 0.1f), kWhite);
        k.Sphere(0.04f, Vec3(-0.2f, 0.36f, -0.15f), kWhite);
        k.Sphere(0.05f, Vec3(0.3f, 0.05f, -0.45f), kWhite);
    });
    return m;
}

} // namespace

// The results are dropped on purpose; the call matters only for filling the shared keys. Objects,
// materials and particles are still made per model.
void PrepareItemAndWreckModels() {
    MakeItemMeshes();
    MakeWreckMeshes();
}

Handle<GameObject> BuildHealthItemModel(GameObject& parent) {
    GameObject& item = Node(parent, "HealthItem");
    const ItemMeshes m = MakeItemMeshes();
    Part(item, "Pad", m.pad, Plain(0.5f));
    Part(item, "PadGlow", m.padGlow, Glow(kHeal, 1.2f));
    // The floating cross: a white shell around a glowing core.
    GameObject& cross = Node(item, "Cross", Vec3(0, 0.85f, 0));
    cross.transform().SetLocalScale(Vec3(1.35f));
    Part(cross, "Shell", m.cross, Plain(0.6f));
    Part(cross, "Core", m.core, Glow(kHeal, 1.4f));
    SpriteRenderer& halo = Node(cross, "Halo").AddComponent<SpriteRenderer>();
    halo.shape = SpriteShape::Glow;
    halo.additive = true;
    halo.color = kHeal.WithAlpha(0.5f);
    halo.size = Vec2(1.6f);
    item.AddComponent<MeshGroup>().Collect();
    return Handle<GameObject>(&item);
}

Handle<GameObject> BuildWreckModel(GameObject& parent, Color color) {
    GameObject& wreck = Node(parent, "Wreck");
    // Burnt paint: the colour darkened, in the vertex colours so one mesh fits any colour.
    Material burnt = Paint(color.Lighter(-0.45f), 0.2f);
    burnt.pattern = Pattern::Noise;
    burnt.patternColor = Color::Hex(0x15171d, 0.7f);
    burnt.patternScale = 3;
    // Ties the noise to the hull, so the burn marks stay put on it wherever the wreck lies and
    // however it is turned.
    burnt.patternInObjectSpace = true;
    const WreckMeshes m = MakeWreckMeshes();
    Part(wreck, "Hull", m.hull, burnt);
    Part(wreck, "Debris", m.debris, Plain(0.3f));
    Part(wreck, "Embers", m.embers, Glow(Color::Hex(0xff7a1a), 1.4f));
    ParticleSettings smoke;
    smoke.looping = true;
    smoke.rateOverTime = 6;
    smoke.lifetime = Vec2(1.2f, 2.0f);
    // At 6 puffs a second living at most 2 seconds, about 12 are alive at once, so the limit of 24
    // does not cut the stream.
    smoke.speed = Vec2(0.4f, 0.9f);
    smoke.size = Vec2(0.3f, 0.5f);
    smoke.endSize = 2.5f;
    smoke.spreadAngle = 15;
    smoke.startColor = Color::Hex(0x3a3a40, 0.55f);
    smoke.endColor = Color::Hex(0x6a6a70, 0);
    smoke.shape = SpriteShape::Smoke;
    // Dark smoke has to be blended: added to the picture, it would brighten what is behind it.
    smoke.additive = false;
    smoke.maxParticles = 24;
    // The -90 degree pitch turns the node's +Z straight up.
    GameObject& puff = Node(wreck, "Smoke", Vec3(0, 0.4f, 0), Vec3(-90, 0, 0));
    puff.AddComponent<ParticleSystem>(smoke);
    // Comes last, once the hull, debris and embers exist to be collected.
    wreck.AddComponent<MeshGroup>().Collect();
    return Handle<GameObject>(&wreck);
}

} // namespace cagebreak
