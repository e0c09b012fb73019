#pragma once
// An in-memory BackendClient for tests of game flows: the same answers and error texts as
// the real back-end (display names are checked by its visible rules), continuations
// through the dispatcher (never inline), failures that a test can inject per operation,
// and answers a test can hold back to change their order.

#include "platform/backend/backend_client.h"
#include "platform/core/dispatcher.h"

#include <deque>
#include <set>
#include <vector>

namespace cagebreak::backend {

enum class BackendOp {
    Login,
    UpdateDisplayName,
    UpdatePlayerData,
    GetProfile,
    GetPlayerData,
    GetTitleData,
    GetServerTime
};

class FakeBackendClient final : public BackendClient {
public:
    explicit FakeBackendClient(MainThreadDispatcher& dispatcher) : dispatcher_(dispatcher) {}

    // The next call of `op` fails with `message` (and changes nothing).
    void FailNext(BackendOp op, std::string message, int status = 503, std::string code = "");
    // From now on the answers of `op` wait (as a slow reply would) until Release(op),
    // which posts them in call order. What a call changes, it changes at once.
    void Hold(BackendOp op);
    void Release(BackendOp op);
    void SetTitleData(KeyValues data) { titleData_ = std::move(data); }
    void SetServerTime(ServerTime time) { time_ = std::move(time); }
    // Names taken by other players of the title.
    void TakeName(const std::string& name);
    // The stored data of the signed-in player.
    const KeyValues& StoredData() const;
    // Operations in call order.
    const std::vector<BackendOp>& Calls() const { return calls_; }

    void SetTitleId(const std::string& titleId) override { titleId_ = titleId; }
    std::string TitleId() const override { return titleId_; }
    std::string PlayerId() const override { return playerId_; }

    void Login(const std::string& customId, bool createAccount, OwnerToken owner, OnSuccess<LoginResult> done,
               OnFailure failed) override;
    void UpdateDisplayName(const std::string& name, OwnerToken owner, OnDone done, OnFailure failed) override;
    void UpdatePlayerData(const KeyValues& changes, OwnerToken owner, OnDone done, OnFailure failed) override;
    void GetProfile(const std::string& playerId, OwnerToken owner, OnSuccess<Profile> done, OnFailure failed) override;
    void GetPlayerData(const std::string& playerId, OwnerToken owner, OnSuccess<PlayerData> done,
                       OnFailure failed) override;
    void GetTitleData(OwnerToken owner, OnSuccess<KeyValues> done, OnFailure failed) override;
    void GetServerTime(OwnerToken owner, OnSuccess<ServerTime> done, OnFailure failed) override;

private:
    struct Account {
        std::string id;
        std::optional<std::string> name;
        PlayerData data;
    };
    bool TakeFailure(BackendOp op, OwnerToken& owner, OnFailure& failed);
    void Fail(BackendOp op, OwnerToken owner, OnFailure failed, BackendError e);
    void Post(BackendOp op, OwnerToken owner, std::function<void()> run);
    Account* Current();

    MainThreadDispatcher& dispatcher_;
    std::string titleId_ = std::string(protocol::kDefaultTitleId);
    std::string playerId_;
    std::map<std::string, Account> accounts_; // by custom id
    std::set<std::string> takenNames_;        // folded
    KeyValues titleData_;
    ServerTime time_;
    std::map<BackendOp, std::deque<BackendError>> failures_;
    std::map<BackendOp, std::vector<std::function<void()>>> held_; // a key: that op is held
    std::vector<BackendOp> calls_;
};

} // namespace cagebreak::backend
