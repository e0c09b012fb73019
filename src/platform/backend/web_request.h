#pragma once
// A plain GET with a time-out that reports completion and the bytes downloaded (the
// connectivity probe). Requests run one at a time on a worker thread; the callback runs
// on the main thread unless its owner is gone.

#include "platform/backend/backend_client.h"
#include "platform/core/dispatcher.h"

#include <memory>
#include <string>

namespace cagebreak::backend {

struct WebResult {
    bool ok = false;   // an HTTP answer arrived (any status)
    int status = 0;    // 0 without an answer
    size_t bytes = 0;  // body bytes downloaded
    std::string error; // why nothing arrived; never the URL's query
};

class WebRequester {
public:
    explicit WebRequester(MainThreadDispatcher& dispatcher);
    ~WebRequester();
    WebRequester(const WebRequester&) = delete;
    WebRequester& operator=(const WebRequester&) = delete;

    // `url` is http(s)://host[:port][/path]. Every call completes exactly once.
    void Get(const std::string& url, int timeoutMs, OwnerToken owner, std::function<void(const WebResult&)> done);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace cagebreak::backend
