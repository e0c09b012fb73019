#pragma once
// The back-end's storage interface. Two implementations share one schema: SQLite (the
// default, one process) and PostgreSQL (several stateless server processes on one
// database). Every call is synchronous and thread-safe; a write returns only once it is
// durable (committed with a full sync). Failures of the database itself throw
// StorageError, which the API answers with 503 (StorageFullError: 507).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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
    bool ok = false; // false: nothing was stored, for the reason below
    int64_t version = 0;
    bool tooManyKeys = false; // the write would exceed the key limit
    std::string refusal;      // the data check's reason
};

// Who made a write, recorded with it in the player's history.
struct WriteOrigin {
    int64_t atMs = 0;
    std::string source = "player"; // "player" (the API) or "restore" (the command line)
    std::string session;           // a prefix of the session's ticket hash; never the ticket
};

// Looks at a player's data as it would be after the write (stored keys with the
// changes applied), inside the write's transaction; a reason refuses the write.
using DataCheck = std::function<std::optional<std::string>(const KeyValues& merged)>;

// One key of a recorded write; no value: the key did not exist before, or was removed.
struct HistoryChange {
    std::optional<std::string> before;
    std::optional<std::string> after;
    bool operator==(const HistoryChange&) const = default;
};

// One accepted write of a player's data, as recorded in the same transaction.
struct HistoryEntry {
    int64_t version = 0; // the data version the write produced
    int64_t atMs = 0;
    std::string source;
    std::string session;
    std::map<std::string, HistoryChange> changes;
};

struct RestoreOutcome {
    bool found = false; // false: no such player
    int64_t version = 0;
    KeyValues data;     // the player's data now
    size_t changed = 0; // keys set or removed
};

// The disk (or the configured size) is full: nothing was stored. The API answers 507,
// which clients must not retry at once.
class StorageFullError : public StorageError {
public:
    using StorageError::StorageError;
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
    // Sets the given keys and keeps the others, all or nothing; bumps the data version
    // and records the write in the player's history, in one transaction. Concurrent
    // writes of one player are serialised, so the key limit and `check` hold for each.
    virtual UpdateOutcome UpdatePlayerData(int64_t playerId, const KeyValues& changes, size_t maxKeys,
                                           const WriteOrigin& origin, const DataCheck& check) = 0;
    UpdateOutcome UpdatePlayerData(int64_t playerId, const KeyValues& changes, size_t maxKeys);
    // Every recorded write of the player, oldest first.
    virtual std::vector<HistoryEntry> GetPlayerHistory(int64_t playerId) = 0;
    // Puts the player's data back as it was after the last write recorded at or before
    // `atMs` (undoing the later ones), as a new recorded write.
    virtual RestoreOutcome RestorePlayerData(int64_t playerId, int64_t atMs, const WriteOrigin& origin) = 0;
    // Removes history recorded before `beforeMs`; returns how many writes were removed.
    virtual int64_t PurgeHistory(int64_t beforeMs) = 0;
    virtual KeyValues GetTitleData(const std::string& titleId) = 0;
    virtual void ReplaceTitleData(const std::string& titleId, const KeyValues& data) = 0;
    virtual void SetTitleValue(const std::string& titleId, const std::string& key, const std::string& value) = 0;
    // Returns how many sessions were removed.
    virtual int64_t PurgeExpiredSessions(int64_t nowMs) = 0;
    // The schema version after migrations.
    virtual int SchemaVersion() = 0;

    // True while the last write failed because the storage was full; the next write
    // that commits clears it.
    bool OutOfSpace() const { return outOfSpace_.load(std::memory_order_relaxed); }

protected:
    void NoteWriteOutcome(bool outOfSpace) { outOfSpace_.store(outOfSpace, std::memory_order_relaxed); }

private:
    std::atomic<bool> outOfSpace_{false};
};

// The history's changes as stored text: {"key": [before, after]} with null for no value.
std::string EncodeHistoryChanges(const std::map<std::string, HistoryChange>& changes);
std::map<std::string, HistoryChange> DecodeHistoryChanges(const std::string& text);

// What a write of `changes` over `stored` records.
std::map<std::string, HistoryChange> ChangesOfWrite(const KeyValues& stored, const KeyValues& changes);
// The changes that turn `stored` into `target` (keys missing from `target` are removed).
std::map<std::string, HistoryChange> ChangesBetween(const KeyValues& stored, const KeyValues& target);
// `data` with the entries undone, newest first.
KeyValues UndoHistory(KeyValues data, const std::vector<std::map<std::string, HistoryChange>>& newestFirst);

struct StorageOptions {
    int sqliteReaders = 64;   // read connections (WAL readers run beside the writer)
    int sqliteMaxBatch = 512; // writes grouped into one transaction and one sync
    int busyTimeoutMs = 5000;
    // Largest SQLite database in pages of 4 KiB (0: no limit); a write past it fails as
    // on a full disk.
    int64_t sqliteMaxPages = 0;
    // PostgreSQL connections; the server sets one per HTTP worker, so no request waits
    // for a connection while another worker holds one idle.
    int pgPoolSize = 16;
};

// Opens "sqlite:PATH", a plain path, or "postgresql://..." / "postgres://...", running
// any pending migrations. Returns null with `error` set when it cannot.
std::unique_ptr<Storage> OpenStorage(const std::string& url, const StorageOptions& options, std::string* error);

// The URL with any password replaced by "***", for logs and error texts.
std::string RedactDatabaseUrl(const std::string& url);

} // namespace cagebreak::server
