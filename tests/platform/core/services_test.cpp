// The log and the main-thread dispatcher.

#include "platform/core/dispatcher.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace cagebreak {
namespace {

// The sink's level is Info, so the Debug call leaves nothing and the Error line sits at index 1.
// The newline in its text comes back as a space, so one call cannot pass for two lines.
TEST(Log, PlainLinesWithLevelsAndNoForgedLines) {
    MemoryLogSink sink(LogLevel::Info);
    log::Debug("hidden");
    log::Info("hello");
    log::Error("bad\nforged line");
    auto lines = sink.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, LogLevel::Info);
    EXPECT_EQ(lines[1].text, "bad forged line");
    EXPECT_EQ(sink.Count("bad", LogLevel::Error), 1);
}

TEST(Dispatcher, RunsPostedWorkOnTheMainThreadInOrderAtFrameStart) {
    World world;
    // The workers only post and never touch this vector, so it needs no lock as long as the posted
    // closures run on the main thread.
    std::vector<int> order;
    std::atomic<int> offMain{0};
    std::thread::id mainId = std::this_thread::get_id();
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                world.dispatcher().Post([&, t, i] {
                    if (std::this_thread::get_id() != mainId) {
                        ++offMain;
                    }
                    // Packs poster and sequence into one number: t = 2, i = 7 gives 2007, and 2007
                    // / 1000 gives back poster 2, as i stays below 50.
                    order.push_back(t * 1000 + i);
                });
            }
        });
    }
    // Joining first puts all 200 items in the queue before the one frame that must run them.
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_TRUE(order.empty()); // nothing runs until the frame loop runs it
    world.Frame(0);
    EXPECT_EQ(order.size(), 200u);
    EXPECT_EQ(offMain.load(), 0);
    // Each poster's items keep their posting order.
    for (int t = 0; t < 4; ++t) {
        int last = -1;
        for (int v : order) {
            if (v / 1000 == t) {
                EXPECT_GT(v, last);
                last = v;
            }
        }
    }
}

TEST(Dispatcher, WorkPostedWhileRunningWaitsForTheNextFrame) {
    World world;
    int ran = 0;
    world.dispatcher().Post([&] {
        ++ran;
        // Posted while the queue is being run, so the first frame leaves ran at 1 and the second
        // brings it to 2.
        world.dispatcher().Post([&] { ++ran; });
    });
    world.Frame(0);
    EXPECT_EQ(ran, 1);
    world.Frame(0);
    EXPECT_EQ(ran, 2);
}

TEST(Dispatcher, RefusesToRunOffTheMainThread) {
    MainThreadDispatcher d;
    int ran = 0;
    d.Post([&] { ++ran; });
    MemoryLogSink sink;
    // The refused call must leave the item queued, since the call on the main thread below still
    // runs it.
    std::thread([&] { d.RunPending(); }).join();
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(sink.Contains("off the main thread"));
    d.RunPending();
    EXPECT_EQ(ran, 1);
}

} // namespace
} // namespace cagebreak
