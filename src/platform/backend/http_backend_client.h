#pragma once
// BackendClient over HTTP/JSON (cpp-httplib). Two worker threads: one drains the
// per-player queue one request at a time, one serves title data and time. Nothing here
// blocks the caller; continuations are posted to the dispatcher.

#include "platform/backend/backend_client.h"
#include "platform/core/dispatcher.h"

#include <chrono>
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

// A call refused because its session ended (401 session_expired, or a ticket the
// back-end no longer knows) signs in again once, with the custom id of the last
// successful Login and without creating an account, and is sent again with the new
// ticket; only when that sign-in fails does the call fail (with the refusal).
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

    // Blocks the calling thread until every request of the per-player queue (the profile
    // writes above all) has been answered, stored or failed for good, or until `deadline`
    // has passed; returns whether the queue drained. Requests issued meanwhile are waited
    // for too. The answers' continuations are posted as usual; they run only if the
    // dispatcher runs again. The app calls it on quit, before the client is destroyed
    // (which abandons whatever is still queued):
    //
    //   if (!client.Flush(std::chrono::seconds(3))) log::Warning("quit with unsent changes");
    bool Flush(std::chrono::milliseconds deadline);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace cagebreak::backend
