#include "lib/http_server.h"

#include "platform/backend/protocol.h"

#include <httplib.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace cagebreak::server {
namespace code = protocol::code;
namespace {

// Set by the error handler when the library itself refused a request (it could not read
// it, or its body was too large): nothing after it on that connection can be trusted.
thread_local bool t_requestUnreadable = false;

// No API request needs a head this large; one that is gets 431 and the connection ends.
constexpr size_t kMaxHeadBytes = 64 * 1024;
// How often an idle connection looks whether the server is stopping.
constexpr int kIdleSliceMs = 50;

int SystemBacklog() {
    int limit = 0;
    std::ifstream in("/proc/sys/net/core/somaxconn");
    if (in >> limit && limit > 0) {
        return limit;
    }
    return SOMAXCONN;
}

bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        int n = poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

bool IsRangeHeader(std::string_view line) {
    constexpr std::string_view kName = "range";
    if (line.size() <= kName.size() || line[kName.size()] != ':') {
        return false;
    }
    for (size_t i = 0; i < kName.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) {
            return false;
        }
    }
    return true;
}

// One accepted connection, read through a buffer of its own so that each request's head
// can be looked at (and its Range headers removed) before the library parses it.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, int readTimeoutMs, int writeTimeoutMs)
        : sock_(sock), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

    bool is_readable() const override { return Buffered() > 0 || WaitFor(sock_, POLLIN, readTimeoutMs_); }
    bool is_writable() const override { return WaitFor(sock_, POLLOUT, writeTimeoutMs_); }

    ssize_t read(char* ptr, size_t size) override {
        if (Buffered() > 0) {
            size_t n = std::min(size, Buffered());
            std::memcpy(ptr, buffer_.data() + pos_, n);
            pos_ += n;
            return static_cast<ssize_t>(n);
        }
        if (!WaitFor(sock_, POLLIN, readTimeoutMs_)) {
            return -1;
        }
        return Receive(ptr, size);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        for (;;) {
            ssize_t n = send(sock_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
    socket_t socket() const override { return sock_; }

    // Waits while the connection is idle: true once bytes of a next request are there;
    // false after `idleMs`, when the peer closes, or once `listening` is closed (stop).
    bool WaitForRequest(int idleMs, const std::atomic<socket_t>& listening) {
        for (int waited = 0; listening != INVALID_SOCKET;) {
            if (Buffered() > 0) {
                return true;
            }
            if (WaitFor(sock_, POLLIN, kIdleSliceMs)) {
                return true;
            }
            waited += kIdleSliceMs;
            if (waited >= idleMs) {
                return false;
            }
        }
        return false;
    }

    enum class Head { Ready, TooLarge };
    // Reads ahead up to the end of the next request's head and removes its Range headers.
    // A head that never ends (the peer stops, the read times out) is left to the library,
    // which refuses it.
    Head PrepareHead() {
        Compact();
        size_t end;
        while ((end = buffer_.find("\r\n\r\n", pos_)) == std::string::npos) {
            if (Buffered() > kMaxHeadBytes) {
                return Head::TooLarge;
            }
            char chunk[4096];
            if (!WaitFor(sock_, POLLIN, readTimeoutMs_)) {
                return Head::Ready;
            }
            ssize_t n = Receive(chunk, sizeof(chunk));
            if (n <= 0) {
                return Head::Ready;
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
        if (end - pos_ > kMaxHeadBytes) {
            return Head::TooLarge;
        }
        // Header lines start after each CRLF up to the blank line; the request line stays.
        size_t line = buffer_.find("\r\n", pos_);
        while (line != std::string::npos && line < end) {
            size_t start = line + 2;
            size_t next = buffer_.find("\r\n", start);
            if (IsRangeHeader(std::string_view(buffer_).substr(start, next - start))) {
                buffer_.erase(start, next + 2 - start);
                end -= next + 2 - start;
                line = start - 2;
                continue;
            }
            line = next;
        }
        return Head::Ready;
    }

private:
    size_t Buffered() const { return buffer_.size() - pos_; }
    void Compact() {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    ssize_t Receive(char* ptr, size_t size) {
        for (;;) {
            ssize_t n = recv(sock_, ptr, size, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return n;
        }
    }
    void Address(bool remote, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        int rc = remote ? getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len)
                        : getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len);
        if (rc != 0) {
            return;
        }
        char host[NI_MAXHOST];
        char service[NI_MAXSERV];
        if (getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof(host), service, sizeof(service),
                        NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(service);
        }
    }

    socket_t sock_;
    int readTimeoutMs_;
    int writeTimeoutMs_;
    std::string buffer_;
    size_t pos_ = 0;
};

int Millis(time_t sec, time_t usec) {
    return static_cast<int>(sec * 1000 + usec / 1000);
}

} // namespace

// cpp-httplib's server with the connection loop in our hands (see the file comment).
class HttpTransport final : public httplib::Server {
public:
    socket_t ListeningSocket() const { return svr_sock_; }

private:
    bool process_and_close_socket(socket_t sock) override {
        ConnectionStream stream(sock, Millis(read_timeout_sec_, read_timeout_usec_),
                                Millis(write_timeout_sec_, write_timeout_usec_));
        bool ok = false;
        for (size_t left = keep_alive_max_count_; left > 0; --left) {
            if (!stream.WaitForRequest(static_cast<int>(keep_alive_timeout_sec_ * 1000), svr_sock_)) {
                break;
            }
            if (stream.PrepareHead() == ConnectionStream::Head::TooLarge) {
                ApiReply out = Api::Error(431, code::kBadRequest, "The request head is too large");
                std::string answer = "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
                                     "Content-Type: " +
                                     out.contentType + "\r\nContent-Length: " + std::to_string(out.body.size()) +
                                     "\r\n\r\n" + out.body;
                stream.write(answer.data(), answer.size());
                break;
            }
            bool closed = false;
            t_requestUnreadable = false;
            ok = process_request(stream, left == 1, closed, nullptr);
            if (!ok || closed || t_requestUnreadable) {
                break;
            }
        }
        shutdown(sock, SHUT_RDWR);
        close(sock);
        return ok;
    }
};

HttpServer::HttpServer(Api& api, HttpOptions options)
    : api_(api), options_(std::move(options)), server_(std::make_unique<HttpTransport>()) {
    auto& s = *server_;
    int threads = std::max(1, options_.threads);
    s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    s.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        // Replies are small and written at once: without this, Nagle's algorithm and
        // delayed ACKs hold each reply back by up to 40 ms.
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    });
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(static_cast<size_t>(std::max(1, options_.keepAliveMaxRequests)));
    s.set_keep_alive_timeout(options_.keepAliveTimeoutSec);
    s.set_read_timeout(options_.readTimeoutSec, 0);
    s.set_write_timeout(options_.writeTimeoutSec, 0);
    // The Api applies the per-route limits; this bound only stops the transport from
    // buffering anything larger than the largest route allows.
    s.set_payload_max_length(api_.options().limits.maxAdminBodyBytes + 1);

    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        ApiRequest in;
        in.method = req.method;
        in.path = req.path;
        in.body = req.body;
        auto auth = req.headers.find("Authorization");
        if (auth != req.headers.end()) {
            in.authorization = auth->second;
        }
        auto admin = req.headers.find(std::string(protocol::kAdminKeyHeader));
        if (admin != req.headers.end()) {
            in.adminKey = admin->second;
            in.hasAdminKey = true;
        }
        in.remoteAddr = req.remote_addr;
        in.adminListener = options_.adminListener;
        ApiReply out = api_.Handle(in);
        res.status = out.status;
        res.set_header("Cache-Control", "no-store");
        res.set_content(std::move(out.body), out.contentType.c_str());
    };
    const std::string all = ".*";
    s.Get(all, handler);
    s.Post(all, handler);
    s.Put(all, handler);
    s.Patch(all, handler);
    s.Delete(all, handler);
    s.Options(all, handler);

    // Errors found by the transport itself (oversized body, malformed request line). The
    // rest of such a connection cannot be read reliably, so it ends after this answer.
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) {
            return;
        }
        t_requestUnreadable = true;
        res.set_header("Connection", "close");
        ApiReply out;
        switch (res.status) {
        case 413:
            out = Api::Error(413, code::kPayloadTooLarge, "The body is too large");
            break;
        case 404:
            out = Api::Error(404, code::kNotFound, "No such route");
            break;
        case 405:
            out = Api::Error(405, code::kMethodNotAllowed, "Method not allowed");
            break;
        case 503:
            out = Api::Error(503, code::kUnavailable, "Service unavailable");
            break;
        default:
            out = res.status >= 500 ? Api::Error(res.status, code::kInternal, "Internal error")
                                    : Api::Error(res.status, code::kBadRequest, "Malformed request");
        }
        res.set_content(out.body, out.contentType.c_str());
    });
}

HttpServer::~HttpServer() {
    Stop();
}

bool HttpServer::Bind(std::string* error) {
    if (options_.port == 0) {
        port_ = server_->bind_to_any_port(options_.host);
    } else {
        port_ = server_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
    }
    if (port_ <= 0) {
        if (error) {
            *error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
        }
        return false;
    }
    // The library listens with a backlog of 5; listening again only changes the queue's
    // length (the kernel caps it at net.core.somaxconn).
    int backlog = options_.listenBacklog > 0 ? options_.listenBacklog : SystemBacklog();
    if (::listen(server_->ListeningSocket(), backlog) != 0) {
        if (error) {
            *error = std::string("cannot set the listen backlog: ") + std::strerror(errno);
        }
        return false;
    }
    return true;
}

void HttpServer::Run() {
    server_->listen_after_bind();
}

void HttpServer::Start() {
    finished_ = false;
    thread_ = std::thread([this] {
        Run();
        finished_ = true;
    });
    // stop() before the loop runs would be lost, so return only once it is listening.
    while (!server_->is_running() && !finished_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void HttpServer::Stop() {
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

} // namespace cagebreak::server
