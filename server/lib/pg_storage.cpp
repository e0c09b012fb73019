#include "lib/pg_storage.h"

#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <vector>

namespace cagebreak::server {
namespace {

const char* const kMigrations[] = {
    R"sql(
CREATE TABLE accounts (
    id BIGSERIAL PRIMARY KEY,
    title_id TEXT NOT NULL,
    custom_id_hash TEXT NOT NULL,
    display_name TEXT,
    display_name_key TEXT,
    data_version BIGINT NOT NULL DEFAULT 0,
    created_at_ms BIGINT NOT NULL,
    UNIQUE (title_id, custom_id_hash)
);
CREATE UNIQUE INDEX accounts_display_name ON accounts (title_id, display_name_key);
CREATE TABLE sessions (
    ticket_hash TEXT PRIMARY KEY,
    account_id BIGINT NOT NULL REFERENCES accounts (id),
    expires_at_ms BIGINT NOT NULL
);
CREATE INDEX sessions_expiry ON sessions (expires_at_ms);
CREATE TABLE player_data (
    account_id BIGINT NOT NULL REFERENCES accounts (id),
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (account_id, key)
);
CREATE TABLE title_data (
    title_id TEXT NOT NULL,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (title_id, key)
);
)sql",
};

// Any constant shared by every server process: serialises their migrations.
constexpr const char* kMigrationLock = "SELECT pg_advisory_lock(7470029011)";
constexpr const char* kMigrationUnlock = "SELECT pg_advisory_unlock(7470029011)";

struct Prepared {
    const char* name;
    const char* sql;
};

const Prepared kStatements[] = {
    {"find_account", "SELECT id FROM accounts WHERE title_id = $1 AND custom_id_hash = $2"},
    {"insert_account", "INSERT INTO accounts (title_id, custom_id_hash, created_at_ms) VALUES ($1, $2, $3) "
                       "ON CONFLICT (title_id, custom_id_hash) DO NOTHING RETURNING id"},
    {"insert_session", "INSERT INTO sessions (ticket_hash, account_id, expires_at_ms) VALUES ($1, $2, $3)"},
    {"find_session", "SELECT s.account_id, a.title_id, s.expires_at_ms FROM sessions s "
                     "JOIN accounts a ON a.id = s.account_id WHERE s.ticket_hash = $1"},
    {"set_name", "UPDATE accounts SET display_name = $2, display_name_key = $3 WHERE id = $1"},
    {"profile", "SELECT title_id, display_name FROM accounts WHERE id = $1"},
    {"player_data", "SELECT a.data_version, d.key, d.value FROM accounts a "
                    "LEFT JOIN player_data d ON d.account_id = a.id WHERE a.id = $1"},
    // One statement, so one implicit transaction: the upsert and the version bump happen
    // together, or (key limit exceeded) neither does.
    {"update_data", "WITH guard AS (SELECT (SELECT count(*) FROM player_data WHERE account_id = $1 "
                    "AND NOT (key = ANY ($2::text[]))) + cardinality($2::text[]) <= $4::bigint AS ok), "
                    "up AS (INSERT INTO player_data (account_id, key, value) "
                    "SELECT $1, k, v FROM unnest($2::text[], $3::text[]) AS t (k, v), guard WHERE guard.ok "
                    "ON CONFLICT (account_id, key) DO UPDATE SET value = EXCLUDED.value RETURNING 1) "
                    "UPDATE accounts SET data_version = data_version + 1 FROM guard "
                    "WHERE id = $1 AND guard.ok RETURNING data_version"},
    {"title_data", "SELECT key, value FROM title_data WHERE title_id = $1"},
    {"clear_title", "DELETE FROM title_data WHERE title_id = $1"},
    {"insert_title", "INSERT INTO title_data (title_id, key, value) SELECT $1, k, v "
                     "FROM unnest($2::text[], $3::text[]) AS t (k, v) "
                     "ON CONFLICT (title_id, key) DO UPDATE SET value = EXCLUDED.value"},
    {"purge", "DELETE FROM sessions WHERE expires_at_ms <= $1"},
    {"schema_version", "SELECT coalesce(max(version), 0) FROM schema_migrations"},
};

class PgError : public StorageError {
public:
    PgError(const std::string& msg, std::string state) : StorageError(msg), sqlState(std::move(state)) {}
    std::string sqlState;
};

class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    PGresult* raw() const { return r_; }
    int Rows() const { return PQntuples(r_); }
    bool IsNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    std::string Text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
    }
    int64_t Int(int row, int col) const { return std::stoll(PQgetvalue(r_, row, col)); }
    int64_t Affected() const {
        const char* n = PQcmdTuples(r_);
        return (n && *n) ? std::stoll(n) : 0;
    }

private:
    PGresult* r_;
};

// A text array literal: {"a","b\"c"}. Values hold no NUL (validated as UTF-8 text).
template <class Range> std::string ToArray(const Range& items) {
    std::string out = "{";
    bool first = true;
    for (const auto& item : items) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += '"';
        for (char c : std::string_view(item)) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        out += '"';
    }
    out += '}';
    return out;
}

class PgConnection {
public:
    explicit PgConnection(std::string url) : url_(std::move(url)) { Connect(); }
    ~PgConnection() { PQfinish(conn_); }
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    Result Exec(const char* sql) { return Check(Result(PQexec(conn_, sql))); }

    Result Run(const char* name, std::initializer_list<std::string> params) {
        std::vector<const char*> values;
        std::vector<int> lengths;
        for (const auto& p : params) {
            values.push_back(p.c_str());
            lengths.push_back(static_cast<int>(p.size()));
        }
        return Check(Result(
            PQexecPrepared(conn_, name, static_cast<int>(values.size()), values.data(), lengths.data(), nullptr, 0)));
    }

    // A broken connection is replaced before the next use.
    void ResetIfBroken() {
        if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
            PQfinish(conn_);
            conn_ = nullptr;
            Connect();
            PrepareAll();
        }
    }

    // Ends a transaction left open by an exception.
    void RollbackIfOpen() {
        if (conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
            PQclear(PQexec(conn_, "ROLLBACK"));
        }
    }

private:
    void Connect() {
        conn_ = PQconnectdb(url_.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) {
            std::string msg = PQerrorMessage(conn_);
            PQfinish(conn_);
            conn_ = nullptr;
            throw StorageError("cannot connect to PostgreSQL: " + msg);
        }
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
    }

public:
    void PrepareAll() {
        for (const auto& st : kStatements) {
            Check(Result(PQprepare(conn_, st.name, st.sql, 0, nullptr)));
        }
    }

private:
    Result Check(Result r) {
        auto status = PQresultStatus(r.raw());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            return r;
        }
        const char* state = PQresultErrorField(r.raw(), PG_DIAG_SQLSTATE);
        std::string msg = PQresultErrorMessage(r.raw());
        if (msg.empty()) {
            msg = PQerrorMessage(conn_);
        }
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) {
            msg.pop_back();
        }
        throw PgError("postgresql: " + msg, state ? state : "");
    }

    std::string url_;
    PGconn* conn_ = nullptr;
};

class PgStorage final : public Storage {
public:
    PgStorage(std::string url, const StorageOptions& options)
        : url_(std::move(url)), poolSize_(std::max(1, options.pgPoolSize)) {
        auto first = std::make_unique<PgConnection>(url_);
        Migrate(*first);
        first->PrepareAll();
        idle_.push_back(std::move(first));
        open_ = 1;
    }

    std::string Describe() const override { return RedactDatabaseUrl(url_); }

    LoginOutcome Login(const std::string& titleId, const std::string& customIdHash, bool create,
                       const std::string& ticketHash, int64_t expiresAtMs, int64_t nowMs) override {
        return With([&](PgConnection& c) {
            LoginOutcome out;
            Result found = c.Run("find_account", {titleId, customIdHash});
            if (found.Rows() > 0) {
                out.playerId = found.Int(0, 0);
            } else {
                if (!create) {
                    return out;
                }
                Result ins = c.Run("insert_account", {titleId, customIdHash, std::to_string(nowMs)});
                if (ins.Rows() > 0) {
                    out.playerId = ins.Int(0, 0);
                    out.created = true;
                } else {
                    // Another process created it between our two statements.
                    Result again = c.Run("find_account", {titleId, customIdHash});
                    if (again.Rows() == 0) {
                        throw StorageError("account vanished during sign-in");
                    }
                    out.playerId = again.Int(0, 0);
                }
            }
            c.Run("insert_session", {ticketHash, std::to_string(out.playerId), std::to_string(expiresAtMs)});
            out.found = true;
            return out;
        });
    }

    std::optional<SessionInfo> FindSession(const std::string& ticketHash) override {
        return With([&](PgConnection& c) -> std::optional<SessionInfo> {
            Result r = c.Run("find_session", {ticketHash});
            if (r.Rows() == 0) {
                return std::nullopt;
            }
            return SessionInfo{r.Int(0, 0), r.Text(0, 1), r.Int(0, 2)};
        });
    }

    NameOutcome SetDisplayName(int64_t playerId, const std::string& name, const std::string& folded) override {
        return With([&](PgConnection& c) {
            try {
                c.Run("set_name", {std::to_string(playerId), name, folded});
            } catch (const PgError& e) {
                if (e.sqlState == "23505") { // unique_violation: someone else holds the name
                    return NameOutcome::Taken;
                }
                throw;
            }
            return NameOutcome::Ok;
        });
    }

    std::optional<Profile> GetProfile(int64_t playerId) override {
        return With([&](PgConnection& c) -> std::optional<Profile> {
            Result r = c.Run("profile", {std::to_string(playerId)});
            if (r.Rows() == 0) {
                return std::nullopt;
            }
            Profile p{playerId, r.Text(0, 0), std::nullopt};
            if (!r.IsNull(0, 1)) {
                p.displayName = r.Text(0, 1);
            }
            return p;
        });
    }

    PlayerData GetPlayerData(int64_t playerId) override {
        return With([&](PgConnection& c) {
            PlayerData out;
            Result r = c.Run("player_data", {std::to_string(playerId)});
            for (int i = 0; i < r.Rows(); ++i) {
                out.version = r.Int(i, 0);
                if (!r.IsNull(i, 1)) {
                    out.data.emplace(r.Text(i, 1), r.Text(i, 2));
                }
            }
            return out;
        });
    }

    UpdateOutcome UpdatePlayerData(int64_t playerId, const KeyValues& changes, size_t maxKeys) override {
        std::vector<std::string_view> keys, values;
        for (const auto& [k, v] : changes) {
            keys.push_back(k);
            values.push_back(v);
        }
        std::string keyArray = ToArray(keys), valueArray = ToArray(values);
        return With([&](PgConnection& c) {
            UpdateOutcome out;
            Result r = c.Run("update_data", {std::to_string(playerId), keyArray, valueArray, std::to_string(maxKeys)});
            if (r.Rows() > 0) {
                out.ok = true;
                out.version = r.Int(0, 0);
            }
            return out;
        });
    }

    KeyValues GetTitleData(const std::string& titleId) override {
        return With([&](PgConnection& c) {
            KeyValues out;
            Result r = c.Run("title_data", {titleId});
            for (int i = 0; i < r.Rows(); ++i) {
                out.emplace(r.Text(i, 0), r.Text(i, 1));
            }
            return out;
        });
    }

    void ReplaceTitleData(const std::string& titleId, const KeyValues& data) override {
        std::vector<std::string_view> keys, values;
        for (const auto& [k, v] : data) {
            keys.push_back(k);
            values.push_back(v);
        }
        std::string keyArray = ToArray(keys), valueArray = ToArray(values);
        With([&](PgConnection& c) {
            c.Exec("BEGIN");
            c.Run("clear_title", {titleId});
            c.Run("insert_title", {titleId, keyArray, valueArray});
            c.Exec("COMMIT");
            return 0;
        });
    }

    void SetTitleValue(const std::string& titleId, const std::string& key, const std::string& value) override {
        std::vector<std::string_view> k{key}, v{value};
        std::string keyArray = ToArray(k), valueArray = ToArray(v);
        With([&](PgConnection& c) {
            c.Run("insert_title", {titleId, keyArray, valueArray});
            return 0;
        });
    }

    int64_t PurgeExpiredSessions(int64_t nowMs) override {
        return With([&](PgConnection& c) { return c.Run("purge", {std::to_string(nowMs)}).Affected(); });
    }

    int SchemaVersion() override {
        return With([](PgConnection& c) { return static_cast<int>(c.Run("schema_version", {}).Int(0, 0)); });
    }

private:
    static void Migrate(PgConnection& c) {
        c.Exec(kMigrationLock);
        try {
            c.Exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY)");
            Result r = c.Exec("SELECT coalesce(max(version), 0) FROM schema_migrations");
            int version = static_cast<int>(r.Int(0, 0));
            for (int v = version; v < static_cast<int>(std::size(kMigrations)); ++v) {
                c.Exec("BEGIN");
                c.Exec(kMigrations[v]);
                c.Exec(("INSERT INTO schema_migrations (version) VALUES (" + std::to_string(v + 1) + ")").c_str());
                c.Exec("COMMIT");
            }
        } catch (...) {
            c.RollbackIfOpen();
            c.Exec(kMigrationUnlock);
            throw;
        }
        c.Exec(kMigrationUnlock);
    }

    std::unique_ptr<PgConnection> Acquire() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!idle_.empty()) {
                auto c = std::move(idle_.back());
                idle_.pop_back();
                return c;
            }
            if (open_ < poolSize_) {
                ++open_;
                lock.unlock();
                try {
                    auto c = std::make_unique<PgConnection>(url_);
                    c->PrepareAll();
                    return c;
                } catch (...) {
                    lock.lock();
                    --open_;
                    throw;
                }
            }
            cv_.wait(lock);
        }
    }

    void Release(std::unique_ptr<PgConnection> c) {
        {
            std::lock_guard lock(mutex_);
            if (c) {
                idle_.push_back(std::move(c));
            } else {
                --open_;
            }
        }
        cv_.notify_one();
    }

    template <class Fn> std::invoke_result_t<Fn&, PgConnection&> With(Fn&& fn) {
        auto c = Acquire();
        try {
            c->ResetIfBroken();
        } catch (...) {
            Release(nullptr);
            throw;
        }
        try {
            auto result = fn(*c);
            Release(std::move(c));
            return result;
        } catch (...) {
            c->RollbackIfOpen();
            bool broken = false;
            try {
                c->ResetIfBroken();
            } catch (...) {
                broken = true;
            }
            Release(broken ? nullptr : std::move(c));
            throw;
        }
    }

    std::string url_;
    int poolSize_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<PgConnection>> idle_;
    int open_ = 0;
};

} // namespace

std::unique_ptr<Storage> OpenPostgresStorage(const std::string& url, const StorageOptions& options,
                                             std::string* error) {
    try {
        return std::make_unique<PgStorage>(url, options);
    } catch (const std::exception& e) {
        if (error) {
            *error = e.what();
        }
        return nullptr;
    }
}

} // namespace cagebreak::server
