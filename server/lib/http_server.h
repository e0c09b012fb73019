#pragma once
// Carries the Api over cpp-httplib: a fixed thread pool, keep-alive, TCP_NODELAY and
// time-outs set deliberately (the library's defaults add tens of milliseconds per request).
// The server runs each connection itself, around the library's request parsing: a Range
// header is dropped before the library sees it (API answers are never cut into parts),
// and a request the library could not read ends its connection.

#include "lib/api.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace cagebreak::server {

class HttpTransport;

struct HttpOptions {
    std::string host = "127.0.0.1";
    int port = 8470; // 0 picks a free port
    // One thread serves one keep-alive connection at a time, so this bounds the number
    // of clients served at once; more wait for a free thread.
    int threads = 64;
    int keepAliveMaxRequests = 10000;
    int keepAliveTimeoutSec = 5;
    int readTimeoutSec = 5;
    int writeTimeoutSec = 5;
    // Connections the kernel queues before they are accepted; 0: the system's limit
    // (net.core.somaxconn), so a burst of new clients is not refused.
    int listenBacklog = 0;
    // An admin listener serves only /health and /metrics, metrics without an admin key:
    // for a port that only operators reach.
    bool adminListener = false;
};

class HttpServer {
public:
    HttpServer(Api& api, HttpOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket; false with `error` set when the address is unusable.
    bool Bind(std::string* error);
    // The bound port (useful with port 0).
    int Port() const { return port_; }
    // Serves until Stop(), on the calling thread.
    void Run();
    // Serves on a thread of its own.
    void Start();
    // Stops accepting, finishes requests in flight and joins every server thread.
    void Stop();

private:
    Api& api_;
    HttpOptions options_;
    std::unique_ptr<HttpTransport> server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> finished_{false};
};

} // namespace cagebreak::server
