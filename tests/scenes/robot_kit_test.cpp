// Robots are built at every spawn from their template: what is the same for every robot
// of a kind (animator controllers, templates, meshes) is made once with the template and
// shared, and a copy built from it is the robot a fresh template builds.

#include "combat/health_controller.h"
#include "fighter/character.h"
#include "motion/bot_movement.h"
#include "platform/anim/animator.h"
#include "platform/core/messages.h"
#include "platform/core/world.h"
#include "platform/render/mesh_group.h"
#include "platform/render/mesh_renderer.h"
#include "scenes/arena_session.h"
#include "scenes/fighter_templates.h"
#include "scenes/hero_table.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace cagebreak {
namespace {

// Every object below `o` in creation order: its name, its components' types, and the
// meshes and colours it draws with.
std::vector<std::string> Tree(const GameObject& o) {
    std::vector<std::string> lines;
    std::string line = o.name() + ":";
    for (const auto& c : o.components()) {
        line += std::string(" ") + typeid(*c).name();
        if (const auto* r = dynamic_cast<const MeshRenderer*>(c.get()); r != nullptr && r->mesh) {
            line += "#" + std::to_string(r->mesh->id()) + "/" + std::to_string(r->material.baseColor.r);
        }
    }
    lines.push_back(line);
    for (const GameObject* child : o.children()) {
        for (std::string& l : Tree(*child)) {
            lines.push_back("  " + l);
        }
    }
    return lines;
}

struct Robot {
    GameObject* root = nullptr;
    Animator* body = nullptr;
    std::vector<const AnimatorController*> guns;
    BotHealth* health = nullptr;
    const MeshGroup* group = nullptr;
};

Robot Spawn(World& world, const Template& t) {
    Robot r;
    r.root = &world.Instantiate(t, Vec3(0), IdentityQuat());
    Character* c = r.root->GetComponent<Character>();
    EXPECT_NE(c, nullptr);
    if (c == nullptr) {
        return r;
    }
    auto* mv = dynamic_cast<BotMovement*>(c->characterMovement.get());
    EXPECT_NE(mv, nullptr);
    if (mv != nullptr) {
        r.body = mv->animator.get();
        for (const Handle<Animator>& gun : mv->gunAnimator) {
            r.guns.push_back(gun ? gun->controller() : nullptr);
        }
    }
    r.health = dynamic_cast<BotHealth*>(c->healthController.get());
    if (GameObject* skin = c->skin.get()) {
        r.group = skin->GetComponent<MeshGroup>();
    }
    return r;
}

TEST(RobotKit, CopiesOfAKindShareWhatIsTheSameAndAreBuiltAsAFreshTemplateBuildsThem) {
    auto content = LoadContentTables(ContentDir());
    ASSERT_TRUE(content.has_value());
    ASSERT_GE(content->robots.size(), 2u);
    World world;
    InstallGameSystems(world, true);
    const AnimatorController* firstKindBody = nullptr;
    for (const RobotDef& def : content->robots) {
        SCOPED_TRACE(def.name);
        const Template kind = MakeRobotTemplate(def);
        Robot a = Spawn(world, kind);
        ASSERT_TRUE(a.group != nullptr && a.group->mesh() != nullptr);
        const uint64_t firstMerged = a.group->mesh()->id();
        world.Destroy(*a.root);
        world.Frame(0.02); // the first copy is gone before the next spawns, as in a match
        Robot b = Spawn(world, kind);
        ASSERT_NE(b.body, nullptr);
        ASSERT_NE(b.body->controller(), nullptr);
        ASSERT_EQ(b.guns.size(), static_cast<size_t>(def.guns));

        // Shared with the copy before, and among the guns; the kinds differ.
        EXPECT_EQ(b.body->controller(), a.body->controller());
        EXPECT_NE(b.body->controller(), firstKindBody);
        firstKindBody = firstKindBody != nullptr ? firstKindBody : b.body->controller();
        for (const AnimatorController* gun : b.guns) {
            ASSERT_NE(gun, nullptr);
            EXPECT_EQ(gun, a.guns.front());
            EXPECT_NE(gun, b.body->controller());
        }
        ASSERT_NE(b.group, nullptr);
        ASSERT_NE(b.group->mesh(), nullptr);
        const uint64_t merged = b.group->mesh()->id();
        EXPECT_EQ(merged, firstMerged) << "merged once, though no copy was left in between";

        // What a template made afresh builds, object for object, on the same merged mesh.
        Robot fresh = Spawn(world, MakeRobotTemplate(def));
        EXPECT_EQ(Tree(*fresh.root), Tree(*b.root));
        ASSERT_NE(fresh.group, nullptr);
        EXPECT_EQ(fresh.group->mesh()->id(), merged);

        // The world that builds a robot binds the names its clips call, even with no hero.
        for (const AnimatorController* c : {b.body->controller(), b.guns.front()}) {
            for (const auto& clip : c->clips) {
                for (const AnimationEvent& e : clip.data.events) {
                    EXPECT_TRUE(world.messages().HasName(e.function)) << e.function;
                }
            }
        }
        ASSERT_NE(b.health, nullptr);
        EXPECT_EQ(b.health->xac.name, "Wreck");
        EXPECT_EQ(b.health->HealthItem.name, "HealthItem");
        world.Destroy(*b.root);
        world.Destroy(*fresh.root);
        world.Frame(0.02);
    }
}

} // namespace
} // namespace cagebreak
