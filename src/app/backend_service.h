#pragma once
// The game's back-end: a server given with --backend URL, or the same server code
// embedded in this process (SQLite in the user's data folder, loopback, an ephemeral
// port), and the client the game calls.

#include "platform/backend/http_backend_client.h"

#include <chrono>
#include <memory>
#include <string>

namespace cagebreak {
class World;
namespace server {
class EmbeddedServer;
}
} // namespace cagebreak

namespace cagebreak::app {

class BackendService {
public:
    // Starts the embedded server when `url` is empty. Null (logged) when it cannot start.
    static std::unique_ptr<BackendService> Start(World& world, const std::string& url);
    ~BackendService();

    backend::BackendClient& client() { return *client_; }
    // For holders that may outlive this service (the game-wide object): a weak reference,
    // so the client still ends here, before the embedded server stops.
    std::weak_ptr<backend::BackendClient> weakClient() const { return client_; }
    const std::string& baseUrl() const { return baseUrl_; }
    bool embedded() const { return embedded_ != nullptr; }

    // Waits until every queued profile write has been answered, or `deadline` passes;
    // whether they all were. Also done, with a few seconds, when the service ends.
    bool Flush(std::chrono::milliseconds deadline);
    // Windowless runs on virtual time: gives requests in flight a moment of real time.
    void WaitForAnswers(std::chrono::microseconds pause);

private:
    BackendService() = default;
    // The client goes first: its workers must not outlive the server they talk to.
    std::unique_ptr<server::EmbeddedServer> embedded_;
    std::shared_ptr<backend::HttpBackendClient> client_; // shared only weakly
    std::string baseUrl_;
    backend::Lifetime lifetime_;
};

} // namespace cagebreak::app
