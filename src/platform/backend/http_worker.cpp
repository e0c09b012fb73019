#include "platform/backend/http_worker.h"

#include "platform/core/numbers.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace cagebreak::backend {

HttpWorker::HttpWorker(const HttpBackendOptions& options)
    : options_(options), client_(std::make_unique<httplib::Client>(options.baseUrl)) {
    client_->set_connection_timeout(std::chrono::milliseconds(options.connectTimeoutMs));
    client_->set_read_timeout(std::chrono::milliseconds(options.readTimeoutMs));
    client_->set_write_timeout(std::chrono::milliseconds(options.readTimeoutMs));
    client_->set_keep_alive(true);
    client_->set_tcp_nodelay(true);
    thread_ = std::thread([this] { Loop(); });
}

HttpWorker::~HttpWorker() {
    Stop();
}

void HttpWorker::Enqueue(HttpCall call, std::function<void(HttpOutcome)> finished) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        queue_.push_back(Item{std::move(call), std::move(finished)});
    }
    cv_.notify_all();
}

size_t HttpWorker::Pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size() + (busy_ ? 1 : 0);
}

void HttpWorker::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !thread_.joinable()) {
            return;
        }
        stopping_ = true;
        queue_.clear();
    }
    cv_.notify_all();
    client_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void HttpWorker::Loop() {
    for (;;) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            item = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        std::optional<HttpOutcome> outcome = Execute(item.call);
        if (outcome && item.finished) {
            item.finished(std::move(*outcome));
        }
        std::lock_guard lock(mutex_);
        busy_ = false;
    }
}

std::optional<HttpOutcome> HttpWorker::Execute(const HttpCall& call) {
    HttpOutcome out;
    out.route = call.route;
    int attempts = std::max(1, options_.attempts);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // Ticket and path are read now: a call queued behind the sign-in uses its result.
        std::string path = call.pathAtSend ? call.pathAtSend() : call.path;
        httplib::Headers headers;
        if (call.ticketAtSend) {
            std::string ticket = call.ticketAtSend();
            if (!ticket.empty()) {
                headers.emplace("Authorization", "Bearer " + ticket);
            }
        }
        httplib::Result res{nullptr, httplib::Error::Unknown};
        if (call.method == "GET") {
            res = client_->Get(path.c_str(), headers);
        } else if (call.method == "POST") {
            res = client_->Post(path.c_str(), headers, call.body, "application/json");
        } else if (call.method == "PATCH") {
            res = client_->Patch(path.c_str(), headers, call.body, "application/json");
        } else {
            res = client_->Put(path.c_str(), headers, call.body, "application/json");
        }
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return std::nullopt;
            }
        }
        BackendError& e = out.error;
        bool transient;
        std::string what;
        if (res) {
            e.status = res->status;
            if (res->status >= 200 && res->status < 300) {
                out.ok = true;
                out.body = std::move(res->body);
                return out;
            }
            auto body = nlohmann::json::parse(res->body, nullptr, false);
            e.message = body.is_object() ? body.value("error", "") : "";
            e.code = body.is_object() ? body.value("code", "") : "";
            if (e.message.empty()) {
                e.message = "The back-end answered HTTP " + FormatInt(res->status);
            }
            transient = res->status >= 500 || res->status == 429 || res->status == 408;
            what = "HTTP " + FormatInt(res->status) + (e.code.empty() ? "" : " " + e.code) + " \"" + e.message + "\"";
        } else {
            e.status = 0;
            e.code.clear();
            e.message = "Could not reach the back-end";
            transient = true;
            what = "no answer (" + httplib::to_string(res.error()) + ")";
        }
        // Only the route template and the outcome: never headers, queries or the ticket.
        e.report = call.route + ": " + what + ", attempt " + FormatInt(attempt) + " of " + FormatInt(attempts);
        if (!transient || attempt == attempts) {
            break;
        }
        const auto& delays = options_.retryDelaysMs;
        int delay = delays.empty() ? 0 : delays[std::min(static_cast<size_t>(attempt - 1), delays.size() - 1)];
        std::unique_lock lock(mutex_);
        if (cv_.wait_for(lock, std::chrono::milliseconds(delay), [&] { return stopping_; })) {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace cagebreak::backend
