/*
 * Drives the fake back-end client and checks that its answers follow the back-end's rules for
 * accounts, names and stored data. Operations take an owner token and two continuations, which run
 * when the test pumps the dispatcher with RunPending. The tests can therefore queue several calls,
 * pump once and compare the logged order with the order of the calls. Faults and holds are set per
 * operation, before the call they are meant for.
 */
#include "platform/backend/fake_backend_client.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace cagebreak::backend {
namespace {

TEST(FakeBackendClient, AnswersLikeTheBackEndThroughTheDispatcher) {
    MainThreadDispatcher d;
    FakeBackendClient fake(d);
    std::vector<std::string> log;
    auto failed = [&](const BackendError& e) { log.push_back("fail:" + e.message); };

    // With account creation off, an unknown device is refused, which gives the first log entry.
    fake.Login(
        "device", false, {}, [&](const LoginResult&) { log.push_back("in"); }, failed);
    EXPECT_TRUE(log.empty()) << "never inline";
    d.RunPending();
    fake.Login(
        "device", true, {}, [&](const LoginResult& r) { log.push_back(r.created ? "created" : "in"); }, failed);
    fake.TakeName("Bot_1");
    // Name clashes ignore case: "Bot_1" is taken, so "bot_1" is refused.
    fake.UpdateDisplayName(
        "bot_1", {}, [&] { log.push_back("named"); }, failed);
    fake.UpdateDisplayName(
        "Hero", {}, [&] { log.push_back("named"); }, failed);
    fake.UpdatePlayerData(
        {{"coin", "5"}, {"diamond", "1"}}, {}, [&] { log.push_back("wrote"); }, failed);
    // Writes only coin. The diamond of the earlier write has to survive, because a write merges
    // keys and does not replace the whole set.
    fake.UpdatePlayerData(
        {{"coin", "6"}}, {}, [&] { log.push_back("wrote"); }, failed);
    fake.GetPlayerData(
        fake.PlayerId(), {}, [&](const PlayerData& p) { log.push_back("coin=" + p.data.at("coin")); }, failed);
    fake.FailNext(BackendOp::GetServerTime, "offline");
    fake.GetServerTime(
        {}, [&](const ServerTime&) { log.push_back("time"); }, failed);
    d.RunPending();
    EXPECT_EQ(log, (std::vector<std::string>{"fail:User not found", "created", "fail:Name not available", "named",
                                             "wrote", "wrote", "coin=6", "fail:offline"}));
    EXPECT_EQ(fake.StoredData(), (KeyValues{{"coin", "6"}, {"diamond", "1"}}));

    // Kept on the heap so that the owner can end between the call and the pump, while the answer
    // is still queued.
    Lifetime* owner = new Lifetime;
    bool ran = false;
    fake.GetTitleData(
        owner->Token(), [&](const KeyValues&) { ran = true; }, nullptr);
    delete owner;
    d.RunPending();
    EXPECT_FALSE(ran);
}

TEST(FakeBackendClient, RefusesTheDisplayNamesTheBackEndRefuses) {
    MainThreadDispatcher d;
    FakeBackendClient fake(d);
    fake.Login("device", true, {}, nullptr, nullptr);
    struct Case {
        std::string name;
        bool allowed;
    };
    // Lengths 3 and 25 are the accepted ends, with 2 and 26 just outside them. Markup, a space at
    // either end and a tab are refused at lengths that would otherwise pass.
    const Case cases[] = {
        {"Nova", true},
        {"abc", true},
        {std::string(25, 'n'), true},
        {"\xc3\xa9\xc3\xa9\xc3\xa9", true}, // three letters, six bytes
        {"ab", false},
        {std::string(26, 'n'), false},
        {"No<b>va", false},
        {" Nova", false},
        {"Nova ", false},
        {"No\tva", false},
    };
    for (const Case& c : cases) {
        // Made anew for each name, so an error left by one row cannot satisfy the next.
        std::optional<BackendError> error;
        bool named = false;
        fake.UpdateDisplayName(
            c.name, {}, [&] { named = true; }, [&](const BackendError& e) { error = e; });
        d.RunPending();
        EXPECT_EQ(named, c.allowed) << c.name;
        if (!c.allowed) {
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ(error->code, protocol::code::kInvalidDisplayName) << c.name;
            EXPECT_EQ(error->status, 400) << c.name;
        }
    }
}

TEST(FakeBackendClient, HeldAnswersWaitForTheirReleaseInCallOrder) {
    MainThreadDispatcher d;
    FakeBackendClient fake(d);
    fake.SetTitleData({{"match_time", "90"}});
    std::vector<std::string> order;
    fake.Hold(BackendOp::GetTitleData);
    // The fault belongs to the first of the two calls below, even though its answer is held: the
    // release then delivers one failure and one success.
    fake.FailNext(BackendOp::GetTitleData, "offline");
    fake.GetTitleData(
        {}, [&](const KeyValues&) { order.push_back("title"); },
        [&](const BackendError& e) { order.push_back("title failed: " + e.message); });
    fake.GetTitleData(
        {}, [&](const KeyValues& kv) { order.push_back("title " + kv.at("match_time")); }, nullptr);
    fake.GetServerTime(
        {}, [&](const ServerTime&) { order.push_back("time"); }, nullptr);
    // Only the time answer comes through, since its operation is not held.
    d.RunPending();
    EXPECT_EQ(order, (std::vector<std::string>{"time"}));
    fake.Release(BackendOp::GetTitleData);
    // A release alone runs nothing here; the freed answers still go through the dispatcher and
    // need this pump.
    d.RunPending();
    EXPECT_EQ(order, (std::vector<std::string>{"time", "title failed: offline", "title 90"}));
}

} // namespace
} // namespace cagebreak::backend
