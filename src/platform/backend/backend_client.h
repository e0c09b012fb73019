#pragma once
// The game's view of the back-end: seven asynchronous operations.
//
// Every call returns at once. Exactly one of its two continuations (success or failure)
// runs later, on the main thread, from MainThreadDispatcher::RunPending — unless the
// call's owner is gone by then, in which case neither runs (the request itself still
// completes). A failure carries the server's message, which the game may compare
// exactly (protocol::kUserNotFound, protocol::kNameNotAvailable), and a redacted report
// for the log (no headers, query strings or tickets).
//
// Per-player requests (sign-in, display name, profile, player data) go out through one
// queue owned by the client, in issue order, one at a time; a transient failure
// (no connection, time-out, 5xx, 429) is retried, three tries in all with a growing
// delay, before the failure continuation runs. A read of the player's data therefore
// sees every write issued before it. Title data and the server time travel beside the
// queue. The session ticket from sign-in stays inside the client, in memory only.

#include "platform/backend/protocol.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace cagebreak::backend {

using KeyValues = std::map<std::string, std::string>;

struct BackendError {
    std::string message; // the server's "error" text, or a client-side reason
    std::string code;    // the server's machine code; "" for transport failures
    std::string report;  // one line for the log: route, status, attempts; never a secret
    int status = 0;      // HTTP status; 0 when no answer arrived
};

struct LoginResult {
    std::string playerId;
    bool created = false;
};

struct Profile {
    std::string playerId;
    std::optional<std::string> displayName; // none stored yet
};

struct PlayerData {
    KeyValues data;
    int64_t version = 0;
};

struct ServerTime {
    int64_t unixMillis = 0;
    std::string text; // "2026-12-23T10:04:47.123Z"
    int year = 1970;
    int dayOfYear = 1; // 1..366, UTC
};

// Parses the server's UTC time text; nullopt when it is not in that form.
std::optional<ServerTime> ParseServerTime(const std::string& text);

// Who a continuation belongs to. Checked on the main thread just before the continuation
// would run; a default token has no owner and is always alive. Bind one to an engine
// handle with OwnerToken::From([h] { return h.get() != nullptr; }).
class OwnerToken {
public:
    OwnerToken() = default;
    static OwnerToken From(std::function<bool()> alive) {
        OwnerToken t;
        t.alive_ = std::move(alive);
        return t;
    }
    bool Alive() const { return !alive_ || alive_(); }

private:
    std::function<bool()> alive_;
};

// A member that ends its owner's continuations when destroyed (for owners that are not
// engine objects, and for tests). Main thread only.
class Lifetime {
public:
    Lifetime() : flag_(std::make_shared<bool>(true)) {}
    ~Lifetime() { *flag_ = false; }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    OwnerToken Token() const {
        return OwnerToken::From([flag = std::weak_ptr<bool>(flag_)] {
            auto f = flag.lock();
            return f && *f;
        });
    }

private:
    std::shared_ptr<bool> flag_;
};

template <class T> using OnSuccess = std::function<void(const T&)>;
using OnDone = std::function<void()>;
using OnFailure = std::function<void(const BackendError&)>;

class BackendClient {
public:
    virtual ~BackendClient() = default;

    // The title every call belongs to; "default" until set.
    virtual void SetTitleId(const std::string& titleId) = 0;
    virtual std::string TitleId() const = 0;
    // The signed-in player's id, "" before the first successful sign-in.
    virtual std::string PlayerId() const = 0;

    // 1. Sign in with a custom identifier; with `createAccount` an unknown one gets a new
    //    account (a known one is signed in). Unknown without the flag: "User not found".
    virtual void Login(const std::string& customId, bool createAccount, OwnerToken owner, OnSuccess<LoginResult> done,
                       OnFailure failed) = 0;
    // 2. Taken by another player of the title (ignoring case): "Name not available".
    virtual void UpdateDisplayName(const std::string& name, OwnerToken owner, OnDone done, OnFailure failed) = 0;
    // 3. Only the given keys change, all together or none.
    virtual void UpdatePlayerData(const KeyValues& changes, OwnerToken owner, OnDone done, OnFailure failed) = 0;
    // 4. With the display name.
    virtual void GetProfile(const std::string& playerId, OwnerToken owner, OnSuccess<Profile> done,
                            OnFailure failed) = 0;
    // 5. Every key of the player's data.
    virtual void GetPlayerData(const std::string& playerId, OwnerToken owner, OnSuccess<PlayerData> done,
                               OnFailure failed) = 0;
    // 6. Every key of the title's data.
    virtual void GetTitleData(OwnerToken owner, OnSuccess<KeyValues> done, OnFailure failed) = 0;
    // 7. The back-end's clock, UTC.
    virtual void GetServerTime(OwnerToken owner, OnSuccess<ServerTime> done, OnFailure failed) = 0;
};

} // namespace cagebreak::backend
