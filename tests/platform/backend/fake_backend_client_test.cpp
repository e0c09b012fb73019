#include "platform/backend/fake_backend_client.h"

#include <gtest/gtest.h>

namespace cagebreak::backend {
namespace {

TEST(FakeBackendClient, AnswersLikeTheBackEndThroughTheDispatcher) {
    MainThreadDispatcher d;
    FakeBackendClient fake(d);
    std::vector<std::string> log;
    auto failed = [&](const BackendError& e) { log.push_back("fail:" + e.message); };

    fake.Login(
        "device", false, {}, [&](const LoginResult&) { log.push_back("in"); }, failed);
    EXPECT_TRUE(log.empty()) << "never inline";
    d.RunPending();
    fake.Login(
        "device", true, {}, [&](const LoginResult& r) { log.push_back(r.created ? "created" : "in"); }, failed);
    fake.TakeName("Bot_1");
    fake.UpdateDisplayName(
        "bot_1", {}, [&] { log.push_back("named"); }, failed);
    fake.UpdateDisplayName(
        "Hero", {}, [&] { log.push_back("named"); }, failed);
    fake.UpdatePlayerData(
        {{"coin", "5"}, {"diamond", "1"}}, {}, [&] { log.push_back("wrote"); }, failed);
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

    Lifetime* owner = new Lifetime;
    bool ran = false;
    fake.GetTitleData(
        owner->Token(), [&](const KeyValues&) { ran = true; }, nullptr);
    delete owner;
    d.RunPending();
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace cagebreak::backend
