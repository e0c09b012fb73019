#pragma once
// One worker thread with its own keep-alive HTTP connection, sending queued calls one at
// a time and retrying transient failures. Private to the back-end client.

#include "platform/backend/backend_client.h"
#include "platform/backend/http_backend_client.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Client;
}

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

class HttpWorker {
public:
    explicit HttpWorker(const HttpBackendOptions& options);
    ~HttpWorker();
    HttpWorker(const HttpWorker&) = delete;
    HttpWorker& operator=(const HttpWorker&) = delete;

    // `finished` runs on the worker thread once the call has succeeded or has failed for good.
    void Enqueue(HttpCall call, std::function<void(HttpOutcome)> finished);
    size_t Pending() const;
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

    HttpBackendOptions options_;
    std::unique_ptr<httplib::Client> client_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Item> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace cagebreak::backend
