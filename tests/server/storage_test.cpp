// The storage implementations directly, under concurrency: group commit on SQLite and the
// connection pool on PostgreSQL must give the same answers as one writer would.
#include "server_fixture.h"

#include <chrono>
#include <latch>
#include <thread>

namespace cagebreak::server::test {
namespace {

// Drives one Storage object directly, mostly from several threads at once, and checks the stored
// result after they have joined. SetUp opens the storage for the kind under test, and NewPlayer
// creates the accounts that the tests write to. Titles and hashes come from Unique because a
// PostgreSQL database may be shared with other tests. The checks lean on versions and history: an
// accepted write adds one to the version and one history entry, a refused write adds neither.
class StorageTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        std::string url = "sqlite:" + dir_.File("s.sqlite");
        if (GetParam() == "postgresql") {
            if (!PgUrl()) {
                // The skip leaves SetUp at once with storage_ still null; the test body is then
                // not run, so nothing uses it.
                GTEST_SKIP() << "CAGEBREAK_TEST_PG_URL is not set (start one with tools/pg-test-server.sh)";
            }
            url = PgUrl();
        }
        std::string error;
        storage_ = OpenStorage(url, StorageOptions{}, &error);
        ASSERT_TRUE(storage_) << error;
    }

    // The session gets an expiry of 1 ms after the epoch, as only the account matters here. The
    // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    int64_t NewPlayer() {
        LoginOutcome out = storage_->Login(title_, Unique("hash"), true, Unique("ticket"), 1, 0);
        EXPECT_TRUE(out.found && out.created);
        return out.playerId;
    }

    // Declared before storage_ so that it is destroyed after it: the database is closed before its
    // directory is removed.
    TempDir dir_;
    std::string title_ = Unique("t");
    std::unique_ptr<Storage> storage_;
};

// Sixteen threads write 40 times each to a player of their own and, in turn, to one shared player.
// The shared version must end at 16 * 40 = 640; two writes that started from the same version
// would leave it lower.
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
                // Each thread has its own key, k0 to k15, so the shared player ends with 16 keys,
                // well under the limit of 32.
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

// Player a is already at its limit of two keys, so a third is refused, while b has room. The two
// writes start together so that they can share a batch, though the timing is not forced.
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

TEST_P(StorageTest, RacingWritesNeverCarryAPlayerPastTheKeyLimit) {
    // Two keys short of the limit, then several writers each adding two new keys at
    // once: exactly one of them fits. Repeated, since a missing lock shows only in
    // some interleavings.
    constexpr size_t kLimit = 32;
    constexpr int kWriters = 8, kTrials = 20;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        int64_t player = NewPlayer();
        KeyValues base;
        // Runs for k from 0 to 29 and gives 30 keys. One writer's two keys make exactly 32; a
        // second writer's would make 34.
        for (size_t k = 0; k + 2 < kLimit; ++k) {
            base.emplace("base" + std::to_string(k), "1");
        }
        ASSERT_TRUE(storage_->UpdatePlayerData(player, base, kLimit).ok);
        // Holds the writers back until all eight have arrived, so that they collide. A latch can
        // be used only once, hence a new one for each trial.
        std::latch start(kWriters);
        std::atomic<int> accepted{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                KeyValues mine{{"w" + std::to_string(w) + "a", "1"}, {"w" + std::to_string(w) + "b", "1"}};
                start.arrive_and_wait();
                // The outcome counts as 0 or 1, and the addition is atomic, so no lock is needed.
                accepted += storage_->UpdatePlayerData(player, mine, kLimit).ok;
            });
        }
        for (auto& t : writers) {
            t.join();
        }
        PlayerData d = storage_->GetPlayerData(player);
        EXPECT_EQ(d.data.size(), kLimit);
        EXPECT_EQ(accepted.load(), 1);
        // The base write and the one accepted write make 2; the seven refused ones must not count.
        EXPECT_EQ(d.version, 2);
    }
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
            // Even threads ask for one spelling and odd threads for the other, but all pass the
            // same lower-case key, and the name must be unique by that key.
            std::string name = t % 2 ? "Racer" : "RACER";
            won += storage_->SetDisplayName(players[t], name, "racer") == NameOutcome::Ok;
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(won.load(), 1);
}

// Eight threads sign in with one hash that is new to the database. One of them creates the account
// and the others must find it, not fail or make a second one. Each thread fills its own element of
// outcomes, which has its full size beforehand.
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
    // Without the create flag an unknown hash is reported as not found.
    EXPECT_FALSE(storage_->Login(title_, Unique("nobody"), false, Unique("tk"), 1, 0).found);
}

TEST_P(StorageTest, SessionsExpireAndArePurged) {
    LoginOutcome out = storage_->Login(title_, Unique("h"), true, "ticket-hash-" + title_, 5000, 0);
    // The session is found although its expiry lies far in the past: the lookup does not judge the
    // expiry but hands it back.
    auto found = storage_->FindSession("ticket-hash-" + title_);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->playerId, out.playerId);
    EXPECT_EQ(found->titleId, title_);
    EXPECT_EQ(found->expiresAtMs, 5000);
    // The limit is inclusive: a session that expires at 5000 goes in a purge at 5000. The count
    // may be higher than one, since other tests' expired sessions can go with it.
    EXPECT_GE(storage_->PurgeExpiredSessions(5000), 1);
    EXPECT_FALSE(storage_->FindSession("ticket-hash-" + title_));
}

TEST_P(StorageTest, TitleDataReplaceAndSet) {
    // The quote and the backslash must come back unchanged, which fails if a value is escaped
    // wrongly on its way in or out.
    storage_->ReplaceTitleData(title_, {{"a", "1"}, {"quote\"d", "back\\slash"}});
    storage_->SetTitleValue(title_, "b", "2");
    EXPECT_EQ(storage_->GetTitleData(title_), (KeyValues{{"a", "1"}, {"b", "2"}, {"quote\"d", "back\\slash"}}));
    // Replacing drops the keys that are not in the new set, so both a and b are gone afterwards.
    storage_->ReplaceTitleData(title_, {{"c", "3"}});
    EXPECT_EQ(storage_->GetTitleData(title_), (KeyValues{{"c", "3"}}));
    EXPECT_EQ(storage_->SchemaVersion(), 2);
}

using Changes = std::map<std::string, HistoryChange>;

// Rows are written at real times: another test's purge (a date in the past) never reaches them.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST_P(StorageTest, HistoryRecordsEveryAcceptedWriteAndARestoreUndoesTheLaterOnes) {
    int64_t p = NewPlayer();
    // An hour ago: the database may be shared with other tests' servers, whose start-up
    // purges reach back only to their retention, and rows written now are not purged here.
    const int64_t t = NowMs() - 3'600'000;
    // The session text is built from the write's time, so the loop below can work out the expected
    // session from each entry alone.
    auto write = [&](const KeyValues& changes, int64_t at, size_t maxKeys = 3) {
        return storage_->UpdatePlayerData(p, changes, maxKeys, WriteOrigin{at, "player", "sess" + std::to_string(at)},
                                          nullptr);
    };
    ASSERT_TRUE(write({{"coin", "1"}, {"heroes", "1-0"}}, t).ok);
    ASSERT_TRUE(write({{"coin", "2"}}, t + 1000).ok);
    // The player holds coin and heroes, so two more keys would make 4 against a limit of 3. The
    // next write adds only diamond and lands exactly on the limit.
    EXPECT_TRUE(write({{"x", "1"}, {"y", "1"}}, t + 1500).tooManyKeys); // refused: not recorded
    ASSERT_TRUE(write({{"diamond", "5"}, {"coin", "3"}}, t + 2000).ok);

    auto history = storage_->GetPlayerHistory(p);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].changes, (Changes{{"coin", {std::nullopt, "1"}}, {"heroes", {std::nullopt, "1-0"}}}));
    EXPECT_EQ(history[1].changes, (Changes{{"coin", {"1", "2"}}}));
    EXPECT_EQ(history[2].changes, (Changes{{"coin", {"2", "3"}}, {"diamond", {std::nullopt, "5"}}}));
    for (size_t i = 0; i < history.size(); ++i) {
        // Entries come oldest first, with versions 1, 2 and 3: the refused write in between leaves
        // no gap.
        EXPECT_EQ(history[i].version, static_cast<int64_t>(i + 1));
        EXPECT_EQ(history[i].source, "player");
        EXPECT_EQ(history[i].session, "sess" + std::to_string(history[i].atMs));
    }
    EXPECT_EQ(history[2].atMs, t + 2000);

    struct Case {
        int64_t at;
        KeyValues want;
    };
    // Between writes, exactly at one, and before the first (nothing then).
    const Case cases[] = {
        {t + 1999, {{"coin", "2"}, {"heroes", "1-0"}}},
        {t + 2000, {{"coin", "3"}, {"diamond", "5"}, {"heroes", "1-0"}}},
        {t, {{"coin", "1"}, {"heroes", "1-0"}}},
        {t - 1, {}},
    };
    int64_t version = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at - t);
        KeyValues before = storage_->GetPlayerData(p).data;
        // All restores are stamped t + 5000, later than each time in the table, so a restore also
        // undoes the restores before it. That is how the second case can bring back diamond after
        // the first has removed it.
        RestoreOutcome out = storage_->RestorePlayerData(p, c.at, WriteOrigin{t + 5000, "restore", ""});
        ASSERT_TRUE(out.found);
        EXPECT_EQ(out.version, ++version);
        EXPECT_EQ(out.data, c.want);
        PlayerData now = storage_->GetPlayerData(p);
        EXPECT_EQ(now.data, c.want);
        EXPECT_EQ(now.version, version);
        // The restore is a write of its own: recorded, and itself undone by a later one.
        HistoryEntry last = storage_->GetPlayerHistory(p).back();
        EXPECT_EQ(last.version, version);
        EXPECT_EQ(last.source, "restore");
        EXPECT_EQ(last.session, "");
        // Undoing just the last entry must lead back to the data before the restore. In the last
        // case this rebuilds coin and heroes from an empty profile, so the entry must hold the old
        // value of each removed key.
        EXPECT_EQ(UndoHistory(now.data, {last.changes}), before);
    }
    EXPECT_FALSE(storage_->RestorePlayerData(p + 1000000, t, WriteOrigin{}).found);

    // Retention: only the writes before the given time go (this player's first; rows of
    // other tests sharing the database may go with it).
    EXPECT_GE(storage_->PurgeHistory(t + 1000), 1);
    EXPECT_EQ(storage_->GetPlayerHistory(p).front().version, 2);
}

TEST_P(StorageTest, ConcurrentWritesRecordAnUnbrokenHistory) {
    // Each write's recorded old value is the previous write's new one: the history is
    // read and written in the write's own transaction, one write of a player at a time.
    constexpr int kThreads = 8, kWrites = 20;
    int64_t p = NewPlayer();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) {
                // Each value occurs once, as i stays below 1000: thread 3 writes 3007 at i = 7. A
                // broken link in the chain therefore cannot be hidden by two equal values.
                ASSERT_TRUE(storage_
                                ->UpdatePlayerData(p, {{"coin", std::to_string(t * 1000 + i)}}, 32,
                                                   WriteOrigin{NowMs(), "player", ""}, nullptr)
                                .ok);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    auto history = storage_->GetPlayerHistory(p);
    ASSERT_EQ(history.size(), static_cast<size_t>(kThreads * kWrites));
    // Starts empty because the first write finds no coin key, so its recorded old value must be
    // empty as well.
    std::optional<std::string> previous;
    for (size_t i = 0; i < history.size(); ++i) {
        EXPECT_EQ(history[i].version, static_cast<int64_t>(i + 1));
        ASSERT_EQ(history[i].changes.size(), 1u);
        EXPECT_EQ(history[i].changes.at("coin").before, previous) << "write " << i + 1;
        previous = history[i].changes.at("coin").after;
    }
    EXPECT_EQ(storage_->GetPlayerData(p).data.at("coin"), previous);
}

TEST_P(StorageTest, ACheckSeesTheStoredDataAndRefusesTheWholeWrite) {
    int64_t p = NewPlayer();
    ASSERT_TRUE(storage_->UpdatePlayerData(p, {{"a", "1"}}, 32).ok);
    KeyValues seen;
    // The check is given the stored data with the new changes merged in, before anything is kept.
    // The text it returns comes back to the caller as the refusal.
    DataCheck refuse = [&](const KeyValues& merged) -> std::optional<std::string> {
        seen = merged;
        return "not this";
    };
    UpdateOutcome out = storage_->UpdatePlayerData(p, {{"b", "2"}}, 32, WriteOrigin{}, refuse);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.refusal, "not this");
    EXPECT_EQ(seen, (KeyValues{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(storage_->GetPlayerData(p).data, (KeyValues{{"a", "1"}}));
    // The one entry is the first write, so the short form of the call, without an origin, is
    // recorded too.
    EXPECT_EQ(storage_->GetPlayerHistory(p).size(), 1u);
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
        // The id is kept beyond this block, while the storage is closed at its end, so the second
        // open reads from the file and not from a live object.
        id = s->Login("t", "h", true, "tk", 1, 0).playerId;
        s->UpdatePlayerData(id, {{"coin", "5"}}, 32);
    }
    auto s = OpenStorage(url, StorageOptions{}, nullptr);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetPlayerData(id).data, (KeyValues{{"coin", "5"}}));
    EXPECT_EQ(s->SchemaVersion(), 2);
}

TEST(Storage, UnusableDatabasesAreReportedWithoutSecrets) {
    std::string error;
    EXPECT_FALSE(OpenStorage("sqlite:/nonexistent-dir/x/y.sqlite", StorageOptions{}, &error));
    EXPECT_FALSE(error.empty());
    // The password becomes *** and the whole query part is dropped, since a password can stand
    // there too. A URL without either comes back unchanged.
    EXPECT_EQ(RedactDatabaseUrl("postgresql://user:hunter2@db:5432/app?sslmode=require&password=x"),
              "postgresql://user:***@db:5432/app");
    EXPECT_EQ(RedactDatabaseUrl("postgresql://user@db/app"), "postgresql://user@db/app");
}

} // namespace
} // namespace cagebreak::server::test
