/*
 * Implements Storage on PostgreSQL through libpq, running prepared statements on pooled
 * connections. An operation passes a lambda to With, or to WithWrite when it changes data; these
 * borrow a connection, replace it if it is broken, roll back what a failure left open and give it
 * back. Opening the storage connects once, migrates the schema and only then prepares the
 * statements, because preparing needs the tables. Writes of player data lock the account row,
 * change the keys, raise the version and add a history row in one transaction.
 */
#include "lib/pg_storage.h"

#include "lib/connection_pool.h"

#include <libpq-fe.h>

#include <map>
#include <string_view>
#include <type_traits>
#include <vector>

namespace cagebreak::server {
namespace {

// Schema steps in order: entry v takes a database from version v to v + 1. Migrate skips the steps
// a database has already recorded, so a schema change needs a new entry at the end; editing an old
// one would leave existing databases as they are. In accounts, display_name_key is NULL until a
// name is set, and a unique index lets many NULLs coexist, so nameless accounts don't collide.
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
    // Every accepted write of player data, recorded in the write's own transaction.
    R"sql(
CREATE TABLE player_history (
    id BIGSERIAL PRIMARY KEY,
    account_id BIGINT NOT NULL REFERENCES accounts (id),
    version BIGINT NOT NULL,
    at_ms BIGINT NOT NULL,
    source TEXT NOT NULL,
    session TEXT,
    changes TEXT NOT NULL
);
CREATE INDEX player_history_account ON player_history (account_id, version);
CREATE INDEX player_history_time ON player_history (at_ms);
)sql",
};

// Any constant shared by every server process: serialises their migrations.
constexpr const char* kMigrationLock = "SELECT pg_advisory_lock(7470029011)";
// Must carry the same number as the lock. The lock belongs to the session, not to a transaction,
// so it outlasts each migration's COMMIT and has to be released explicitly.
constexpr const char* kMigrationUnlock = "SELECT pg_advisory_unlock(7470029011)";

struct Prepared {
    const char* name;
    const char* sql;
};

// Run finds these by name and passes parameters by position, so a changed $n order needs its
// callers changed too. Lists travel as two parallel text arrays that unnest pairs up, which writes
// many keys in one round trip. For history_after, with writes 1, 2 and 3 at 100, 200 and 300 ms,
// time 250 finds version 2 and returns only 3; time 50 falls back to 0 and returns 3, 2, 1.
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
    // Taken first in every write of player data: the row lock serialises one player's
    // writes across connections and processes, so what the write reads (the key count,
    // the values the history records) holds until it commits.
    {"lock_account", "SELECT data_version FROM accounts WHERE id = $1 FOR UPDATE"},
    {"data_of", "SELECT key, value FROM player_data WHERE account_id = $1"},
    {"upsert_data", "INSERT INTO player_data (account_id, key, value) "
                    "SELECT $1, k, v FROM unnest($2::text[], $3::text[]) AS t (k, v) "
                    "ON CONFLICT (account_id, key) DO UPDATE SET value = EXCLUDED.value"},
    {"delete_data", "DELETE FROM player_data WHERE account_id = $1 AND key = ANY ($2::text[])"},
    {"bump_version", "UPDATE accounts SET data_version = data_version + 1 WHERE id = $1 RETURNING data_version"},
    {"insert_history", "INSERT INTO player_history (account_id, version, at_ms, source, session, changes) "
                       "VALUES ($1, $2, $3, $4, NULLIF($5, ''), $6)"},
    {"history", "SELECT version, at_ms, source, coalesce(session, ''), changes FROM player_history "
                "WHERE account_id = $1 ORDER BY version"},
    // The writes after the last one recorded at or before a time, newest first.
    {"history_after", "SELECT changes FROM player_history WHERE account_id = $1 AND version > "
                      "(SELECT coalesce(max(version), 0) FROM player_history WHERE account_id = $1 AND at_ms <= $2) "
                      "ORDER BY version DESC"},
    {"purge_history", "DELETE FROM player_history WHERE at_ms < $1"},
    {"title_data", "SELECT key, value FROM title_data WHERE title_id = $1"},
    {"clear_title", "DELETE FROM title_data WHERE title_id = $1"},
    {"insert_title", "INSERT INTO title_data (title_id, key, value) SELECT $1, k, v "
                     "FROM unnest($2::text[], $3::text[]) AS t (k, v) "
                     "ON CONFLICT (title_id, key) DO UPDATE SET value = EXCLUDED.value"},
    {"purge", "DELETE FROM sessions WHERE expires_at_ms <= $1"},
    {"schema_version", "SELECT coalesce(max(version), 0) FROM schema_migrations"},
};

// Keeps the SQLSTATE next to the message so that a caller can tell one failure from another, as
// SetDisplayName does; elsewhere it passes as a StorageError. The state is empty when libpq
// reported none.
class PgError : public StorageError {
public:
    PgError(const std::string& msg, std::string state) : StorageError(msg), sqlState(std::move(state)) {}
    std::string sqlState;
};

// Owns one PGresult. A move leaves null behind, which PQclear accepts, so the moved-from object's
// destructor does nothing.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    PGresult* raw() const { return r_; }
    int Rows() const { return PQntuples(r_); }
    // PQgetvalue gives an empty string for NULL too, so a column that may be NULL needs this check
    // before Text.
    bool IsNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    std::string Text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
    }
    int64_t Int(int row, int col) const { return std::stoll(PQgetvalue(r_, row, col)); }
    int64_t Affected() const {
        // The count arrives as text and is empty for a command that has none, such as BEGIN; that
        // reads as 0.
        const char* n = PQcmdTuples(r_);
        return (n && *n) ? std::stoll(n) : 0;
    }

private:
    PGresult* r_;
};

// A text array literal: {"a","b\"c"}. Values hold no NUL: every stored text is checked.
template <class Range> std::string ToArray(const Range& items) {
    std::string out = "{";
    bool first = true;
    for (const auto& item : items) {
        if (!first) {
            out += ',';
        }
        first = false;
        // Each item is quoted, so a comma, a brace, an empty text or the word NULL inside a value
        // is read as plain text. Within the quotes only the quote and the backslash need escaping.
        // An empty range gives {}, which unnest turns into no rows.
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

// One libpq connection with its prepared statements. Exec and Run throw on failure and don't
// retry; the holder then calls RollbackIfOpen and ResetIfBroken, as With does. The constructor
// only connects, so PrepareAll must follow before the first Run, once the schema exists.
class PgConnection {
public:
    explicit PgConnection(std::string url) : url_(std::move(url)) { Connect(); }
    ~PgConnection() { PQfinish(conn_); }
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    Result Exec(const char* sql) { return Check(Result(PQexec(conn_, sql))); }

    Result Run(const char* name, std::initializer_list<std::string> params) {
        // The pointers refer to the strings in params, which live until the call returns. The null
        // formats argument sends each parameter as text and the server converts it, which is why
        // callers pass numbers through std::to_string.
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
        // PQstatus reports what libpq last saw, without a round trip, so a connection dropped by
        // the server is noticed only after a call on it has failed.
        if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
            PQfinish(conn_);
            conn_ = nullptr;
            Connect();
            // Prepared statements live in one server session; the new session has none, and each
            // Run would fail without this.
            PrepareAll();
        }
    }

    // Ends a transaction left open by an exception.
    void RollbackIfOpen() {
        // Anything but idle counts, including the unknown state of a broken connection. The result
        // of the ROLLBACK is dropped unchecked, because this runs while another exception is being
        // handled and that one should reach the caller.
        if (conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
            PQclear(PQexec(conn_, "ROLLBACK"));
        }
    }

private:
    void Connect() {
        conn_ = PQconnectdb(url_.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) {
            // The message belongs to the handle, so it is copied before PQfinish. The handle must
            // be released here because a throw from the constructor skips the destructor; the null
            // keeps a later PQfinish from freeing it twice.
            std::string msg = PQerrorMessage(conn_);
            PQfinish(conn_);
            conn_ = nullptr;
            throw StorageError("cannot connect to PostgreSQL: " + msg);
        }
        // libpq prints notices to stderr by default, and CREATE TABLE IF NOT EXISTS raises one
        // whenever its table is already there.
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
    // Passes a good result through and turns the rest into exceptions. libpq may return a null
    // result, for instance when it runs out of memory; its accessors read null as a fatal error
    // with no text and no state, so the message then comes from the connection.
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
        if (state && std::string_view(state) == "53100") { // disk_full
            throw StorageFullError("postgresql: " + msg);
        }
        throw PgError("postgresql: " + msg, state ? state : "");
    }

    std::string url_;
    PGconn* conn_ = nullptr;
};

class PgStorage final : public Storage {
public:
    PgStorage(std::string url, const StorageOptions& options)
        : url_(std::move(url)), pool_(static_cast<size_t>(std::max(1, options.pgPoolSize)), [this] {
              auto c = std::make_unique<PgConnection>(url_);
              c->PrepareAll();
              return c;
          }) {
        // An unreachable server or a failed migration throws out of the constructor, so the
        // trouble shows at opening and not at the first request. The pool gets this connection
        // only once it is prepared, like those its factory makes.
        auto first = std::make_unique<PgConnection>(url_);
        Migrate(*first);
        first->PrepareAll();
        pool_.Adopt(std::move(first));
    }

    std::string Describe() const override { return RedactDatabaseUrl(url_); }

    // Finds or creates the account, then stores a session for it. There is no BEGIN, so each
    // statement commits by itself and the second lookup can see a row another process has just
    // committed. Without create, an unknown id returns before found is set and no session is
    // written.
    LoginOutcome Login(const std::string& titleId, const std::string& customIdHash, bool create,
                       const std::string& ticketHash, int64_t expiresAtMs, int64_t nowMs) override {
        return WithWrite([&](PgConnection& c) {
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

    // Returns the expiry as stored without comparing it to the clock: an expired session is still
    // found until PurgeExpiredSessions deletes it, so the caller has to check the time.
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
        return WithWrite([&](PgConnection& c) {
            // The unique index decides, not a lookup beforehand, so two players asking for one
            // name at the same moment can't both get it. Catching the violation inside the lambda
            // makes it an answer instead of a failed operation, and a single statement outside a
            // transaction leaves nothing to roll back.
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
            // The LEFT JOIN repeats the version on each row and yields one row with a NULL key for
            // an account without data, so the version is known even then. An unknown player gives
            // no rows.
            for (int i = 0; i < r.Rows(); ++i) {
                out.version = r.Int(i, 0);
                if (!r.IsNull(i, 1)) {
                    out.data.emplace(r.Text(i, 1), r.Text(i, 2));
                }
            }
            return out;
        });
    }

    // Merges the changes into the stored data and checks the result before writing. maxKeys limits
    // the merged set, not the changes: stored a and b with changes to b and c make three keys,
    // refused at a limit of 2 and accepted at 3.
    UpdateOutcome UpdatePlayerData(int64_t playerId, const KeyValues& changes, size_t maxKeys,
                                   const WriteOrigin& origin, const DataCheck& check) override {
        std::vector<std::string_view> keys, values;
        for (const auto& [k, v] : changes) {
            keys.push_back(k);
            values.push_back(v);
        }
        std::string id = std::to_string(playerId), keyArray = ToArray(keys), valueArray = ToArray(values);
        return WithWrite([&](PgConnection& c) {
            UpdateOutcome out;
            c.Exec("BEGIN");
            if (c.Run("lock_account", {id}).Rows() == 0) {
                // Leaves the transaction open; With rolls it back as the exception passes through.
                throw StorageError("no such player");
            }
            KeyValues stored = DataOf(c, id);
            // stored stays untouched beside merged, because the history entry is worked out from
            // the values before the write.
            KeyValues merged = stored;
            for (const auto& [key, value] : changes) {
                merged[key] = value;
            }
            if (merged.size() > maxKeys) {
                // A normal return doesn't reach With's rollback, so the transaction must end here;
                // otherwise the connection would go back to the pool still holding the row lock.
                c.Exec("ROLLBACK");
                out.tooManyKeys = true;
                return out;
            }
            if (check) {
                if (auto why = check(merged)) {
                    c.Exec("ROLLBACK");
                    out.refusal = *why;
                    return out;
                }
            }
            c.Run("upsert_data", {id, keyArray, valueArray});
            // data_version starts at 0, so a player's first write gets 1. Under the row lock the
            // numbers follow the order of the writes, which history_after relies on.
            out.version = c.Run("bump_version", {id}).Int(0, 0);
            Record(c, id, out.version, origin, ChangesOfWrite(stored, changes));
            c.Exec("COMMIT");
            out.ok = true;
            return out;
        });
    }

    std::vector<HistoryEntry> GetPlayerHistory(int64_t playerId) override {
        return With([&](PgConnection& c) {
            std::vector<HistoryEntry> out;
            Result r = c.Run("history", {std::to_string(playerId)});
            for (int i = 0; i < r.Rows(); ++i) {
                out.push_back(HistoryEntry{r.Int(i, 0), r.Int(i, 1), r.Text(i, 2), r.Text(i, 3),
                                           DecodeHistoryChanges(r.Text(i, 4))});
            }
            return out;
        });
    }

    // Rebuilds the data as of atMs by undoing the later writes from the current values, then
    // writes only the difference. The restore is itself a write with its own version and history
    // row, even when nothing differs, and it leaves the earlier history in place.
    RestoreOutcome RestorePlayerData(int64_t playerId, int64_t atMs, const WriteOrigin& origin) override {
        std::string id = std::to_string(playerId);
        return WithWrite([&](PgConnection& c) {
            RestoreOutcome out;
            c.Exec("BEGIN");
            if (c.Run("lock_account", {id}).Rows() == 0) {
                c.Exec("ROLLBACK");
                return out;
            }
            KeyValues stored = DataOf(c, id);
            std::vector<std::map<std::string, HistoryChange>> later;
            Result h = c.Run("history_after", {id, std::to_string(atMs)});
            for (int i = 0; i < h.Rows(); ++i) {
                later.push_back(DecodeHistoryChanges(h.Text(i, 0)));
            }
            out.data = UndoHistory(stored, later);
            auto changes = ChangesBetween(stored, out.data);
            // The views point into changes, which must stay alive and unmodified until the
            // statements have run. A change without an after value means the restored data lacks
            // that key, so the key is deleted.
            std::vector<std::string_view> removed, keys, values;
            for (const auto& [key, change] : changes) {
                if (change.after) {
                    keys.push_back(key);
                    values.push_back(*change.after);
                } else {
                    removed.push_back(key);
                }
            }
            if (!removed.empty()) {
                c.Run("delete_data", {id, ToArray(removed)});
            }
            if (!keys.empty()) {
                c.Run("upsert_data", {id, ToArray(keys), ToArray(values)});
            }
            out.version = c.Run("bump_version", {id}).Int(0, 0);
            Record(c, id, out.version, origin, changes);
            c.Exec("COMMIT");
            out.changed = changes.size();
            out.found = true;
            return out;
        });
    }

    // The bound is exclusive: with beforeMs 1000, an entry at 999 goes and one at 1000 stays.
    int64_t PurgeHistory(int64_t beforeMs) override {
        return WithWrite(
            [&](PgConnection& c) { return c.Run("purge_history", {std::to_string(beforeMs)}).Affected(); });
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
        WithWrite([&](PgConnection& c) {
            // Clearing and inserting share a transaction, so readers see the old set or the new
            // one, never the gap between, and a failed insert keeps the old set. Empty data just
            // clears the title.
            c.Exec("BEGIN");
            c.Run("clear_title", {titleId});
            c.Run("insert_title", {titleId, keyArray, valueArray});
            c.Exec("COMMIT");
            // With keeps the lambda's result in a variable, so the lambda can't return void.
            return 0;
        });
    }

    void SetTitleValue(const std::string& titleId, const std::string& key, const std::string& value) override {
        std::vector<std::string_view> k{key}, v{value};
        std::string keyArray = ToArray(k), valueArray = ToArray(v);
        WithWrite([&](PgConnection& c) {
            c.Run("insert_title", {titleId, keyArray, valueArray});
            return 0;
        });
    }

    // The bound is inclusive, unlike in PurgeHistory: a session expiring at 1000 is deleted when
    // nowMs is 1000.
    int64_t PurgeExpiredSessions(int64_t nowMs) override {
        return WithWrite([&](PgConnection& c) { return c.Run("purge", {std::to_string(nowMs)}).Affected(); });
    }

    int SchemaVersion() override {
        return With([](PgConnection& c) { return static_cast<int>(c.Run("schema_version", {}).Int(0, 0)); });
    }

private:
    // The version is read only once the lock is held, so of two servers starting together the
    // second waits and then finds the work done. A database at version 1 enters the loop at v = 1,
    // runs the second entry and records 2.
    static void Migrate(PgConnection& c) {
        c.Exec(kMigrationLock);
        try {
            c.Exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY)");
            Result r = c.Exec("SELECT coalesce(max(version), 0) FROM schema_migrations");
            int version = static_cast<int>(r.Int(0, 0));
            for (int v = version; v < static_cast<int>(std::size(kMigrations)); ++v) {
                // A step and its version row commit together; a step applied but not recorded
                // would run again at the next start and fail on tables that exist.
                c.Exec("BEGIN");
                c.Exec(kMigrations[v]);
                c.Exec(("INSERT INTO schema_migrations (version) VALUES (" + std::to_string(v + 1) + ")").c_str());
                c.Exec("COMMIT");
            }
        } catch (...) {
            // The rollback comes first because the server refuses other statements, the unlock
            // included, until a failed transaction has ended.
            c.RollbackIfOpen();
            c.Exec(kMigrationUnlock);
            throw;
        }
        c.Exec(kMigrationUnlock);
    }

    static KeyValues DataOf(PgConnection& c, const std::string& id) {
        KeyValues out;
        Result r = c.Run("data_of", {id});
        for (int i = 0; i < r.Rows(); ++i) {
            out.emplace(r.Text(i, 0), r.Text(i, 1));
        }
        return out;
    }

    static void Record(PgConnection& c, const std::string& id, int64_t version, const WriteOrigin& origin,
                       const std::map<std::string, HistoryChange>& changes) {
        c.Run("insert_history", {id, std::to_string(version), std::to_string(origin.atMs), origin.source,
                                 origin.session, EncodeHistoryChanges(changes)});
    }

    // A write: its outcome tells whether the database has room again.
    template <class Fn> std::invoke_result_t<Fn&, PgConnection&> WithWrite(Fn&& fn) {
        // A normal return reports false, even when the write was refused by a rule, and a
        // StorageFullError reports true. Other errors report nothing, since they don't tell
        // whether there is room.
        try {
            auto result = With(std::forward<Fn>(fn));
            NoteWriteOutcome(false);
            return result;
        } catch (const StorageFullError&) {
            NoteWriteOutcome(true);
            throw;
        }
    }

    template <class Fn> std::invoke_result_t<Fn&, PgConnection&> With(Fn&& fn) {
        // Each way out hands the connection back, or null in its place when it could not be
        // restored. A failed fn isn't run again: its error goes to the caller.
        auto c = pool_.Acquire();
        try {
            c->ResetIfBroken();
        } catch (...) {
            pool_.Release(nullptr);
            throw;
        }
        try {
            auto result = fn(*c);
            pool_.Release(std::move(c));
            return result;
        } catch (...) {
            // The rollback precedes the check because a ROLLBACK sent on a dead connection lets
            // libpq notice the loss, and ResetIfBroken then replaces it. An error from the
            // replacement is swallowed so that the caller sees the one from fn.
            c->RollbackIfOpen();
            bool broken = false;
            try {
                c->ResetIfBroken();
            } catch (...) {
                broken = true;
            }
            pool_.Release(broken ? nullptr : std::move(c));
            throw;
        }
    }

    // Declared before pool_, whose factory reads it: members are destroyed in reverse order, so
    // the URL outlives the pool.
    std::string url_;
    FifoPool<PgConnection> pool_;
};

} // namespace

// The constructor connects and migrates, so a failure of either arrives here as an exception and
// leaves as null with its text in error, which may itself be null. Later failures are thrown by
// the operations instead.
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
