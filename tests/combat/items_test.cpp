// Health items: picking up with the progress circle and its watchdog, limits, use and drop.

#include "combat/items.h"
#include "combat_fixture.h"

#include <gtest/gtest.h>

namespace cagebreak {
namespace {

using test::CombatFixture;
using test::FighterOptions;
using test::FighterParts;

// Builds the two sides of a pick-up and a player's item counter for the tests below. A trigger
// sphere on the fighter meets an item's trigger, the item's circle fills while they overlap, and a
// full circle hands the item to the fighter's health controller. The tests run simulated time
// through that path, or call the controller directly, and then compare held items, circle state
// and counter text.
struct ItemFixture : CombatFixture {
    Handle<Text> count;

    // The field is a child of the fighter's root, so moving the fighter moves its reach of 1.5
    // units too. The speed sets how fast an item's circle fills.
    PickUpField& Field(FighterParts& f, float speed) {
        GameObject& o = world.CreateObject("Field", &f.root());
        o.SetLayer(kLayerSensor);
        o.AddComponent<SphereCollider>(1.5f).SetTrigger(true);
        auto& field = o.AddComponent<PickUpField>();
        field.healthController = Handle<HealthController>(f.hc);
        field.speed = speed;
        return field;
    }
    // The circle is one object behind two handles: cicle switches it on and off, cicleFill sets
    // how full it is. It starts hidden, as no pick-up is running yet.
    ItemPickUp& Item(Vec3 at) {
        GameObject& o = world.CreateObject("Item");
        o.SetTag("HealthItem");
        o.SetLayer(kLayerItem);
        o.transform().SetPosition(at);
        o.AddComponent<SphereCollider>(0.3f).SetTrigger(true);
        auto& ip = o.AddComponent<ItemPickUp>();
        GameObject& circle = world.CreateObject("Circle", &o);
        circle.SetActive(false);
        ip.cicle = Handle<GameObject>(&circle);
        ip.cicleFill = Handle<Image>(&circle.AddComponent<Image>());
        return ip;
    }
    // The text must be set on the HUD before a count is read. Only a fighter linked here writes to
    // it, so fighters without this call leave the counter alone.
    void MakePlayer(FighterParts& f) {
        count = Handle<Text>(&world.CreateObject("count").AddComponent<Text>());
        hud->txtHealthItem = count;
        f.c->gUIController = Handle<GUIController>(hud);
    }
    std::string Count() const { return GUIController::GetText(count); }
};

TEST(UsingItems, HealsByHalfOrToFullAndKeepsTheItemAtFullHealth) {
    struct Case {
        int max;
        float before;
        float after;
        size_t left;
    };
    // The item adds half of the maximum, rounded down, and is capped: 600 + 500 stops at 1000. At
    // full health it is not spent. With a maximum of 1001 it adds 500, so 300 becomes 800 and 501
    // just reaches 1001.
    for (const Case& k : {Case{1000, 300, 800, 0}, Case{1000, 600, 1000, 0}, Case{1000, 1000, 1000, 1},
                          Case{1001, 300, 800, 0}, Case{1001, 501, 1001, 0}}) {
        ItemFixture f;
        auto h = f.Fighter("H", Vec3(0), FighterOptions{.maxHealth = k.max});
        f.MakePlayer(h);
        h.hc->PickUpHealth(f.world.CreateObject("held"));
        EXPECT_EQ(f.Count(), "1/2");
        h.hc->currentHealth = k.before;
        h.hc->UsingHealthItem();
        EXPECT_EQ(h.hc->currentHealth, k.after) << k.max << " " << k.before;
        EXPECT_EQ(h.hc->healthItems.size(), k.left);
        EXPECT_EQ(f.Count(), k.left == 0 ? "0/2" : "1/2");
    }
}

TEST(PickUp, FillsTheCircleThenHoldsAtMostTwo) {
    ItemFixture f;
    auto h = f.Fighter("H", Vec3(0), FighterOptions{});
    f.MakePlayer(h);
    f.Field(h, 2.0f);
    ItemPickUp& first = f.Item(Vec3(1, 0.3f, 0));
    f.Frames(3);
    EXPECT_TRUE(first.pickuping);
    EXPECT_TRUE(first.cicle->activeSelf());
    EXPECT_GT(first.fill(), 0.0f);
    // At speed 2 the circle is full within this 0.6 s. A collected item is only switched off, not
    // destroyed, which is why it can be dropped again further down.
    f.Run(0.6);
    EXPECT_FALSE(first.gameObject().activeSelf());
    EXPECT_EQ(f.Count(), "1/2");
    ItemPickUp& second = f.Item(Vec3(-1, 0.3f, 0));
    f.Run(0.7);
    EXPECT_EQ(f.Count(), "2/2");
    EXPECT_FALSE(second.gameObject().activeSelf());
    ItemPickUp& third = f.Item(Vec3(0, 0.3f, 1));
    f.Run(1.0);
    // The third item lies within reach for a whole second, yet with two already held its pick-up
    // doesn't even begin.
    EXPECT_FALSE(third.pickuping);
    EXPECT_TRUE(third.gameObject().activeSelf());
    EXPECT_EQ(h.hc->healthItems.size(), 2u);
    // Going down drops both around the fighter, circles empty.
    auto e = f.Fighter("E", Vec3(30, 0, 0), FighterOptions{.team = 1});
    f.Frames(1);
    // The fighter is moved first, so items found around (10, 10) must have been placed by the fall
    // and not left where they were collected.
    h.root().transform().SetPosition(Vec3(10, 0, 10));
    h.hc->TakeDamage(f.Shot(e, 5000));
    EXPECT_TRUE(h.hc->healthItems.empty());
    EXPECT_EQ(f.Count(), "0/2");
    for (ItemPickUp* ip : {&first, &second}) {
        Vec3 p = ip->transform().position();
        EXPECT_TRUE(ip->gameObject().activeSelf());
        EXPECT_LE(std::abs(p.x - 10), 2.0f);
        EXPECT_LE(std::abs(p.z - 10), 2.0f);
        // The items keep their own height of 0.3 and do not take the fighter's 0.
        EXPECT_FLOAT_EQ(p.y, 0.3f);
        EXPECT_EQ(ip->fill(), 0.0f);
        EXPECT_FALSE(ip->cicle->activeSelf());
    }
    h.hc->UsingHealthItem(); // nothing held while down
    EXPECT_EQ(h.hc->currentHealth, 0.0f);
}

TEST(PickUp, WalkingAwayResetsTheItem) {
    ItemFixture f;
    auto h = f.Fighter("H", Vec3(0), FighterOptions{});
    PickUpField& field = f.Field(h, 1.0f);
    ItemPickUp& item = f.Item(Vec3(1, 0.3f, 0));
    f.Run(0.3);
    ASSERT_TRUE(item.pickuping);
    // The jump comes while the circle is partly full and leaves the item 9 units away, far outside
    // the reach of 1.5.
    h.root().transform().SetPosition(Vec3(10, 0, 0));
    f.Frames(3);
    EXPECT_FALSE(item.pickuping);
    EXPECT_EQ(item.fill(), 0.0f);
    EXPECT_FALSE(item.cicle->activeSelf());
    // The field must be released along with the item, or it would still count itself as busy.
    EXPECT_FALSE(field.hasPickUp);
    EXPECT_TRUE(h.hc->healthItems.empty());
}

TEST(PickUp, TheWatchdogFreesASlowPickUpAndOnlyOneFighterCollects) {
    ItemFixture f;
    auto a = f.Fighter("A", Vec3(0), FighterOptions{.team = 0});
    auto b = f.Fighter("B", Vec3(20, 0, 0), FighterOptions{.team = 1});
    f.Field(a, 0.4f);
    f.Field(b, 0.4f);
    ItemPickUp& item = f.Item(Vec3(1, 0.3f, 0));
    // At speed 0.4 the pick-up is still running after 1.0 s. By 2.1 s the watchdog has ended it,
    // although the fighter never left.
    f.Run(1.0);
    EXPECT_TRUE(item.pickuping);
    f.Run(1.1); // the watchdog: free again, the circle restarts
    EXPECT_FALSE(item.pickuping);
    EXPECT_LT(item.fill(), 0.1f);
    b.root().transform().SetPosition(Vec3(1.5f, 0, 0.5f)); // B starts on the same item
    f.Run(0.2);
    EXPECT_TRUE(item.pickuping);
    f.Run(3.0);
    EXPECT_FALSE(item.gameObject().activeSelf());
    // Both fighters reach the item, and either may be the one to get it. The sum only demands that
    // it is collected once.
    EXPECT_EQ(a.hc->healthItems.size() + b.hc->healthItems.size(), 1u);
}

} // namespace
} // namespace cagebreak
