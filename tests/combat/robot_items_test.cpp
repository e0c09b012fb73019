// A robot destroyed while holding health items leaves them lying where it fell, as a
// downed hero does: nothing it picked up leaves play with it.

#include "combat/items.h"
#include "combat_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace cagebreak {
namespace {

using test::CombatFixture;
using test::FighterOptions;
using test::FighterParts;

// Checks that a destroyed robot's health items return to play around the spot where it fell. The
// helper gives the robot items in an untidy state, and one heavy hit then destroys it. After half
// a second the items must be active, near that spot and reset for a new pick-up.
struct RobotItems : CombatFixture {
    // A held item: inactive, its circle half filled from an abandoned pick-up.
    ItemPickUp& HeldItem(FighterParts& holder) {
        GameObject& o = world.CreateObject("Item");
        o.SetTag("HealthItem");
        o.SetLayer(kLayerItem);
        // The item starts far from the robot, so finding it near (12, -5) later proves that it was
        // moved. Its height of 0.4 must survive the move.
        o.transform().SetPosition(Vec3(-40, 0.4f, -40));
        o.AddComponent<SphereCollider>(0.3f).SetTrigger(true);
        auto& ip = o.AddComponent<ItemPickUp>();
        GameObject& circle = world.CreateObject("Circle", &o);
        ip.cicle = Handle<GameObject>(&circle);
        ip.cicleFill = Handle<Image>(&circle.AddComponent<Image>());
        ip.AddFill(0.5f);
        ip.pickuping = true;
        holder.hc->PickUpHealth(o);
        o.SetActive(false);
        return ip;
    }
};

TEST(RobotItems, ADestroyedRobotDropsWhatItHeldWhereItFell) {
    for (int held : {1, 2}) {
        RobotItems f;
        FighterParts hero = f.Fighter("H", Vec3(0), FighterOptions{.team = 1});
        FighterParts robot = f.Fighter("R", Vec3(12, 0, -5), FighterOptions{.robot = true});
        std::vector<ItemPickUp*> items;
        for (int i = 0; i < held; ++i) {
            items.push_back(&f.HeldItem(robot));
        }
        f.Frames(1);
        // The position is copied before the hit, because the robot can't be asked for it once it
        // is destroyed.
        Vec3 fell = robot.root().transform().position();
        Handle<GameObject> robotObject(&robot.root());
        robot.hc->TakeDamage(f.Shot(hero, 5000));
        f.Run(0.5);
        ASSERT_FALSE(robotObject.valid()) << "the robot is gone";
        // These pointers outlive the robot because the items are objects of their own, not
        // children of it.
        for (ItemPickUp* ip : items) {
            GameObject& item = ip->gameObject();
            EXPECT_TRUE(item.activeSelf()) << held << " held: lying again";
            Vec3 p = item.transform().position();
            EXPECT_LE(std::abs(p.x - fell.x), 2.0f);
            EXPECT_LE(std::abs(p.z - fell.z), 2.0f);
            EXPECT_EQ(p.y, 0.4f) << "on its own height";
            EXPECT_FALSE(ip->pickuping);
            EXPECT_EQ(ip->fill(), 0.0f);
            EXPECT_FALSE(ip->cicle->activeSelf());
        }
    }
}

} // namespace
} // namespace cagebreak
