#pragma once
// One worker thread with its own keep-alive HTTP connection, sending queued calls one at
// a time and retrying transient failures. Private to the back-end client.

#include "platform/backend/backend_client.h"
#include "platform/backend/http_backend_client.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Client;
class Result;
} // namespace httplib

namespace cagebreak::backend {

struct HttpCall {
    std::string method;
    std::string path;  // used when pathAtSend is empty
    std::string route; // "PATCH /v1/players/{id}/data": what reports name
    std::string body;
    std::function<std::string()> ticketAtSend; // null: the route needs no ticket
    std::function<std::string()> pathAtSend;
};

struct HttpOutcome {
    bool ok = false;
    std::string body;
    std::string route;
    BackendError error; // status is filled on success too
};

// How a worker signs in again when a call that carries a ticket is refused because its
// session has ended (401 session_expired, or a ticket the back-end no longer knows).
// The client's workers share one: the first refused worker signs in, the others find
// the ticket already replaced and simply send again.
struct SessionRenewal {
    std::shared_ptr<std::timed_mutex> lock; // held while one worker signs in again
    std::function<std::string()> ticket;    // the ticket in use now
    // The sign-in to send again; none before any sign-in has succeeded.
    std::function<std::optional<HttpCall>()> signIn;
    // Takes the sign-in answer's body and keeps its ticket; false when it holds none.
    std::function<bool(const std::string& body)> accept;
};

class HttpWorker {
public:
    explicit HttpWorker(const HttpBackendOptions& options);
    ~HttpWorker();
    HttpWorker(const HttpWorker&) = delete;
    HttpWorker& operator=(const HttpWorker&) = delete;

    // Set before the first Enqueue.
    void SetSessionRenewal(SessionRenewal renewal) { renewal_ = std::move(renewal); }
    // `finished` runs on the worker thread once the call has succeeded or has failed for good.
    void Enqueue(HttpCall call, std::function<void(HttpOutcome)> finished);
    size_t Pending() const;
    // Blocks until nothing is queued or in flight (true), or until `until` or a stop (false).
    bool WaitIdle(std::chrono::steady_clock::time_point until);
    // Aborts the call in flight, drops the queue without running its callbacks, joins.
    void Stop();

private:
    struct Item {
        HttpCall call;
        std::function<void(HttpOutcome)> finished;
    };
    void Loop();
    // nullopt when stopped mid-way.
    std::optional<HttpOutcome> Execute(const HttpCall& call);
    // One try of `call`; `ticket` is set to the ticket it carried.
    httplib::Result Send(const HttpCall& call, std::string& ticket);
    // Signs in again after `usedTicket` was refused: whether a newer ticket is now in use;
    // nullopt when stopped mid-way.
    std::optional<bool> RenewSession(const std::string& usedTicket);
    bool Stopping() const;

    HttpBackendOptions options_;
    std::unique_ptr<httplib::Client> client_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idle_; // nothing queued or in flight any more
    std::deque<Item> queue_;
    SessionRenewal renewal_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace cagebreak::backend
