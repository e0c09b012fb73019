#pragma once
// BackendClient over HTTP/JSON (cpp-httplib). Two worker threads: one drains the
// per-player queue one request at a time, one serves title data and time. Nothing here
// blocks the caller; continuations are posted to the dispatcher.

#include "platform/backend/backend_client.h"
#include "platform/core/dispatcher.h"

#include <memory>
#include <vector>

namespace cagebreak::backend {

struct HttpBackendOptions {
    std::string baseUrl = "http://127.0.0.1:8470"; // scheme://host[:port]
    std::string titleId = std::string(protocol::kDefaultTitleId);
    int connectTimeoutMs = 5000;
    int readTimeoutMs = 10000;
    int attempts = 3;                             // tries per request, transient failures only
    std::vector<int> retryDelaysMs = {300, 1200}; // before the 2nd, 3rd, ... try (last one repeats)
};

class HttpBackendClient final : public BackendClient {
public:
    HttpBackendClient(MainThreadDispatcher& dispatcher, HttpBackendOptions options);
    // Abandons queued requests (their continuations never run) and joins the workers.
    ~HttpBackendClient() override;
    HttpBackendClient(const HttpBackendClient&) = delete;
    HttpBackendClient& operator=(const HttpBackendClient&) = delete;

    void SetTitleId(const std::string& titleId) override;
    std::string TitleId() const override;
    std::string PlayerId() const override;

    void Login(const std::string& customId, bool createAccount, OwnerToken owner, OnSuccess<LoginResult> done,
               OnFailure failed) override;
    void UpdateDisplayName(const std::string& name, OwnerToken owner, OnDone done, OnFailure failed) override;
    void UpdatePlayerData(const KeyValues& changes, OwnerToken owner, OnDone done, OnFailure failed) override;
    void GetProfile(const std::string& playerId, OwnerToken owner, OnSuccess<Profile> done, OnFailure failed) override;
    void GetPlayerData(const std::string& playerId, OwnerToken owner, OnSuccess<PlayerData> done,
                       OnFailure failed) override;
    void GetTitleData(OwnerToken owner, OnSuccess<KeyValues> done, OnFailure failed) override;
    void GetServerTime(OwnerToken owner, OnSuccess<ServerTime> done, OnFailure failed) override;

    // Requests waiting or in flight in the per-player queue (any thread).
    size_t QueuedPlayerRequests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace cagebreak::backend
