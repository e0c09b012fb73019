// The storage implementations directly, under concurrency: group commit on SQLite and the
// connection pool on PostgreSQL must give the same answers as one writer would.
#include "server_fixture.h"

#include <thread>

namespace cagebreak::server::test {
namespace {

class StorageTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        std::string url = "sqlite:" + dir_.File("s.sqlite");
        if (GetParam() == "postgresql") {
            if (!PgUrl()) {
                GTEST_SKIP() << "CAGEBREAK_TEST_PG_URL is not set (start one with tools/pg-test-server.sh)";
            }
            url = PgUrl();
        }
        std::string error;
        storage_ = OpenStorage(url, StorageOptions{}, &error);
        ASSERT_TRUE(storage_) << error;
    }

    int64_t NewPlayer() {
        LoginOutcome out = storage_->Login(title_, Unique("hash"), true, Unique("ticket"), 1, 0);
        EXPECT_TRUE(out.found && out.created);
        return out.playerId;
    }

    TempDir dir_;
    std::string title_ = Unique("t");
    std::unique_ptr<Storage> storage_;
};

TEST_P(StorageTest, ConcurrentWritesAreAllKeptAndVersionsCountEveryOne) {
    constexpr int kThreads = 16, kWrites = 40;
    std::vector<int64_t> players;
    for (int i = 0; i < kThreads; ++i) {
        players.push_back(NewPlayer());
    }
    int64_t shared = NewPlayer();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 1; i <= kWrites; ++i) {
                ASSERT_TRUE(storage_->UpdatePlayerData(players[t], {{"coin", std::to_string(i)}}, 32).ok);
                ASSERT_TRUE(storage_->UpdatePlayerData(shared, {{"k" + std::to_string(t), std::to_string(i)}}, 32).ok);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        PlayerData d = storage_->GetPlayerData(players[t]);
        EXPECT_EQ(d.data, (KeyValues{{"coin", std::to_string(kWrites)}}));
        EXPECT_EQ(d.version, kWrites);
    }
    PlayerData s = storage_->GetPlayerData(shared);
    EXPECT_EQ(s.version, kThreads * kWrites);
    EXPECT_EQ(s.data.size(), static_cast<size_t>(kThreads));
}

TEST_P(StorageTest, ARefusedWriteInABatchLeavesTheOthersIntact) {
    int64_t a = NewPlayer(), b = NewPlayer();
    ASSERT_TRUE(storage_->UpdatePlayerData(a, {{"x", "1"}, {"y", "1"}}, 2).ok);
    std::thread over([&] { EXPECT_FALSE(storage_->UpdatePlayerData(a, {{"z", "1"}}, 2).ok); });
    std::thread fine([&] { EXPECT_TRUE(storage_->UpdatePlayerData(b, {{"z", "1"}}, 2).ok); });
    over.join();
    fine.join();
    EXPECT_EQ(storage_->GetPlayerData(a).data, (KeyValues{{"x", "1"}, {"y", "1"}}));
    EXPECT_EQ(storage_->GetPlayerData(a).version, 1);
    EXPECT_EQ(storage_->GetPlayerData(b).data, (KeyValues{{"z", "1"}}));
}

TEST_P(StorageTest, OnlyOneOfManyRacingPlayersGetsAName) {
    constexpr int kThreads = 8;
    std::vector<int64_t> players;
    for (int i = 0; i < kThreads; ++i) {
        players.push_back(NewPlayer());
    }
    std::atomic<int> won{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::string name = t % 2 ? "Racer" : "RACER";
            won += storage_->SetDisplayName(players[t], name, "racer") == NameOutcome::Ok;
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(won.load(), 1);
}

TEST_P(StorageTest, SignInFindsTheSameAccountFromManyThreadsAtOnce) {
    std::string hash = Unique("same-device");
    std::vector<std::thread> threads;
    std::vector<LoginOutcome> outcomes(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] { outcomes[t] = storage_->Login(title_, hash, true, Unique("tk"), 1, 0); });
    }
    for (auto& th : threads) {
        th.join();
    }
    int created = 0;
    for (const auto& o : outcomes) {
        EXPECT_TRUE(o.found);
        EXPECT_EQ(o.playerId, outcomes[0].playerId);
        created += o.created;
    }
    EXPECT_EQ(created, 1);
    EXPECT_FALSE(storage_->Login(title_, Unique("nobody"), false, Unique("tk"), 1, 0).found);
}

TEST_P(StorageTest, SessionsExpireAndArePurged) {
    LoginOutcome out = storage_->Login(title_, Unique("h"), true, "ticket-hash-" + title_, 5000, 0);
    auto found = storage_->FindSession("ticket-hash-" + title_);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->playerId, out.playerId);
    EXPECT_EQ(found->titleId, title_);
    EXPECT_EQ(found->expiresAtMs, 5000);
    EXPECT_GE(storage_->PurgeExpiredSessions(5000), 1);
    EXPECT_FALSE(storage_->FindSession("ticket-hash-" + title_));
}

TEST_P(StorageTest, TitleDataReplaceAndSet) {
    storage_->ReplaceTitleData(title_, {{"a", "1"}, {"quote\"d", "back\\slash"}});
    storage_->SetTitleValue(title_, "b", "2");
    EXPECT_EQ(storage_->GetTitleData(title_), (KeyValues{{"a", "1"}, {"b", "2"}, {"quote\"d", "back\\slash"}}));
    storage_->ReplaceTitleData(title_, {{"c", "3"}});
    EXPECT_EQ(storage_->GetTitleData(title_), (KeyValues{{"c", "3"}}));
    EXPECT_EQ(storage_->SchemaVersion(), 1);
}

INSTANTIATE_TEST_SUITE_P(Storage, StorageTest, ::testing::ValuesIn(StorageKinds()),
                         [](const auto& info) { return info.param; });

TEST(SqliteStorage, ReopeningKeepsDataAndDoesNotRerunMigrations) {
    TempDir dir;
    std::string url = "sqlite:" + dir.File("r.sqlite");
    int64_t id;
    {
        auto s = OpenStorage(url, StorageOptions{}, nullptr);
        ASSERT_TRUE(s);
        id = s->Login("t", "h", true, "tk", 1, 0).playerId;
        s->UpdatePlayerData(id, {{"coin", "5"}}, 32);
    }
    auto s = OpenStorage(url, StorageOptions{}, nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetPlayerData(id).data, (KeyValues{{"coin", "5"}}));
    EXPECT_EQ(s->SchemaVersion(), 1);
}

TEST(Storage, UnusableDatabasesAreReportedWithoutSecrets) {
    std::string error;
    EXPECT_FALSE(OpenStorage("sqlite:/nonexistent-dir/x/y.sqlite", StorageOptions{}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(RedactDatabaseUrl("postgresql://user:hunter2@db:5432/app?sslmode=require&password=x"),
              "postgresql://user:***@db:5432/app");
    EXPECT_EQ(RedactDatabaseUrl("postgresql://user@db/app"), "postgresql://user@db/app");
}

} // namespace
} // namespace cagebreak::server::test
