// Pooled storage: blocks by size class, objects and components reused without their old
// identity leaking through handles or lists, delayed calls kept in place.

#include "platform/core/game_object.h"
#include "platform/core/inline_call.h"
#include "platform/core/pool.h"
#include "platform/core/world.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace cagebreak {
namespace {

TEST(Pool, AGivenBlockServesTheNextTakeOfItsClassOnly) {
    struct Case {
        std::size_t given, taken;
        bool reused;
    };
    const Case cases[] = {
        {40, 40, true},
        {33, 64, true},  // one class
        {32, 33, false}, // the next class up
        {0, 1, true},
    };
    for (const Case& c : cases) {
        void* a = pool::Take(c.given);
        pool::Give(a, c.given);
        void* b = pool::Take(c.taken);
        EXPECT_EQ(a == b, c.reused) << c.given << " then " << c.taken;
        pool::Give(b, c.taken);
    }
    // Beyond the lists: the heap's, and given back to it.
    void* big = pool::Take(pool::kLargest + 1);
    pool::Give(big, pool::kLargest + 1);
}

TEST(Pool, ABlockIsUsableToItsWholeClass) {
    // A block taken for 33 bytes is rounded to 64; written to the end, given back and
    // taken for 64, it must hold 64 bytes (the sanitizer build checks the bounds).
    auto* p = static_cast<unsigned char*>(pool::Take(33));
    p[63] = 1;
    pool::Give(p, 33);
    auto* q = static_cast<unsigned char*>(pool::Take(64));
    q[63] = 2;
    pool::Give(q, 64);
}

TEST(Pool, SpareBlocksServeAQuarterMoreThanTheHighestUseWithoutTheHeap) {
    // A class no other test uses, so its high is the eight taken here.
    constexpr std::size_t kSize = pool::kLargest - 3 * pool::kStep;
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i) {
        blocks.push_back(pool::Take(kSize));
    }
    for (void* b : blocks) {
        pool::Give(b, kSize);
    }
    blocks.clear();
    pool::KeepSpare();
    EXPECT_EQ(pool::KeepSpare(), 0u) << "a second top-up with no new high takes nothing";
    const std::size_t before = pool::HeapBlocks();
    for (int i = 0; i < 8 + 2 + 1; ++i) { // the high, a quarter of it, and one
        blocks.push_back(pool::Take(kSize));
    }
    EXPECT_EQ(pool::HeapBlocks(), before);
    blocks.push_back(pool::Take(kSize));
    EXPECT_EQ(pool::HeapBlocks(), before + 1);
    for (void* b : blocks) {
        pool::Give(b, kSize);
    }
}

struct Marker : Component {
    int value = 0;
};

TEST(PooledObjects, HandlesOfFreedObjectsStayEmptyWhenTheirStorageIsReused) {
    World world;
    GameObject& first = world.CreateObject("shot");
    Marker& firstMarker = first.AddComponent<Marker>();
    Handle<GameObject> oldObject(first);
    Handle<Marker> oldMarker(firstMarker);
    const void* oldAddress = &first;
    world.Destroy(first);
    world.Frame(1.0 / 60);

    GameObject& second = world.CreateObject("shot");
    Marker& secondMarker = second.AddComponent<Marker>();
    EXPECT_EQ(static_cast<const void*>(&second), oldAddress); // the same storage
    EXPECT_FALSE(oldObject.valid());
    EXPECT_FALSE(oldMarker.valid());
    EXPECT_FALSE(oldObject.RefersTo(&second));
    EXPECT_EQ(Handle<Marker>(secondMarker).get(), &secondMarker);
    EXPECT_EQ(secondMarker.value, 0);
}

TEST(PooledObjects, ObjectsMadeAfterAFreeStartWithEmptyLists) {
    World world;
    GameObject& parent = world.CreateObject("parent");
    parent.AddComponent<Marker>();
    parent.AddComponent<Marker>();
    world.CreateObject("a", &parent);
    world.CreateObject("b", &parent);
    world.Destroy(parent);
    world.Frame(1.0 / 60);
    ASSERT_EQ(world.ObjectCount(), 0u);

    for (int i = 0; i < 3; ++i) {
        GameObject& o = world.CreateObject("fresh");
        EXPECT_EQ(o.childCount(), 0u);
        EXPECT_TRUE(o.components().empty());
        EXPECT_EQ(o.GetComponent<Marker>(), nullptr);
        GameObject& c = world.CreateObject("child", &o);
        EXPECT_EQ(o.childCount(), 1u);
        EXPECT_EQ(o.child(0), &c);
    }
}

TEST(InlineCall, KeepsSmallCapturesInPlaceAndDestroysEachCaptureOnce) {
    auto counter = std::make_shared<int>(0);
    std::array<char, 64> big{};
    InlineCall small = [counter] { ++*counter; };
    InlineCall large = [counter, big] { *counter += 1 + big[0]; };
    EXPECT_TRUE(small.inPlace());
    EXPECT_FALSE(large.inPlace());
    EXPECT_EQ(counter.use_count(), 3);

    InlineCall movedSmall = std::move(small);
    InlineCall movedLarge = std::move(large);
    EXPECT_FALSE(small); // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_FALSE(large); // NOLINT(bugprone-use-after-move)
    small();             // an empty call does nothing
    movedSmall();
    movedLarge();
    EXPECT_EQ(*counter, 2);
    EXPECT_EQ(counter.use_count(), 3);

    movedSmall = std::move(movedLarge); // drops the small one's capture
    EXPECT_EQ(counter.use_count(), 2);
    movedSmall = nullptr;
    EXPECT_EQ(counter.use_count(), 1);
}

struct Rescheduler : Component {
    int runs = 0;
    void Tick() {
        ++runs;
        // More delayed calls made while this one runs move the scheduler's list.
        for (int i = 0; i < 8; ++i) {
            Invoke(&Rescheduler::Nothing, 10.0);
        }
    }
    void Nothing() {}
};

TEST(InlineCall, ARepeatingCallThatSchedulesMoreKeepsRepeating) {
    World world;
    auto& r = world.CreateObject("r").AddComponent<Rescheduler>();
    r.InvokeRepeating(&Rescheduler::Tick, 0.25, 0.25);
    for (int i = 0; i < 64; ++i) {
        world.Frame(1.0 / 64);
    }
    EXPECT_EQ(r.runs, 4);
    EXPECT_TRUE(r.IsInvoking(&Rescheduler::Tick));
}

} // namespace
} // namespace cagebreak
