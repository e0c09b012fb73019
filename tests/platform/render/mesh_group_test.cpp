// Mesh groups: a model of many parts is one instance of one merged mesh, copies batch
// whatever their colours, and a part the group cannot draw is drawn alone, exactly once.

#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/mesh_group.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/renderer.h"

#include <gtest/gtest.h>

#include <functional>

namespace cagebreak {
namespace {

class MeshGroupTest : public ::testing::Test {
protected:
    MeshGroupTest() {
        RendererOptions o;
        o.null = true;
        o.qualityLevel = 4; // with the shadow pass
        renderer = &InstallRenderer(world, o);
        GameObject& c = world.CreateObject("Camera");
        c.SetTag("MainCamera");
        c.transform().SetPosition(Vec3(0, 10, -20));
        c.transform().LookAt(Vec3(0, 0, 0));
        c.AddComponent<Camera>().clearMode = ClearMode::SolidColor; // no sky draw in the counts
        GameObject& sun = world.CreateObject("Sun");
        sun.transform().SetForward(Normalize(Vec3(1, -2, 1)));
        sun.AddComponent<Light>();
        body = MakeMesh(meshes::Box());
        head = MakeMesh(meshes::Sphere(0.4f, 12, 8));
        lamp = MakeMesh(meshes::Cylinder(0.1f, 0.3f, 8));
    }

    // Four pieces on three meshes: a body, a head on it, a lamp and a second body part.
    struct Model {
        GameObject* root;
        MeshGroup* group;
        MeshRenderer* body;
        MeshRenderer* head;
        MeshRenderer* lamp;
        MeshRenderer* trim;
    };
    Model AddModel(Vec3 at, Color paint) {
        GameObject& root = world.CreateObject("Model");
        root.transform().SetPosition(at);
        auto part = [&](GameObject& parent, MeshPtr mesh, Material m, Vec3 offset) -> MeshRenderer& {
            GameObject& o = world.CreateObject("Piece", &parent);
            o.transform().SetLocalPosition(offset);
            return o.AddComponent<MeshRenderer>(std::move(mesh), m);
        };
        Model m{};
        m.root = &root;
        m.body = &part(root, body, SolidMaterial(paint), Vec3(0, 0.5f, 0));
        m.head = &part(m.body->gameObject(), head, SolidMaterial(paint), Vec3(0, 0.9f, 0));
        Material glow = SolidMaterial(colors::White);
        glow.emissive = Color(1, 0.8f, 0.2f, 1);
        m.lamp = &part(root, lamp, glow, Vec3(0.4f, 1, 0));
        m.trim = &part(root, body, SolidMaterial(colors::Gray), Vec3(0, 0.05f, 0));
        m.group = &root.AddComponent<MeshGroup>();
        m.group->Collect();
        return m;
    }
    int64_t ModelTriangles() const {
        return static_cast<int64_t>(2 * body->triangleCount() + head->triangleCount() + lamp->triangleCount());
    }

    World world;
    Renderer* renderer = nullptr;
    MeshPtr body, head, lamp;
};

TEST_F(MeshGroupTest, CopiesOfAModelDrawAsOneBatchPerPassWhateverTheirMaterials) {
    Model a = AddModel(Vec3(-3, 0, 0), Color::Hex(0x3a86ff));
    Model b = AddModel(Vec3(0, 0, 0), Color::Hex(0xffbe0b));
    Model c = AddModel(Vec3(3, 0, 0), Color::Hex(0xff3d8b));
    b.head->material.emissive = Color(1, 1, 1, 0.9f); // a hit flash on one part of one copy
    ASSERT_EQ(a.group->pieceCount(), 4u);
    EXPECT_EQ(a.group->mesh(), b.group->mesh()) << "same part meshes in the same order share the merged mesh";
    EXPECT_EQ(a.group->mesh(), c.group->mesh());
    EXPECT_EQ(a.group->mesh()->triangleCount(), static_cast<size_t>(ModelTriangles()));

    world.Frame(1.0 / 60);
    const RenderStats& s = renderer->stats();
    EXPECT_EQ(s.batches, 1);
    EXPECT_EQ(s.drawCalls, 2) << "one shadow draw and one camera draw for twelve parts";
    EXPECT_EQ(s.visible, 12);
    EXPECT_EQ(s.shadowCasters, 12);
    EXPECT_EQ(s.triangles, 2 * 3 * ModelTriangles());
}

// Whoever draws a part, the group or the part on its own, draws it once; a part that
// cannot be in the merged mesh this frame falls back to its own draw.
TEST_F(MeshGroupTest, APieceIsDrawnOnceByTheGroupOrOnItsOwn) {
    struct Case {
        const char* name;
        std::function<void(Model&, World&)> change;
        int drawCalls;
        int batches; // opaque, camera pass
        int visible;
        int casters;
    };
    MeshPtr other = MakeMesh(meshes::Capsule(0.3f, 1.2f, 8, 2));
    const Case cases[] = {
        {"as built", [](Model&, World&) {}, 2, 1, 4, 4},
        {"a part switched off", [](Model& m, World&) { m.head->SetEnabled(false); }, 2, 1, 3, 3},
        {"a part's object inactive", [](Model& m, World&) { m.lamp->gameObject().SetActive(false); }, 2, 1, 3, 3},
        {"a part destroyed", [](Model& m, World& w) { w.Destroy(m.head->gameObject()); }, 2, 1, 3, 3},
        {"a part without a shadow", [](Model& m, World&) { m.head->castShadows = false; }, 2, 1, 4, 3},
        // Drawn alone in the sorted pass (and casting nothing); the group draws the rest.
        {"a part fading out", [](Model& m, World&) { m.lamp->material.baseColor.a = 0.5f; }, 3, 1, 4, 3},
        {"a part given another mesh", [other](Model& m, World&) { m.head->mesh = other; }, 4, 2, 4, 4},
        // Every part alone: body (twice) in one batch, head, lamp; shadow and camera.
        {"the group switched off", [](Model& m, World&) { m.group->SetEnabled(false); }, 6, 3, 4, 4},
        {"the group destroyed", [](Model& m, World& w) { w.Destroy(*m.group); }, 6, 3, 4, 4},
        {"the model inactive", [](Model& m, World&) { m.root->SetActive(false); }, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Model m = AddModel(Vec3(0), colors::Red);
        c.change(m, world);
        world.Frame(1.0 / 60);
        const RenderStats& s = renderer->stats();
        EXPECT_EQ(s.drawCalls, c.drawCalls) << c.name;
        EXPECT_EQ(s.batches, c.batches) << c.name;
        EXPECT_EQ(s.visible, c.visible) << c.name;
        EXPECT_EQ(s.shadowCasters, c.casters) << c.name;
        world.Destroy(*m.root);
        world.Frame(1.0 / 60);
        ASSERT_EQ(renderer->stats().visible, 0) << c.name << ": cleared for the next case";
    }
}

TEST_F(MeshGroupTest, PiecesAreCulledOnTheirOwnAndAModelOutOfViewIsNotDrawn) {
    renderer->SetQualityLevel(0); // the camera pass alone
    Model near = AddModel(Vec3(0), colors::Red);
    near.lamp->gameObject().transform().SetLocalPosition(Vec3(500, 0, 0)); // far off to the side
    AddModel(Vec3(0, 0, -60), colors::Red);                                // behind the camera
    world.Frame(1.0 / 60);
    const RenderStats& s = renderer->stats();
    EXPECT_EQ(s.visible, 3);
    EXPECT_EQ(s.culled, 5);
    EXPECT_EQ(s.drawCalls, 1);
    EXPECT_EQ(s.triangles, ModelTriangles()) << "only the copy in view is submitted";
}

TEST_F(MeshGroupTest, CollectLeavesANestedGroupItsPiecesAndSharesAcrossHierarchyOrder) {
    Model outer = AddModel(Vec3(-3, 0, 0), colors::Red);
    // A nested group (a carried prop) keeps its own part.
    GameObject& prop = world.CreateObject("Prop", outer.root);
    prop.AddComponent<MeshRenderer>(lamp, SolidMaterial(colors::White));
    prop.AddComponent<MeshGroup>().Collect();
    outer.group->Collect();
    EXPECT_EQ(outer.group->pieceCount(), 4u) << "the prop's part stays with its own group";
    EXPECT_EQ(prop.GetComponent<MeshGroup>()->pieceCount(), 1u);

    // The same part meshes built in another order share the merged mesh.
    GameObject& other = world.CreateObject("Other");
    auto part = [&](MeshPtr mesh) { world.CreateObject("Piece", &other).AddComponent<MeshRenderer>(mesh, Material{}); };
    part(lamp);
    part(body);
    part(head);
    part(body);
    auto& group = other.AddComponent<MeshGroup>();
    group.Collect();
    EXPECT_EQ(group.mesh(), outer.group->mesh());

    renderer->SetQualityLevel(0);
    world.Frame(1.0 / 60);
    EXPECT_EQ(renderer->stats().batches, 2) << "the two models, and the prop's own group";
    EXPECT_EQ(renderer->stats().visible, 9);
}

// A region of static dressing: the renderers stay where they are, the group elsewhere.
TEST_F(MeshGroupTest, AGroupGivenRenderersDrawsThemWhereverTheyAreInTheHierarchy) {
    renderer->SetQualityLevel(0);
    std::vector<MeshRenderer*> props;
    for (int i = 0; i < 3; ++i) {
        GameObject& o = world.CreateObject("Prop");
        o.transform().SetPosition(Vec3(static_cast<float>(i) * 2 - 2, 0, 0));
        props.push_back(&o.AddComponent<MeshRenderer>(i == 1 ? head : body, SolidMaterial(colors::Gray)));
    }
    GameObject& region = world.CreateObject("Region");
    region.AddComponent<MeshGroup>().Collect(props);
    world.Frame(1.0 / 60);
    EXPECT_EQ(renderer->stats().drawCalls, 1);
    EXPECT_EQ(renderer->stats().visible, 3);
    region.SetActive(false);
    world.Frame(1.0 / 60);
    EXPECT_EQ(renderer->stats().drawCalls, 2) << "drawn alone again: the body twice in one batch, the head";
    EXPECT_EQ(renderer->stats().visible, 3);
}

// A merged mesh lives while a group draws it; a template whose copies come and go
// (wrecks, robots) keeps its model's with a keeper, so the next copy finds it merged.
TEST_F(MeshGroupTest, AKeeperHoldsTheMergedMeshOfTheFirstCopyPastTheLastOne) {
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept" : "not kept");
        // Piece meshes of this case alone, so no other group holds the merged mesh.
        MeshPtr a = MakeMesh(meshes::Box(Vec3(1, 2, 3)));
        MeshPtr b = MakeMesh(meshes::Sphere(0.3f, 10, 6));
        auto keeper = std::make_unique<MergedMeshKeeper>();
        auto copy = [&]() -> std::weak_ptr<const Mesh> {
            GameObject& root = world.CreateObject("Copy");
            for (const MeshPtr& m : {a, b, a}) {
                world.CreateObject("Piece", &root).AddComponent<MeshRenderer>(m, Material{});
            }
            auto& group = root.AddComponent<MeshGroup>();
            group.Collect();
            if (kept) {
                keeper->Keep(group);
            }
            std::weak_ptr<const Mesh> merged = group.mesh();
            world.Destroy(root);
            world.Frame(1.0 / 60);
            return merged;
        };
        std::weak_ptr<const Mesh> first = copy();
        EXPECT_EQ(!first.expired(), kept) << "past the last copy";
        std::weak_ptr<const Mesh> second = copy();
        EXPECT_EQ(!first.owner_before(second) && !second.owner_before(first), kept) << "the next copy's";
        keeper.reset();
        EXPECT_TRUE(second.expired()) << "released with the keeper";
    }
}

} // namespace
} // namespace cagebreak
