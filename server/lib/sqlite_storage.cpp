#include "lib/sqlite_storage.h"

#include <sqlite3.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace cagebreak::server {
namespace {

// Schema versions in order; each runs once, in its own transaction, tracked by user_version.
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE accounts (
    id INTEGER PRIMARY KEY,
    title_id TEXT NOT NULL,
    custom_id_hash TEXT NOT NULL,
    display_name TEXT,
    display_name_key TEXT,
    data_version INTEGER NOT NULL DEFAULT 0,
    created_at_ms INTEGER NOT NULL,
    UNIQUE (title_id, custom_id_hash)
);
CREATE UNIQUE INDEX accounts_display_name ON accounts (title_id, display_name_key);
CREATE TABLE sessions (
    ticket_hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts (id),
    expires_at_ms INTEGER NOT NULL
);
CREATE INDEX sessions_expiry ON sessions (expires_at_ms);
CREATE TABLE player_data (
    account_id INTEGER NOT NULL REFERENCES accounts (id),
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (account_id, key)
) WITHOUT ROWID;
CREATE TABLE title_data (
    title_id TEXT NOT NULL,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (title_id, key)
) WITHOUT ROWID;
)sql",
    // Every accepted write of player data, recorded in the write's own transaction.
    R"sql(
CREATE TABLE player_history (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts (id),
    version INTEGER NOT NULL,
    at_ms INTEGER NOT NULL,
    source TEXT NOT NULL,
    session TEXT,
    changes TEXT NOT NULL
);
CREATE INDEX player_history_account ON player_history (account_id, version);
CREATE INDEX player_history_time ON player_history (at_ms);
)sql",
};

// A full disk (or the configured size reached) is told apart: it is answered 507.
[[noreturn]] void Fail(int rc, const std::string& what) {
    if ((rc & 0xff) == SQLITE_FULL) {
        throw StorageFullError(what);
    }
    throw StorageError(what);
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
            throw StorageError(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        next_ = 1;
        return *this;
    }
    Statement& Bind(int64_t v) {
        Check(sqlite3_bind_int64(stmt_, next_++, v));
        return *this;
    }
    Statement& BindOrNull(const std::string& v) {
        if (v.empty()) {
            Check(sqlite3_bind_null(stmt_, next_++));
            return *this;
        }
        return Bind(v);
    }
    Statement& Bind(const std::string& v) {
        Check(sqlite3_bind_text(stmt_, next_++, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
        return *this;
    }
    // True while a row is available.
    bool Step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        std::string msg = sqlite3_errmsg(db_);
        sqlite3_reset(stmt_);
        Fail(rc, "sqlite step: " + msg);
    }
    void Run() {
        while (Step()) {
        }
        sqlite3_reset(stmt_);
    }
    int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
    bool IsNull(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::string Text(int col) {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }

private:
    void Check(int rc) {
        if (rc != SQLITE_OK) {
            throw StorageError(std::string("sqlite bind: ") + sqlite3_errmsg(db_));
        }
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int next_ = 1;
};

class Connection {
public:
    Connection(const std::string& path, int busyTimeoutMs) {
        // SQLite's memory statistics take one process-wide lock on every allocation, which
        // readers on many threads would queue on. Must precede initialisation; fails
        // harmlessly when SQLite is already in use in this process.
        static std::once_flag once;
        std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw StorageError("cannot open SQLite database: " + msg);
        }
        sqlite3_busy_timeout(db_, busyTimeoutMs);
        Exec("PRAGMA journal_mode=WAL");
        // FULL syncs the WAL on every commit, so an acknowledged write survives power loss.
        Exec("PRAGMA synchronous=FULL");
        Exec("PRAGMA foreign_keys=ON");
    }
    ~Connection() {
        cache_.clear();
        sqlite3_close(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Exec(const char* sql) {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            Fail(rc, "sqlite: " + msg);
        }
    }
    // Statements are prepared once per connection and reused; the SQL text's address is the key.
    Statement& Prepare(const char* sql) {
        auto it = cache_.find(sql);
        if (it == cache_.end()) {
            it = cache_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
        }
        return it->second->Reset();
    }
    int64_t Changes() { return sqlite3_changes64(db_); }
    sqlite3* raw() { return db_; }

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, std::unique_ptr<Statement>> cache_;
};

constexpr const char* kFindAccount = "SELECT id FROM accounts WHERE title_id = ?1 AND custom_id_hash = ?2";
constexpr const char* kInsertAccount =
    "INSERT INTO accounts (title_id, custom_id_hash, created_at_ms) VALUES (?1, ?2, ?3) RETURNING id";
constexpr const char* kInsertSession =
    "INSERT INTO sessions (ticket_hash, account_id, expires_at_ms) VALUES (?1, ?2, ?3)";
constexpr const char* kFindSession = "SELECT s.account_id, a.title_id, s.expires_at_ms FROM sessions s "
                                     "JOIN accounts a ON a.id = s.account_id WHERE s.ticket_hash = ?1";
constexpr const char* kFindName = "SELECT a.id FROM accounts a JOIN accounts me ON me.id = ?1 "
                                  "WHERE a.title_id = me.title_id AND a.display_name_key = ?2";
constexpr const char* kSetName = "UPDATE accounts SET display_name = ?2, display_name_key = ?3 WHERE id = ?1";
constexpr const char* kProfile = "SELECT title_id, display_name FROM accounts WHERE id = ?1";
constexpr const char* kPlayerData = "SELECT key, value FROM player_data WHERE account_id = ?1";
constexpr const char* kVersion = "SELECT data_version FROM accounts WHERE id = ?1";
constexpr const char* kUpsertData = "INSERT INTO player_data (account_id, key, value) VALUES (?1, ?2, ?3) "
                                    "ON CONFLICT (account_id, key) DO UPDATE SET value = excluded.value";
constexpr const char* kDeleteData = "DELETE FROM player_data WHERE account_id = ?1 AND key = ?2";
constexpr const char* kInsertHistory =
    "INSERT INTO player_history (account_id, version, at_ms, source, session, changes) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kHistory = "SELECT version, at_ms, source, coalesce(session, ''), changes FROM player_history "
                                 "WHERE account_id = ?1 ORDER BY version";
// The writes after the last one recorded at or before a time, newest first.
constexpr const char* kHistoryAfter =
    "SELECT changes FROM player_history WHERE account_id = ?1 AND version > "
    "(SELECT coalesce(max(version), 0) FROM player_history WHERE account_id = ?1 AND at_ms <= ?2) "
    "ORDER BY version DESC";
constexpr const char* kPurgeHistory = "DELETE FROM player_history WHERE at_ms < ?1";
constexpr const char* kBumpVersion =
    "UPDATE accounts SET data_version = data_version + 1 WHERE id = ?1 RETURNING data_version";
constexpr const char* kTitleData = "SELECT key, value FROM title_data WHERE title_id = ?1";
constexpr const char* kClearTitle = "DELETE FROM title_data WHERE title_id = ?1";
constexpr const char* kUpsertTitle = "INSERT INTO title_data (title_id, key, value) VALUES (?1, ?2, ?3) "
                                     "ON CONFLICT (title_id, key) DO UPDATE SET value = excluded.value";
constexpr const char* kPurge = "DELETE FROM sessions WHERE expires_at_ms <= ?1";

class SqliteStorage final : public Storage {
public:
    SqliteStorage(std::string path, const StorageOptions& options) : path_(std::move(path)), options_(options) {
        writer_ = std::make_unique<Connection>(path_, options.busyTimeoutMs);
        Migrate();
        if (options.sqliteMaxPages > 0) {
            writer_->Exec(("PRAGMA max_page_count=" + std::to_string(options.sqliteMaxPages)).c_str());
        }
        for (int i = 0; i < std::max(1, options.sqliteReaders); ++i) {
            readers_.push_back(std::make_unique<Reader>());
            readers_.back()->conn = std::make_unique<Connection>(path_, options.busyTimeoutMs);
        }
        writerThread_ = std::thread([this] { WriterLoop(); });
    }

    ~SqliteStorage() override {
        {
            std::lock_guard lock(jobsMutex_);
            stopping_ = true;
        }
        jobsCv_.notify_all();
        writerThread_.join();
    }

    std::string Describe() const override { return "sqlite:" + path_; }

    LoginOutcome Login(const std::string& titleId, const std::string& customIdHash, bool create,
                       const std::string& ticketHash, int64_t expiresAtMs, int64_t nowMs) override {
        // An unknown identifier without the create flag is answered from a reader, so a
        // burst of failed sign-ins never queues behind the writer.
        if (!create) {
            bool exists = Read([&](Connection& c) {
                auto& s = c.Prepare(kFindAccount).Bind(titleId).Bind(customIdHash);
                bool row = s.Step();
                s.Reset();
                return row;
            });
            if (!exists) {
                return {};
            }
        }
        return Write([&](Connection& c, bool& keep) {
            LoginOutcome out;
            auto& find = c.Prepare(kFindAccount).Bind(titleId).Bind(customIdHash);
            if (find.Step()) {
                out.playerId = find.Int(0);
                find.Reset();
            } else {
                find.Reset();
                if (!create) {
                    keep = false;
                    return out;
                }
                auto& ins = c.Prepare(kInsertAccount).Bind(titleId).Bind(customIdHash).Bind(nowMs);
                ins.Step();
                out.playerId = ins.Int(0);
                ins.Run();
                out.created = true;
            }
            c.Prepare(kInsertSession).Bind(ticketHash).Bind(out.playerId).Bind(expiresAtMs).Run();
            out.found = true;
            return out;
        });
    }

    std::optional<SessionInfo> FindSession(const std::string& ticketHash) override {
        return Read([&](Connection& c) -> std::optional<SessionInfo> {
            auto& s = c.Prepare(kFindSession).Bind(ticketHash);
            if (!s.Step()) {
                return std::nullopt;
            }
            SessionInfo info{s.Int(0), s.Text(1), s.Int(2)};
            s.Reset();
            return info;
        });
    }

    NameOutcome SetDisplayName(int64_t playerId, const std::string& name, const std::string& folded) override {
        return Write([&](Connection& c, bool& keep) {
            auto& find = c.Prepare(kFindName).Bind(playerId).Bind(folded);
            if (find.Step() && find.Int(0) != playerId) {
                find.Reset();
                keep = false;
                return NameOutcome::Taken;
            }
            find.Reset();
            c.Prepare(kSetName).Bind(playerId).Bind(name).Bind(folded).Run();
            return NameOutcome::Ok;
        });
    }

    std::optional<Profile> GetProfile(int64_t playerId) override {
        return Read([&](Connection& c) -> std::optional<Profile> {
            auto& s = c.Prepare(kProfile).Bind(playerId);
            if (!s.Step()) {
                return std::nullopt;
            }
            Profile p{playerId, s.Text(0), std::nullopt};
            if (!s.IsNull(1)) {
                p.displayName = s.Text(1);
            }
            s.Reset();
            return p;
        });
    }

    PlayerData GetPlayerData(int64_t playerId) override {
        return Read([&](Connection& c) {
            PlayerData out;
            // One read transaction so the version matches the rows.
            c.Exec("BEGIN");
            try {
                auto& s = c.Prepare(kPlayerData).Bind(playerId);
                while (s.Step()) {
                    out.data.emplace(s.Text(0), s.Text(1));
                }
                auto& v = c.Prepare(kVersion).Bind(playerId);
                if (v.Step()) {
                    out.version = v.Int(0);
                }
                v.Reset();
                c.Exec("COMMIT");
            } catch (...) {
                sqlite3_exec(c.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
            return out;
        });
    }

    UpdateOutcome UpdatePlayerData(int64_t playerId, const KeyValues& changes, size_t maxKeys,
                                   const WriteOrigin& origin, const DataCheck& check) override {
        // One writer thread: nothing else writes this player between the read and the write.
        return Write([&](Connection& c, bool& keep) {
            UpdateOutcome out;
            KeyValues stored = DataOf(c, playerId);
            KeyValues merged = stored;
            for (const auto& [key, value] : changes) {
                merged[key] = value;
            }
            if (merged.size() > maxKeys) {
                keep = false;
                out.tooManyKeys = true;
                return out;
            }
            if (check) {
                if (auto why = check(merged)) {
                    keep = false;
                    out.refusal = *why;
                    return out;
                }
            }
            for (const auto& [key, value] : changes) {
                c.Prepare(kUpsertData).Bind(playerId).Bind(key).Bind(value).Run();
            }
            out.version = BumpVersion(c, playerId);
            Record(c, playerId, out.version, origin, ChangesOfWrite(stored, changes));
            out.ok = true;
            return out;
        });
    }

    std::vector<HistoryEntry> GetPlayerHistory(int64_t playerId) override {
        return Read([&](Connection& c) {
            std::vector<HistoryEntry> out;
            auto& s = c.Prepare(kHistory).Bind(playerId);
            while (s.Step()) {
                out.push_back(HistoryEntry{s.Int(0), s.Int(1), s.Text(2), s.Text(3), DecodeHistoryChanges(s.Text(4))});
            }
            return out;
        });
    }

    RestoreOutcome RestorePlayerData(int64_t playerId, int64_t atMs, const WriteOrigin& origin) override {
        return Write([&](Connection& c, bool& keep) {
            RestoreOutcome out;
            auto& v = c.Prepare(kVersion).Bind(playerId);
            bool exists = v.Step();
            v.Reset();
            if (!exists) {
                keep = false;
                return out;
            }
            KeyValues stored = DataOf(c, playerId);
            std::vector<std::map<std::string, HistoryChange>> later;
            auto& h = c.Prepare(kHistoryAfter).Bind(playerId).Bind(atMs);
            while (h.Step()) {
                later.push_back(DecodeHistoryChanges(h.Text(0)));
            }
            out.data = UndoHistory(stored, later);
            auto changes = ChangesBetween(stored, out.data);
            for (const auto& [key, change] : changes) {
                if (change.after) {
                    c.Prepare(kUpsertData).Bind(playerId).Bind(key).Bind(*change.after).Run();
                } else {
                    c.Prepare(kDeleteData).Bind(playerId).Bind(key).Run();
                }
            }
            out.version = BumpVersion(c, playerId);
            Record(c, playerId, out.version, origin, changes);
            out.changed = changes.size();
            out.found = true;
            return out;
        });
    }

    int64_t PurgeHistory(int64_t beforeMs) override {
        return Write([&](Connection& c, bool&) {
            c.Prepare(kPurgeHistory).Bind(beforeMs).Run();
            return c.Changes();
        });
    }

    KeyValues GetTitleData(const std::string& titleId) override {
        return Read([&](Connection& c) {
            KeyValues out;
            auto& s = c.Prepare(kTitleData).Bind(titleId);
            while (s.Step()) {
                out.emplace(s.Text(0), s.Text(1));
            }
            return out;
        });
    }

    void ReplaceTitleData(const std::string& titleId, const KeyValues& data) override {
        Write([&](Connection& c, bool&) {
            c.Prepare(kClearTitle).Bind(titleId).Run();
            for (const auto& [key, value] : data) {
                c.Prepare(kUpsertTitle).Bind(titleId).Bind(key).Bind(value).Run();
            }
            return 0;
        });
    }

    void SetTitleValue(const std::string& titleId, const std::string& key, const std::string& value) override {
        Write([&](Connection& c, bool&) {
            c.Prepare(kUpsertTitle).Bind(titleId).Bind(key).Bind(value).Run();
            return 0;
        });
    }

    int64_t PurgeExpiredSessions(int64_t nowMs) override {
        return Write([&](Connection& c, bool&) {
            c.Prepare(kPurge).Bind(nowMs).Run();
            return c.Changes();
        });
    }

    int SchemaVersion() override {
        return Read([](Connection& c) {
            auto& s = c.Prepare("PRAGMA user_version");
            s.Step();
            int v = static_cast<int>(s.Int(0));
            s.Reset();
            return v;
        });
    }

private:
    struct Job {
        std::function<bool(Connection&)> run; // false: roll this job back
        std::exception_ptr error;
        bool full = false; // failed for lack of space
        std::promise<void> done;
    };

    static KeyValues DataOf(Connection& c, int64_t playerId) {
        KeyValues out;
        auto& s = c.Prepare(kPlayerData).Bind(playerId);
        while (s.Step()) {
            out.emplace(s.Text(0), s.Text(1));
        }
        return out;
    }

    static int64_t BumpVersion(Connection& c, int64_t playerId) {
        auto& bump = c.Prepare(kBumpVersion).Bind(playerId);
        if (!bump.Step()) {
            bump.Reset();
            throw StorageError("no such player");
        }
        int64_t version = bump.Int(0);
        bump.Run();
        return version;
    }

    static void Record(Connection& c, int64_t playerId, int64_t version, const WriteOrigin& origin,
                       const std::map<std::string, HistoryChange>& changes) {
        c.Prepare(kInsertHistory)
            .Bind(playerId)
            .Bind(version)
            .Bind(origin.atMs)
            .Bind(origin.source)
            .BindOrNull(origin.session)
            .Bind(EncodeHistoryChanges(changes))
            .Run();
    }

    void Migrate() {
        auto& s = writer_->Prepare("PRAGMA user_version");
        s.Step();
        int version = static_cast<int>(s.Int(0));
        s.Reset();
        int target = static_cast<int>(std::size(kMigrations));
        for (int v = version; v < target; ++v) {
            writer_->Exec("BEGIN IMMEDIATE");
            try {
                writer_->Exec(kMigrations[v]);
                writer_->Exec(("PRAGMA user_version=" + std::to_string(v + 1)).c_str());
                writer_->Exec("COMMIT");
            } catch (...) {
                sqlite3_exec(writer_->raw(), "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        }
    }

    // Readers are slots with a lock each; a thread starts at a slot picked by its id and
    // takes the first free one, so threads rarely meet on one lock.
    template <class Fn> std::invoke_result_t<Fn&, Connection&> Read(Fn&& fn) {
        size_t n = readers_.size();
        size_t start = std::hash<std::thread::id>{}(std::this_thread::get_id()) % n;
        for (size_t i = 0; i < n; ++i) {
            Reader& r = *readers_[(start + i) % n];
            std::unique_lock lock(r.mutex, std::try_to_lock);
            if (lock.owns_lock()) {
                return fn(*r.conn);
            }
        }
        Reader& r = *readers_[start];
        std::lock_guard lock(r.mutex);
        return fn(*r.conn);
    }

    // Runs `fn(connection, keep)` on the writer thread inside the current group
    // transaction and returns once that transaction is committed and synced.
    template <class Fn> std::invoke_result_t<Fn&, Connection&, bool&> Write(Fn&& fn) {
        using R = decltype(fn(*writer_, std::declval<bool&>()));
        R result{};
        Job job;
        job.run = [&](Connection& c) {
            bool keep = true;
            result = fn(c, keep);
            return keep;
        };
        auto done = job.done.get_future();
        {
            std::lock_guard lock(jobsMutex_);
            if (stopping_) {
                throw StorageError("storage is shutting down");
            }
            jobs_.push_back(&job);
        }
        jobsCv_.notify_one();
        done.wait();
        if (job.error) {
            std::rethrow_exception(job.error);
        }
        return result;
    }

    void WriterLoop() {
        std::vector<Job*> batch;
        for (;;) {
            {
                std::unique_lock lock(jobsMutex_);
                jobsCv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) {
                    return;
                }
                size_t take = std::min(jobs_.size(), static_cast<size_t>(std::max(1, options_.sqliteMaxBatch)));
                batch.assign(jobs_.begin(), jobs_.begin() + static_cast<std::ptrdiff_t>(take));
                jobs_.erase(jobs_.begin(), jobs_.begin() + static_cast<std::ptrdiff_t>(take));
            }
            RunBatch(batch);
            for (Job* job : batch) {
                job->done.set_value();
            }
            batch.clear();
        }
    }

    void RunBatch(std::vector<Job*>& batch) {
        Connection& c = *writer_;
        auto failAll = [&](std::exception_ptr error, bool full) {
            sqlite3_exec(c.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
            for (Job* job : batch) {
                job->error = error;
                job->full = full;
            }
            if (full) {
                NoteWriteOutcome(true); // other failures say nothing about space
            }
        };
        try {
            c.Exec("BEGIN IMMEDIATE");
        } catch (const StorageFullError&) {
            failAll(std::current_exception(), true);
            return;
        } catch (...) {
            failAll(std::current_exception(), false);
            return;
        }
        // Each job runs in its own savepoint, so one failing or refused write leaves the
        // others of the batch intact.
        bool anyFull = false;
        try {
            for (Job* job : batch) {
                c.Exec("SAVEPOINT job");
                bool keep = false;
                try {
                    keep = job->run(c);
                } catch (const StorageFullError&) {
                    job->error = std::current_exception();
                    job->full = anyFull = true;
                } catch (...) {
                    job->error = std::current_exception();
                }
                if (job->error && sqlite3_get_autocommit(c.raw())) {
                    // The error ended the whole transaction: every write of the batch is gone.
                    failAll(job->error, job->full);
                    return;
                }
                if (!keep) {
                    c.Exec("ROLLBACK TO job");
                }
                c.Exec("RELEASE job");
            }
        } catch (const StorageFullError&) {
            failAll(std::current_exception(), true);
            return;
        } catch (...) {
            failAll(std::current_exception(), false);
            return;
        }
        try {
            c.Exec("COMMIT");
        } catch (const StorageFullError&) {
            failAll(std::current_exception(), true);
            return;
        } catch (...) {
            failAll(std::current_exception(), false);
            return;
        }
        NoteWriteOutcome(anyFull);
    }

    std::string path_;
    StorageOptions options_;
    std::unique_ptr<Connection> writer_;

    struct Reader {
        std::mutex mutex;
        std::unique_ptr<Connection> conn;
    };
    std::vector<std::unique_ptr<Reader>> readers_;

    std::mutex jobsMutex_;
    std::condition_variable jobsCv_;
    std::vector<Job*> jobs_;
    bool stopping_ = false;
    std::thread writerThread_;
};

} // namespace

std::unique_ptr<Storage> OpenSqliteStorage(const std::string& path, const StorageOptions& options, std::string* error) {
    try {
        return std::make_unique<SqliteStorage>(path, options);
    } catch (const std::exception& e) {
        if (error) {
            *error = e.what();
        }
        return nullptr;
    }
}

} // namespace cagebreak::server
