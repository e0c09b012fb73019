#pragma once
// Carries the Api over HTTP/1.1 with Boost.Beast on Boost.Asio, event-driven: a few I/O
// threads (one io_context each) own every socket, so a slow or idle client costs a
// connection's memory, never a thread. Requests run against the Api on a bounded pool of
// worker threads, because storage calls block; the I/O threads only parse and write.
// Every phase of a connection has a deadline (idle keep-alive, the request head from its
// first byte, the body, the answer's write). A Range header is ignored (API answers are
// never cut into parts), a request that cannot be read gets one error answer and ends its
// connection, and the head is capped at 64 KiB.

#include "lib/api.h"

#include <memory>
#include <string>

namespace cagebreak::server {

class HttpTransport;

struct HttpOptions {
    std::string host = "127.0.0.1";
    int port = 8470; // 0 picks a free port
    // Worker threads that run requests against the Api (and so against storage): at most
    // this many requests are processed at once, however many connections are open.
    int threads = 64;
    // Threads that run the sockets; 0: one per hardware thread, at most 8.
    int ioThreads = 0;
    // Requests read but waiting for a worker; one more gets 503 (the connection stays).
    int maxQueuedRequests = 8192;
    int keepAliveMaxRequests = 10000;
    // An idle keep-alive connection closes after this.
    int keepAliveTimeoutSec = 5;
    // A request's head must be complete this long after its first byte arrived, its body
    // this long after the head; an answer must be written within writeTimeoutSec.
    int readTimeoutSec = 5;
    int bodyTimeoutSec = 10;
    int writeTimeoutSec = 5;
    // Reads (GET, HEAD) run on the I/O thread instead of a worker, saving two thread
    // hand-offs per request. Only for storage whose reads are local and never wait for a
    // writer or a pooled connection (SQLite in WAL mode): a read then holds its I/O thread
    // for microseconds. Writes, sign-ins and admin calls always go to the workers.
    bool readsOnIoThreads = false;
    // Open connections from one client address; more are closed at once.
    int maxConnectionsPerAddress = 1024;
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
    // Serves until Stop(), on the calling thread (and the other I/O and worker threads).
    void Run();
    // Serves on a thread of its own.
    void Start();
    // Stops accepting, closes connections that are not in the middle of an answer,
    // finishes the requests in flight and joins every server thread.
    void Stop();

private:
    std::unique_ptr<HttpTransport> transport_;
    int port_ = 0;
};

} // namespace cagebreak::server
