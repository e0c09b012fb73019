#pragma once
// The back-end's storage interface. Two implementations share one schema: SQLite (the
// default, one process) and PostgreSQL (several stateless server processes on one
// database). Every call is synchronous and thread-safe; a write returns only once it is
// durable (committed with a full sync). Failures of the database itself throw
// StorageError, which the API answers with 503.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace cagebreak::server {

using KeyValues = std::map<std::string, std::string>;

class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LoginOutcome {
    bool found = false; // false: no account and no creation asked for
    int64_t playerId = 0;
    bool created = false;
};

struct SessionInfo {
    int64_t playerId = 0;
    std::string titleId;
    int64_t expiresAtMs = 0;
};

struct Profile {
    int64_t playerId = 0;
    std::string titleId;
    std::optional<std::string> displayName;
};

struct PlayerData {
    KeyValues data;
    int64_t version = 0;
};

enum class NameOutcome { Ok, Taken };

struct UpdateOutcome {
    bool ok = false; // false: the write would exceed the key limit; nothing was stored
    int64_t version = 0;
};

class Storage {
public:
    virtual ~Storage() = default;

    // "sqlite:/path" or "postgresql://host:port/db", never with a password.
    virtual std::string Describe() const = 0;

    // Finds the account of (title, hashed custom id), creating it when `create` is set
    // (an existing account is signed in, never duplicated), and stores a new session for it.
    virtual LoginOutcome Login(const std::string& titleId, const std::string& customIdHash, bool create,
                               const std::string& ticketHash, int64_t expiresAtMs, int64_t nowMs) = 0;
    // Expired sessions are still returned; the caller decides.
    virtual std::optional<SessionInfo> FindSession(const std::string& ticketHash) = 0;
    // `folded` is the case-folded name that must be unique within the player's title.
    virtual NameOutcome SetDisplayName(int64_t playerId, const std::string& name, const std::string& folded) = 0;
    virtual std::optional<Profile> GetProfile(int64_t playerId) = 0;
    virtual PlayerData GetPlayerData(int64_t playerId) = 0;
    // Sets the given keys and keeps the others, all or nothing; bumps the data version.
    virtual UpdateOutcome UpdatePlayerData(int64_t playerId, const KeyValues& changes, size_t maxKeys) = 0;
    virtual KeyValues GetTitleData(const std::string& titleId) = 0;
    virtual void ReplaceTitleData(const std::string& titleId, const KeyValues& data) = 0;
    virtual void SetTitleValue(const std::string& titleId, const std::string& key, const std::string& value) = 0;
    // Returns how many sessions were removed.
    virtual int64_t PurgeExpiredSessions(int64_t nowMs) = 0;
    // The schema version after migrations.
    virtual int SchemaVersion() = 0;
};

struct StorageOptions {
    int sqliteReaders = 64;   // read connections (WAL readers run beside the writer)
    int sqliteMaxBatch = 512; // writes grouped into one transaction and one sync
    int busyTimeoutMs = 5000;
    int pgPoolSize = 16;
};

// Opens "sqlite:PATH", a plain path, or "postgresql://..." / "postgres://...", running
// any pending migrations. Returns null with `error` set when it cannot.
std::unique_ptr<Storage> OpenStorage(const std::string& url, const StorageOptions& options, std::string* error);

// The URL with any password replaced by "***", for logs and error texts.
std::string RedactDatabaseUrl(const std::string& url);

} // namespace cagebreak::server
