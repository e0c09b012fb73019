// The procedural looks: the rig's contract with the templates and the animator, sizes,
// muzzles, team repainting, sharing of meshes, and the arena's dressing of its boxes.

#include "platform/anim/stock_clips.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/mesh_renderer.h"
#include "scenes/hero_table.h"
#include "scenes/looks.h"
#include "scenes/looks/weapon_looks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace cagebreak {
namespace {

// The tables are loaded on the first call and kept for the whole test run. A failed load yields
// empty tables rather than an error, and then a loop over heroes or robots would pass without
// checking anything, which is why the fixture asserts the table sizes before each test.
const ContentTables& Content() {
    static const ContentTables t = [] {
        auto loaded = LoadContentTables(ContentDir());
        return loaded ? *loaded : ContentTables{};
    }();
    return t;
}

// Two tests lean on what this list holds. The hiding test filters on enabled() itself, so disabled
// renderers must stay in the list, and the sharing test pairs two copies by index, so equal
// hierarchies must come back in the same order.
std::vector<MeshRenderer*> Renderers(const GameObject& o) {
    std::vector<MeshRenderer*> out;
    o.GetComponentsInChildren<MeshRenderer>(out, true);
    return out;
}

// The box around every renderer below `o`, in `o`'s own frame (feet at y = 0, +Z forward).
Bounds LocalBounds(const GameObject& o) {
    // Going through the root's inverse cancels its position and yaw, so a hero standing at (3, 0,
    // -2) and turned by 37 degrees measures the same as one at the origin.
    Mat4 toLocal = glm::inverse(o.transform().localToWorld());
    // The box starts inside out so that the first renderer replaces both corners. With no
    // renderers it stays inverted, and the height comes out hugely negative, which fails the size
    // checks.
    Bounds b{Vec3(1e9f), Vec3(-1e9f)};
    for (MeshRenderer* r : Renderers(o)) {
        // This works from each mesh's box, not its vertices, so a tilted part can report a little
        // more room than it really fills.
        Bounds w = r->mesh->bounds().Transformed(toLocal * r->transform().localToWorld());
        b.min = glm::min(b.min, w.min);
        b.max = glm::max(b.max, w.max);
    }
    return b;
}

// Straight-line distance in RGB, with alpha ignored. For example (0.2, 0, 0) against (0, 0.3, 0)
// gives sqrt(0.04 + 0.09), about 0.36, which just clears the 0.35 the palette test demands.
float ColorDistance(Color a, Color b) {
    return std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b));
}

// Counts direct children whose colour equals the paint exactly. The skin object itself, deeper
// descendants and parts in a shade of the paint are left out.
int PaintedChildren(const GameObject& skin, Color paint) {
    int n = 0;
    for (GameObject* c : skin.children()) {
        if (MeshRenderer* r = c->GetComponent<MeshRenderer>(); r != nullptr && r->material.baseColor == paint) {
            ++n;
        }
    }
    return n;
}

// GoogleTest constructs the fixture anew for each test, so every test gets its own world and
// nothing built in one is visible in another.
class LooksTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. Ten heroes make the fixed indices
    // used below (0, 3, 4 and 7) valid.
    void SetUp() override {
        ASSERT_GE(Content().heroes.size(), 10u);
        ASSERT_GE(Content().robots.size(), 2u);
    }
    // Each call adds one more root to the same world, and earlier ones are not removed. Tests may
    // overlap them at the origin because models are measured per root, not across the world. The
    // yaw is in degrees.
    GameObject& Root(Vec3 at = Vec3(0), float yaw = 0) {
        GameObject& root = world.CreateObject("Fighter");
        root.transform().SetPosition(at);
        root.transform().SetEulerAngles(Vec3(0, yaw, 0));
        return root;
    }
    // Muzzles: as many as the weapon has, distinct, under the weapon, level and forward.
    static void ExpectMuzzles(const GameObject& root, const HeroModel& m, size_t count) {
        // ASSERT macros return from this helper alone, not from the calling test, so callers carry
        // on after a failure here and check the handles they use themselves.
        ASSERT_NE(m.weapon.get(), nullptr);
        ASSERT_EQ(m.muzzles.size(), count);
        std::set<const GameObject*> distinct;
        for (const auto& h : m.muzzles) {
            GameObject* muzzle = h.get();
            ASSERT_NE(muzzle, nullptr);
            EXPECT_TRUE(muzzle->IsChildOf(root));
            // For unit vectors a dot product above 0.999 allows a deviation of about 2.6 degrees.
            EXPECT_GT(glm::dot(muzzle->transform().forward(), root.transform().forward()), 0.999f);
            // The position is judged in the root's frame, so the limits below hold however the
            // caller has placed and turned the fighter.
            Vec3 local = root.transform().InverseTransformPoint(muzzle->transform().position());
            EXPECT_GT(local.z, 0.1f) << "muzzle behind the chest";
            EXPECT_GT(local.y, 0.3f);
            EXPECT_LT(local.y, 2.0f);
            distinct.insert(muzzle);
        }
        // The set drops repeats, so a model that hands out one muzzle object twice is caught even
        // though its list has the right length.
        EXPECT_EQ(distinct.size(), count);
    }
    // The seven named parts, under the root, named as the stock clips expect.
    static void ExpectParts(const GameObject& root, const HeroModel& m) {
        // The first entry is the key in the model's parts map, the second the name of the object
        // itself. They are not always alike: the key "hips" leads to an object named "Body".
        const std::pair<const char*, const char*> names[] = {
            {"hips", "Body"},       {"torso", "Torso"},     {"head", stock::kHead}, {"armL", stock::kArmL},
            {"armR", stock::kArmR}, {"legL", stock::kLegL}, {"legR", stock::kLegR},
        };
        // Together with the lookup of seven different keys below, the exact size rules out extra
        // parts as well as missing ones.
        ASSERT_EQ(m.parts.size(), 7u);
        for (const auto& [key, objectName] : names) {
            auto it = m.parts.find(key);
            ASSERT_NE(it, m.parts.end()) << key;
            GameObject* part = it->second.get();
            ASSERT_NE(part, nullptr) << key;
            EXPECT_EQ(part->name(), objectName);
            EXPECT_TRUE(part->IsChildOf(root));
        }
        // Everything hangs from the hips, so a fall or a roll takes the whole body along.
        EXPECT_EQ(m.parts.at("hips").get(), m.skin.get());
        // The range-based for keeps the vector returned by the lambda alive until the loop ends.
        // The walk starts at the root, so a renderer attached beside the skin instead of below it
        // is found and fails.
        for (GameObject* r : [&] {
                 std::vector<GameObject*> out;
                 for (MeshRenderer* mr : Renderers(root)) {
                     out.push_back(&mr->gameObject());
                 }
                 return out;
             }()) {
            EXPECT_TRUE(r->IsChildOf(*m.skin.get())) << r->name();
        }
    }
    World world;
};

TEST_F(LooksTest, EveryHeroIsAFighterOfItsOwnShape) {
    const Color team = TeamColor(0);
    for (const HeroDef& def : Content().heroes) {
        SCOPED_TRACE(def.name);
        // The root is moved and turned on purpose: a model built in world coordinates instead of
        // the root's would fail the measurements below.
        GameObject& root = Root(Vec3(3, 0, -2), 37);
        HeroModel m = BuildHeroModel(root, def, team);
        ExpectMuzzles(root, m, static_cast<size_t>(def.weapon.muzzles));
        ExpectParts(root, m);
        ASSERT_NE(m.skin.get(), nullptr);
        EXPECT_GE(PaintedChildren(*m.skin.get(), team), 3);

        Bounds b = LocalBounds(root);
        float height = b.max.y - b.min.y;
        EXPECT_NEAR(b.min.y, 0, 0.03f) << "feet on the floor";
        EXPECT_GT(height, 1.35f);
        EXPECT_LT(height, 2.1f);
        EXPECT_LT(b.max.x - b.min.x, 1.4f);
        EXPECT_GT(b.max.x - b.min.x, 0.6f);
        ASSERT_NE(m.head.get(), nullptr);
        // The head's height is taken relative to the root. For a 1.8 tall hero with feet at 0 it
        // must lie above 1.44 and below 1.85.
        float top = root.transform().InverseTransformPoint(m.head.get()->transform().position()).y;
        EXPECT_GT(top, height * 0.8f);
        EXPECT_LT(top, b.max.y + 0.05f);
        EXPECT_LE(Renderers(root).size(), 25u);
    }
}

TEST_F(LooksTest, HeroesDifferInSilhouetteAndParts) {
    // Triangles, renderer count and rounded extents together make a signature per hero.
    std::set<std::tuple<size_t, size_t, int, int, int>> signatures;
    // Sets of floats are sorted, so the last entry for a body type is its tallest head and the
    // first its shortest.
    std::map<std::string, std::set<float>> headsByBody;
    for (const HeroDef& def : Content().heroes) {
        GameObject& root = Root();
        HeroModel m = BuildHeroModel(root, def, TeamColor(1));
        size_t triangles = 0;
        for (MeshRenderer* r : Renderers(root)) {
            triangles += r->mesh->triangleCount();
        }
        Bounds b = LocalBounds(root);
        // Multiplying by 20 and cutting to whole numbers sorts extents into steps of 0.05: a
        // height of 1.79 becomes 35 and 1.81 becomes 36. Differences smaller than a step may
        // vanish, and then the triangle and renderer counts must tell the heroes apart.
        Vec3 e = (b.max - b.min) * 20.f;
        signatures.insert(
            {triangles, Renderers(root).size(), static_cast<int>(e.x), static_cast<int>(e.y), static_cast<int>(e.z)});
        // The root stands at the origin, so the world height of the head is also its height above
        // the feet.
        headsByBody[def.body].insert(m.head.get()->transform().position().y);
    }
    // Equal signatures collapse in the set, so a size below the number of heroes means that at
    // least two look alike by this measure.
    EXPECT_EQ(signatures.size(), Content().heroes.size());
    // Body types read apart: the small ones are clearly shorter than the slim ones.
    ASSERT_TRUE(headsByBody.count("small") && headsByBody.count("slim"));
    // Compares the tallest small hero with the shortest slim one, so the 0.2 gap holds for every
    // pair. The check above must come first: operator[] would create an empty set for an absent
    // body type, and reading its first element is undefined.
    EXPECT_LT(*headsByBody["small"].rbegin() + 0.2f, *headsByBody["slim"].begin());
}

TEST_F(LooksTest, RepaintingTheSkinsChildrenRepaintsEveryTeamPart) {
    // The two colours must differ, otherwise each repainted part would still match the first one
    // and fail.
    const Color first = TeamColor(0);
    const Color second = TeamColor(2);
    for (const HeroDef& def : Content().heroes) {
        SCOPED_TRACE(def.name);
        GameObject& root = Root();
        HeroModel m = BuildHeroModel(root, def, first);
        for (GameObject* c : m.skin.get()->children()) {
            if (MeshRenderer* r = c->GetComponent<MeshRenderer>()) {
                r->material.baseColor = second;
            }
        }
        // No part keeps the old team's paint: every painted renderer is a direct child.
        for (MeshRenderer* r : Renderers(root)) {
            EXPECT_FALSE(r->material.baseColor == first) << r->gameObject().name();
        }
    }
}

TEST_F(LooksTest, HidingThePaintedBodyHidesTheGearButNotTheWeapon) {
    // Downed fighters are hidden through the skin's direct children only.
    for (size_t index : {0u, 7u}) {
        const HeroDef& def = Content().heroes[index];
        SCOPED_TRACE(def.name);
        GameObject& root = Root();
        HeroModel m = BuildHeroModel(root, def, TeamColor(0));
        // Switches the direct children that have a renderer, as the game does for a downed
        // fighter, then steps one frame so that the counts reflect the state a frame leaves
        // behind.
        auto setBody = [&](bool shown) {
            for (GameObject* c : m.skin.get()->children()) {
                if (MeshRenderer* r = c->GetComponent<MeshRenderer>()) {
                    r->SetEnabled(shown);
                }
            }
            world.Frame(1.0 / 60);
        };
        // With true this counts the enabled renderers below the weapon, with false those
        // everywhere else on the fighter.
        auto count = [&](bool weapon) {
            int shown = 0;
            for (MeshRenderer* r : Renderers(root)) {
                bool inWeapon = r->gameObject().IsChildOf(*m.weapon.get());
                shown += inWeapon == weapon && r->enabled() ? 1 : 0;
            }
            return shown;
        };
        const int weaponParts = count(true);
        // Without this, a weapon with no renderers would pass the later comparison as 0 equal to
        // 0.
        ASSERT_GT(weaponParts, 0);
        setBody(false);
        // Although setBody touches direct children alone, nothing outside the weapon may remain
        // visible. Gear with a renderer nested deeper therefore breaks this unless it goes dark
        // along with its parent.
        EXPECT_EQ(count(false), 0);
        EXPECT_EQ(count(true), weaponParts);
        setBody(true);
        // All renderers minus the weapon's must be enabled again, so no body part may be left
        // hidden after the fighter is shown once more.
        EXPECT_EQ(count(false), static_cast<int>(Renderers(root).size()) - weaponParts);
    }
}

TEST_F(LooksTest, CopiesOfAHeroShareTheirMeshes) {
    const HeroDef& def = Content().heroes[3];
    GameObject& a = Root();
    GameObject& b = Root(Vec3(4, 0, 0));
    // The copies wear different team colours, so the paint has to live in the material: a mesh
    // made per team would fail the pointer comparison below.
    BuildHeroModel(a, def, TeamColor(0));
    BuildHeroModel(b, def, TeamColor(1));
    std::vector<MeshRenderer*> ra = Renderers(a);
    std::vector<MeshRenderer*> rb = Renderers(b);
    ASSERT_EQ(ra.size(), rb.size());
    for (size_t i = 0; i < ra.size(); ++i) {
        EXPECT_EQ(ra[i]->mesh.get(), rb[i]->mesh.get()) << ra[i]->gameObject().name();
    }
    // Another hero does not pick up this one's meshes.
    GameObject& c = Root(Vec3(8, 0, 0));
    BuildHeroModel(c, Content().heroes[4], TeamColor(0));
    std::set<const Mesh*> mine;
    for (MeshRenderer* r : ra) {
        mine.insert(r->mesh.get());
    }
    for (MeshRenderer* r : Renderers(c)) {
        EXPECT_EQ(mine.count(r->mesh.get()), 0u) << r->gameObject().name();
    }
}

TEST_F(LooksTest, MuzzleCountFollowsTheDefinitionForEveryKind) {
    // The table's kinds with muzzle counts they do not ship with: the model still offers
    // one muzzle per shot.
    const std::pair<const char*, int> cases[] = {
        {"rifle", 1},   {"rifle", 3},   {"twin", 2},   {"twin", 1},   {"cannon", 2},  {"quad", 4}, {"quad", 2},
        {"shotgun", 3}, {"shotgun", 5}, {"mortar", 2}, {"flamer", 1}, {"railgun", 1}, {"smg", 2},  {"unknown", 1},
    };
    for (const auto& [kind, muzzles] : cases) {
        SCOPED_TRACE(std::string(kind) + " x" + std::to_string(muzzles));
        // A copy of the definition is changed, because the table is shared by all tests in the
        // run.
        HeroDef def = Content().heroes[0];
        def.name = "Probe";
        def.weapon.kind = kind;
        def.weapon.muzzles = muzzles;
        // A yaw of 200 degrees turns the fighter nearly backwards, so muzzles aimed along the
        // world's forward axis instead of the root's would fail.
        GameObject& root = Root(Vec3(0), 200);
        ExpectMuzzles(root, BuildHeroModel(root, def, TeamColor(2)), static_cast<size_t>(muzzles));
    }
}

TEST(MuzzlePoints, UsesBarrelEndsOrSpreadsBetweenThem) {
    const Vec3 a(0, 0, 1), b(1, 0, 1), c(2, 0, 1);
    struct Case {
        std::vector<Vec3> ends;
        int count;
        std::vector<Vec3> want;
    };
    // The rows fix these rules: equal counts return the ends unchanged; more points than ends are
    // spaced evenly, so a and c with three points add the midpoint b; a single point from three
    // ends is the middle one; a lone end with two points splits into a pair 0.12 apart along x; no
    // ends or a count of zero gives nothing.
    const Case cases[] = {
        {{a}, 1, {a}},
        {{a, b, c}, 3, {a, b, c}},
        {{a, c}, 3, {a, b, c}},
        {{a, b, c}, 1, {b}},
        {{a, c}, 0, {}},
        {{}, 2, {}},
        {{b}, 2, {b - Vec3(0.06f, 0, 0), b + Vec3(0.06f, 0, 0)}},
    };
    for (const Case& k : cases) {
        std::vector<Vec3> got = looks::MuzzlePoints(k.ends, k.count);
        // The sizes must agree before the loop, which indexes both lists by the result's length.
        ASSERT_EQ(got.size(), k.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_LT(Distance(got[i], k.want[i]), 1e-5f) << i;
        }
    }
}

TEST_F(LooksTest, RobotsCarryOneMuzzlePerGun) {
    for (const RobotDef& shipped : Content().robots) {
        // Each kind is tried with one to four guns whatever number it ships with, so its body must
        // have room for any of them.
        for (int guns : {1, 2, 3, 4}) {
            SCOPED_TRACE(shipped.name + " x" + std::to_string(guns));
            RobotDef def = shipped;
            def.guns = guns;
            GameObject& root = Root(Vec3(0, 0, 5), 90);
            HeroModel m = BuildRobotModel(root, def);
            ExpectMuzzles(root, m, static_cast<size_t>(guns));
            ExpectParts(root, m);
            ASSERT_NE(m.skin.get(), nullptr);
            // The definition's colour is a plain vector and is turned into a Color here. The match
            // is exact, so the painted parts must carry it unaltered.
            EXPECT_GE(PaintedChildren(*m.skin.get(), Color(def.color.x, def.color.y, def.color.z)), 3);
            Bounds b = LocalBounds(root);
            EXPECT_NEAR(b.min.y, 0, 0.05f);
            EXPECT_GT(b.max.y, 0.8f);
            EXPECT_LT(b.max.y, 2.4f);
            ASSERT_NE(m.head.get(), nullptr);
            EXPECT_LE(Renderers(root).size(), 25u);
        }
    }
}

TEST(TeamColors, TheThreeTeamsAndTheRobotsAreFarApartInBothPalettes) {
    const int teams[] = {0, 1, 2, 5};
    for (TeamPalette p : {TeamPalette::Standard, TeamPalette::ColorBlind}) {
        for (int i : teams) {
            for (int j : teams) {
                // Takes each pair once, six per palette, and skips comparing a colour with itself,
                // where the distance would be 0.
                if (i < j) {
                    EXPECT_GT(ColorDistance(TeamColor(i, p), TeamColor(j, p)), 0.35f)
                        << i << " " << j << " palette " << static_cast<int>(p);
                }
            }
        }
    }
}

TEST_F(LooksTest, ArenaDressesEveryObstacleWithinItsBox) {
    ArenaLayout layout;
    layout.size = Vec2(40, 30);
    // Each entry is a box's centre and full size. The centre's height is half the box's, so all of
    // them stand on the floor at y = 0.
    layout.obstacles = {
        {Vec3(0, 1, 10), Vec3(12, 2, 1)},            // wall
        {Vec3(-8, 1.5f, 0), Vec3(1, 3, 1)},          // pillar
        {Vec3(5, 0.6f, -4), Vec3(1.2f, 1.2f, 1.2f)}, // crate
        {Vec3(10, 0.3f, 5), Vec3(3, 0.6f, 0.6f)},    // low barrier
        {Vec3(-12, 1, -8), Vec3(1, 2, 9)},           // wall along z
    };
    GameObject& parent = world.CreateObject("Arena");
    BuildArenaLook(parent, layout);
    std::vector<MeshRenderer*> all = Renderers(parent);
    for (const auto& [centre, size] : layout.obstacles) {
        SCOPED_TRACE(::testing::Message() << centre.x << "," << centre.z);
        // The renderer standing at the box's centre matches the collider's box closely,
        // so nothing looks solid where one can walk, or open where one cannot.
        const MeshRenderer* found = nullptr;
        for (MeshRenderer* r : all) {
            // The parent check singles out the obstacle's main body. Trim attached below it can
            // share the same centre but has a different extent.
            if (Distance(r->transform().position(), centre) < 1e-4f && r->gameObject().parent() != nullptr &&
                r->gameObject().parent()->name() == "ArenaLook") {
                found = r;
            }
        }
        ASSERT_NE(found, nullptr);
        Bounds b = found->WorldBounds();
        // Compares opposite corners. The first wall, centred at (0, 1, 10) with size (12, 2, 1),
        // must reach from about (-6, 0, 9.5) to (6, 2, 10.5), and the 0.2 is the total offset of a
        // corner over all three axes.
        EXPECT_LT(glm::length(b.min - (centre - size * 0.5f)), 0.2f);
        EXPECT_LT(glm::length(b.max - (centre + size * 0.5f)), 0.2f);
    }
    // The floor covers the layout, a sun lights it.
    GameObject* floor = parent.Find("ArenaLook/Floor");
    ASSERT_NE(floor, nullptr);
    Bounds fb = floor->GetComponent<MeshRenderer>()->WorldBounds();
    EXPECT_NEAR(fb.max.x - fb.min.x, 40, 1e-3f);
    EXPECT_NEAR(fb.max.z - fb.min.z, 30, 1e-3f);
    // The floor's upper face must lie at y = 0, the height at which the obstacles' boxes begin.
    EXPECT_NEAR(fb.max.y, 0, 1e-3f);
    std::vector<Light*> lights;
    parent.GetComponentsInChildren<Light>(lights);
    EXPECT_EQ(lights.size(), 1u);
    // Decorations stay off the playing floor unless they are flat markings: no raised
    // vertex inside the floor's rectangle belongs to anything but an obstacle.
    for (MeshRenderer* r : all) {
        const GameObject& o = r->gameObject();
        bool obstacle = false;
        for (const auto& [centre, size] : layout.obstacles) {
            bool here = Distance(o.transform().position(), centre) < 1e-4f;
            // Trim counts as part of an obstacle when its immediate parent stands at the box's
            // centre. The search goes one level up, so a part nested deeper and placed off the
            // centre would be treated as a decoration.
            bool parentHere = o.parent() != nullptr && Distance(o.parent()->transform().position(), centre) < 1e-4f;
            obstacle = obstacle || here || parentHere;
        }
        if (obstacle) {
            continue;
        }
        Mat4 m = o.transform().localToWorld();
        int raised = 0;
        for (const Vertex& v : r->mesh->data().vertices) {
            Vec3 p = Vec3(m * Vec4(v.position, 1));
            // The limits are half the 40 by 30 floor less 0.1, which leaves out anything standing
            // along the edge. Heights up to 0.05 pass as flat markings. World coordinates can be
            // used directly because the arena's parent was left at the origin.
            raised += std::abs(p.x) < 19.9f && std::abs(p.z) < 14.9f && p.y > 0.05f ? 1 : 0;
        }
        EXPECT_EQ(raised, 0) << o.name();
    }
}

TEST_F(LooksTest, CageItemAndWreckAreSizedForTheFloor) {
    GameObject& parent = world.CreateObject("Props");
    GameObject* cage = BuildCageModel(parent, TeamColor(1)).get();
    ASSERT_NE(cage, nullptr);
    // Each prop is measured in its own frame, so the parent they share and any offset within it do
    // not matter.
    Bounds cb = LocalBounds(*cage);
    EXPECT_NEAR(cb.min.y, 0, 0.02f);
    EXPECT_NEAR(cb.max.y, 2.3f, 0.2f);
    EXPECT_NEAR(cb.max.x - cb.min.x, 1.3f, 0.2f);
    // A hero (about 0.9 wide) fits between the bars.
    EXPECT_GT(cb.max.x - cb.min.x, 1.05f);
    GameObject* item = BuildHealthItemModel(parent).get();
    ASSERT_NE(item, nullptr);
    Bounds ib = LocalBounds(*item);
    EXPECT_NEAR(ib.min.y, 0, 0.02f);
    EXPECT_GT(ib.max.y, 0.8f);
    EXPECT_LT(ib.max.y, 1.6f);
    GameObject* wreck = BuildWreckModel(parent, colors::Yellow).get();
    ASSERT_NE(wreck, nullptr);
    Bounds wb = LocalBounds(*wreck);
    EXPECT_GT(wb.max.y, 0.3f);
    EXPECT_LT(wb.max.y, 1.2f);
}

TEST(LookGallery, BuildsEveryModelWithACamera) {
    World world;
    BuildLookGallery(world);
    // Expected counts come from the content tables, three figures per hero and one per robot kind,
    // so ten heroes make thirty. Adding a hero to the table needs no change here.
    EXPECT_EQ(world.FindAllWithTag("GalleryHero").size(), Content().heroes.size() * 3);
    EXPECT_EQ(world.FindAllWithTag("GalleryRobot").size(), Content().robots.size());
    GameObject* cam = world.FindWithTag("MainCamera");
    ASSERT_NE(cam, nullptr);
    EXPECT_NE(cam->GetComponent<Camera>(), nullptr);
    EXPECT_NE(world.FindByName("Cage"), nullptr);
    EXPECT_NE(world.FindByName("HealthItem"), nullptr);
    EXPECT_NE(world.FindByName("Wreck"), nullptr);
    // This test installs no renderer, so the gallery's objects must get through their first frames
    // without one.
    for (int i = 0; i < 3; ++i) {
        world.Frame(1.0 / 60);
    }
}

} // namespace
} // namespace cagebreak
