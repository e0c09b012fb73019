#include "lib/http_server.h"

#include "platform/backend/protocol.h"

#include <httplib.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace cagebreak::server {
namespace code = protocol::code;

HttpServer::HttpServer(Api& api, HttpOptions options)
    : api_(api), options_(std::move(options)), server_(std::make_unique<httplib::Server>()) {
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

    // Errors found by the transport itself (oversized body, malformed request line).
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) {
            return;
        }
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
