/*
 * Runs back-end calls one after another on a dedicated thread. Enqueue hands a call to Loop, which
 * takes it through Execute (retries and, after a refused ticket, RenewSession) and gives the
 * outcome to the call's callback on that same thread. mutex_ guards the queue and the busy and
 * stopping flags, and is not held while sending or calling back. A stop noticed during a call
 * makes Execute return nothing, and the callback is then skipped. The renewal hooks are read
 * without mutex_, so they have to be in place before the first call is queued.
 */
#include "platform/backend/http_worker.h"

#include "platform/backend/reply_decoders.h"
#include "platform/core/numbers.h"

#include <httplib.h>

namespace cagebreak::backend {

HttpWorker::HttpWorker(const HttpBackendOptions& options)
    : options_(options), client_(std::make_unique<httplib::Client>(options.baseUrl)) {
    client_->set_connection_timeout(std::chrono::milliseconds(options.connectTimeoutMs));
    client_->set_read_timeout(std::chrono::milliseconds(options.readTimeoutMs));
    // Writes share the read timeout; the options have no separate value for them.
    client_->set_write_timeout(std::chrono::milliseconds(options.readTimeoutMs));
    client_->set_keep_alive(true);
    client_->set_tcp_nodelay(true);
    // Started last, so the new thread finds client_ and its timeouts complete.
    thread_ = std::thread([this] { Loop(); });
}

HttpWorker::~HttpWorker() {
    // Destroying a std::thread that is still joinable ends the process, so the join has to come
    // first.
    Stop();
}

void HttpWorker::Enqueue(HttpCall call, std::function<void(HttpOutcome)> finished) {
    {
        std::lock_guard lock(mutex_);
        // After a stop the call is dropped silently and `finished` does not run.
        if (stopping_) {
            return;
        }
        queue_.push_back(Item{std::move(call), std::move(finished)});
    }
    cv_.notify_all();
}

size_t HttpWorker::Pending() const {
    std::lock_guard lock(mutex_);
    // The call in flight has already left queue_, so busy_ adds it back: two waiting and one being
    // sent give 3.
    return queue_.size() + (busy_ ? 1 : 0);
}

bool HttpWorker::WaitIdle(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    idle_.wait_until(lock, until, [&] { return stopping_ || (queue_.empty() && !busy_); });
    // A stop empties the queue as well, so stopping_ is tested again to keep abandoned calls from
    // passing as answered ones.
    return !stopping_ && queue_.empty() && !busy_;
}

bool HttpWorker::Stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void HttpWorker::Stop() {
    {
        std::lock_guard lock(mutex_);
        // A repeated call, such as the destructor's after an explicit Stop, finds the thread
        // already joined.
        if (stopping_ && !thread_.joinable()) {
            return;
        }
        // Set before the connection is cut: Execute checks it after each send, so the aborted
        // request is dropped instead of being retried as a network failure.
        stopping_ = true;
        queue_.clear();
    }
    cv_.notify_all();
    idle_.notify_all();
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
            // Set under the same lock as the pop, so Pending and WaitIdle cannot see the item as
            // neither queued nor in flight.
            busy_ = true;
        }
        std::optional<HttpOutcome> outcome = Execute(item.call);
        if (outcome && item.finished) {
            // Runs with mutex_ released, so the callback may Enqueue here again, and with busy_
            // still set, so WaitIdle returns true only once the callback is done.
            item.finished(std::move(*outcome));
        }
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

httplib::Result HttpWorker::Send(const HttpCall& call, std::string& ticket) {
    // Ticket and path are read now: a call queued behind the sign-in uses its result.
    std::string path = call.pathAtSend ? call.pathAtSend() : call.path;
    httplib::Headers headers;
    ticket.clear();
    if (call.ticketAtSend) {
        ticket = call.ticketAtSend();
        if (!ticket.empty()) {
            headers.emplace("Authorization", "Bearer " + ticket);
        }
    }
    if (call.method == "GET") {
        return client_->Get(path.c_str(), headers);
    }
    if (call.method == "POST") {
        return client_->Post(path.c_str(), headers, call.body, "application/json");
    }
    if (call.method == "PATCH") {
        return client_->Patch(path.c_str(), headers, call.body, "application/json");
    }
    return client_->Put(path.c_str(), headers, call.body, "application/json");
}

std::optional<bool> HttpWorker::RenewSession(const std::string& usedTicket) {
    if (!renewal_.lock || !renewal_.signIn || !renewal_.accept || !renewal_.ticket) {
        return false;
    }
    // Waits for another worker's renewal, but not past a stop.
    std::unique_lock guard(*renewal_.lock, std::defer_lock);
    while (!guard.try_lock_for(std::chrono::milliseconds(20))) {
        if (Stopping()) {
            return std::nullopt;
        }
    }
    if (renewal_.ticket() != usedTicket) {
        return true; // renewed meanwhile (by the other worker, or a sign-in in the queue)
    }
    std::optional<HttpCall> signIn = renewal_.signIn();
    if (!signIn) {
        return false;
    }
    std::string unused;
    // Sent once and outside Execute, so a failing sign-in is neither retried nor able to start
    // another renewal. The shared lock stays held until accept has run, so the next worker to get
    // it compares against the result.
    httplib::Result res = Send(*signIn, unused);
    if (Stopping()) {
        return std::nullopt;
    }
    return res && res->status >= 200 && res->status < 300 && renewal_.accept(res->body);
}

std::optional<HttpOutcome> HttpWorker::Execute(const HttpCall& call) {
    HttpOutcome out;
    out.route = call.route;
    // Zero or negative settings still give one try.
    int attempts = std::max(1, options_.attempts);
    bool renewed = false; // a call signs in again at most once
    int attempt = 1;
    while (true) {
        std::string ticket;
        httplib::Result res = Send(call, ticket);
        if (Stopping()) {
            return std::nullopt;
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
            ErrorReply reply = DecodeErrorReply(res->body);
            e.message = std::move(reply.message);
            e.code = std::move(reply.code);
            if (e.message.empty()) {
                e.message = "The back-end answered HTTP " + FormatInt(res->status);
            }
            // A session that ended (or a ticket the back-end no longer knows) is no reason
            // to fail this and every later call: sign in again as before, then send again.
            bool sessionEnded = res->status == 401 && call.ticketAtSend &&
                                (e.code == protocol::code::kSessionExpired || e.code == protocol::code::kUnauthorized);
            std::string renewal;
            if (sessionEnded && !renewed) {
                renewed = true;
                // A false result leaves the 401 in `e`, so the caller gets the original refusal. A
                // second 401 after a renewal skips this block and, not being transient, ends the
                // loop.
                std::optional<bool> ok = RenewSession(ticket);
                if (!ok) {
                    return std::nullopt;
                }
                if (*ok) {
                    continue; // the same attempt, with the new ticket
                }
                renewal = ", signing in again failed";
            }
            // 507: the back-end's storage is full; asking again at once cannot help.
            transient = (res->status >= 500 && res->status != 507) || res->status == 429 || res->status == 408;
            what = "HTTP " + FormatInt(res->status) + (e.code.empty() ? "" : " " + e.code) + " \"" + e.message + "\"" +
                   renewal;
        } else {
            // Replaces what an earlier attempt may have left: a 503 followed by a lost connection
            // has to report status 0 and no code.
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
        // Indexed by the attempt that just failed: {300, 1200} waits 300 ms after the first and
        // 1200 after the second; with five attempts the third and fourth also wait 1200. An empty
        // list retries at once.
        int delay = delays.empty() ? 0 : delays[std::min(static_cast<size_t>(attempt - 1), delays.size() - 1)];
        std::unique_lock lock(mutex_);
        // Waiting on cv_ instead of sleeping lets Stop cut the delay short. Enqueue wakes it too,
        // but the condition ignores new work and the wait goes on.
        if (cv_.wait_for(lock, std::chrono::milliseconds(delay), [&] { return stopping_; })) {
            return std::nullopt;
        }
        ++attempt;
    }
    return out;
}

} // namespace cagebreak::backend
