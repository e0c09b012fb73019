/*
 * Runs a real HTTP server on its own thread for as long as a StubBackend lives. Apart from the
 * health check, each route records the request, then lets a scripted answer replace its own, then
 * checks the bearer ticket if it needs one, and only then serves from the in-memory session and
 * player data. Handlers and the test's thread share that state behind one non-recursive mutex,
 * with a few counters kept atomic; the helper lambdas lock for themselves, so a route may take the
 * lock only after they return. PumpUntil drives a dispatcher on the calling thread while the
 * server answers on others.
 */
#pragma once
// A scripted back-end for client tests: the protocol's routes on 127.0.0.1 with an
// ephemeral port, recording what it receives and failing or holding requests on demand.
// Sign-in hands out kTicket first; once the session is ended (ExpireSession), that ticket
// is refused as expired and the next sign-in hands out a new one.

#include "platform/core/dispatcher.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cagebreak::backend::test {

using nlohmann::json;

inline const std::string kTicket(64, 'c');
// The ticket of the n-th session (0: kTicket).
inline std::string TicketOf(int session) {
    // Moves one letter on per session: session 0 gives 64 times 'c', session 1 gives 64 times 'd'.
    // Tickets of different sessions therefore differ, and an old one can be recognised without
    // storing it.
    return std::string(64, static_cast<char>('c' + session));
}

class StubBackend {
public:
    StubBackend() {
        // Appends to all four lists under one lock, so the same index in each list belongs to the
        // same request. Routes call it first, so refused, scripted and held requests are recorded
        // too.
        auto record = [this](const httplib::Request& req) {
            std::lock_guard lock(mutex_);
            seen_.push_back(req.method + " " + req.path);
            targets_.push_back(req.target);
            auths_.push_back(req.get_header_value("Authorization"));
            bodies_.push_back(req.body);
        };
        // Answers the scripted status and body while answers are scripted; true when it did.
        auto scriptedAnswer = [this](httplib::Response& res) {
            // Each scripted answer is used up by whichever request gets here first, on any route
            // that calls this, not by a chosen route.
            if (failNext_ > 0) {
                --failNext_;
                res.status = failStatus_;
                std::lock_guard lock(mutex_);
                res.set_content(failBody_, "application/json");
                return true;
            }
            return false;
        };
        // Returns true for the live ticket; otherwise it fills in the 401 itself and the route
        // must return at once. It locks mutex_, so calling it with the lock held would deadlock.
        auto authed = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            std::string auth = req.get_header_value("Authorization");
            if (auth == "Bearer " + TicketOf(session_) && !expired_) {
                return true;
            }
            res.status = 401;
            bool known = false;
            // Tells an outdated ticket from one that was never handed out. With session_ at 1, the
            // 'c' ticket matches at s = 0 and reads session_expired, while a missing header gives
            // an empty string, matches nothing and reads unauthorized. The current ticket gets
            // this far only when expired_ is set.
            for (int s = 0; s <= session_; ++s) {
                known = known || auth == "Bearer " + TicketOf(s);
            }
            if (known) {
                res.set_content(R"({"error":"The session has expired; sign in again","code":"session_expired"})",
                                "application/json");
            } else {
                res.set_content(R"({"error":"The session ticket is not valid","code":"unauthorized"})",
                                "application/json");
            }
            return false;
        };
        // The helper lambdas are captured by copy, because they are locals of the constructor and
        // the handlers outlive it.
        server_.Post("/v1/login", [=, this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            if (scriptedAnswer(res)) {
                return;
            }
            json body = json::parse(req.body);
            // Only this one custom_id is unknown, and only while the request does not ask for an
            // account to be created; any other id signs in.
            if (body.value("custom_id", "") == "unknown-device" && !body.value("create_account", false)) {
                res.status = 404;
                res.set_content(R"({"error":"User not found","code":"user_not_found"})", "application/json");
                return;
            }
            std::lock_guard lock(mutex_);
            // Tested before the session moves on, so a refused sign-in leaves the old session
            // expired and the next accepted one still starts the new session.
            if (refuseSignIns_) {
                res.status = 403;
                res.set_content(R"({"error":"Signing in is refused","code":"forbidden"})", "application/json");
                return;
            }
            // A sign-in starts a new session only after an expiry. Signing in twice without one
            // returns the same ticket, so the first ticket stays valid.
            if (expired_) {
                ++session_;
                expired_ = false;
            }
            res.set_content(json{{"player_id", "7"}, {"session_ticket", TicketOf(session_)}, {"created", true}}.dump(),
                            "application/json");
        });
        server_.Post("/v1/me/display-name", [=, this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            if (scriptedAnswer(res) || !authed(req, res)) {
                return;
            }
            if (json::parse(req.body).value("display_name", "") == "Taken") {
                res.status = 409;
                res.set_content(R"({"error":"Name not available","code":"name_not_available"})", "application/json");
                return;
            }
            res.set_content("{}", "application/json");
        });
        server_.Patch("/v1/players/7/data", [=, this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // Counted before the gate, so writes held by HoldWrites show up as simultaneous. The
            // request is already recorded as well, so a test can see that a write has arrived
            // while it is still held.
            int now = ++inFlight_;
            maxInFlight_ = std::max(maxInFlight_.load(), now);
            {
                std::unique_lock lock(mutex_);
                // The wait gives up the mutex, so other routes and the test's thread carry on
                // while writes are held. The block ends before the delay below, which keeps the
                // sleep outside the lock too.
                gate_.wait(lock, [&] { return !holdWrites_; });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(writeDelayMs_));
            // Counted down before the handler returns, and so before the answer is sent. A client
            // that waits for each answer before sending the next request thus keeps the peak at 1.
            --inFlight_;
            // Decided after the hold and the delay: a session expired while a write is held makes
            // that write fail with 401 once released.
            if (scriptedAnswer(res) || !authed(req, res)) {
                return;
            }
            std::lock_guard lock(mutex_);
            json body = json::parse(req.body);
            // Merges into what is stored: writing a and later b leaves both, and a repeated key
            // takes the newer value. The values must be JSON strings, as get throws for other
            // types.
            for (const auto& [k, v] : body.at("data").items()) {
                data_[k] = v.get<std::string>();
            }
            // Raised once per stored write, not per key; the first successful write answers
            // version 1.
            res.set_content(json{{"version", ++version_}}.dump(), "application/json");
        });
        server_.Get("/v1/players/7/data", [=, this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // Reads share the counter with writes, so a read that arrives while one write is held
            // raises the peak to 2.
            int now = ++inFlight_;
            maxInFlight_ = std::max(maxInFlight_.load(), now);
            --inFlight_;
            if (scriptedAnswer(res) || !authed(req, res)) {
                return;
            }
            std::lock_guard lock(mutex_);
            res.set_content(json{{"data", data_}, {"version", version_}}.dump(), "application/json");
        });
        server_.Get("/v1/players/7/profile", [=, this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            if (scriptedAnswer(res) || !authed(req, res)) {
                return;
            }
            res.set_content(R"({"player_id":"7","display_name":null})", "application/json");
        });
        server_.Get("/v1/title/data", [=, this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            if (scriptedAnswer(res) || !authed(req, res)) {
                return;
            }
            res.set_content(R"({"data":{"match_time":"120"}})", "application/json");
        });
        // Needs no ticket, so it answers before sign-in and after an expiry, though a scripted
        // answer still applies.
        server_.Get("/v1/time", [=, this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            if (scriptedAnswer(res)) {
                return;
            }
            res.set_content(R"({"time":"2026-12-23T10:04:47.123Z"})", "application/json");
        });
        // Neither recorded nor open to scripted answers, so a health check changes no count that a
        // test relies on.
        server_.Get("/health", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"status":"ok"})", "application/json");
        });
        server_.set_tcp_nodelay(true);
        // Binding here, before the thread starts, makes the port known to Url() as soon as the
        // constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Holds the constructor until the server runs, so a test can send its first request at
        // once and the destructor does not call stop() ahead of the listen loop.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~StubBackend() {
        // Must come before the stop: a handler still waiting at the gate would never finish, and
        // the join below would hang.
        ReleaseWrites();
        server_.stop();
        thread_.join();
    }

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void FailNext(int n, int status = 503) {
        AnswerNext(n, status, R"({"error":"Try again later","code":"unavailable"})");
    }
    // The next `n` requests get this answer instead of their route's.
    void AnswerNext(int n, int status, const std::string& body) {
        {
            // Only the body needs the lock, the other two being atomic. The count is stored last,
            // so a request that sees it rise from zero also finds the new body and status.
            std::lock_guard lock(mutex_);
            failBody_ = body;
        }
        failStatus_ = status;
        failNext_ = n;
    }
    // The current session ends: its ticket (and every older one) is refused as expired.
    void ExpireSession() {
        std::lock_guard lock(mutex_);
        // Leaves session_ alone: the next accepted sign-in advances it. Calling this twice before
        // that sign-in therefore ends just one session.
        expired_ = true;
    }
    void RefuseSignIns(bool refuse) {
        std::lock_guard lock(mutex_);
        refuseSignIns_ = refuse;
    }
    std::map<std::string, std::string> Data() const {
        std::lock_guard lock(mutex_);
        return data_;
    }
    // The bodies of the sign-ins received, in order.
    std::vector<json> SignIns() const {
        std::lock_guard lock(mutex_);
        std::vector<json> out;
        for (size_t i = 0; i < seen_.size(); ++i) {
            // Includes sign-ins that were refused or got a scripted answer, since recording comes
            // first. The index carries over to bodies_ because the lists grow together.
            if (seen_[i] == "POST /v1/login") {
                out.push_back(json::parse(bodies_[i]));
            }
        }
        return out;
    }
    void SetWriteDelayMs(int ms) { writeDelayMs_ = ms; }
    void HoldWrites() {
        std::lock_guard lock(mutex_);
        holdWrites_ = true;
    }
    void ReleaseWrites() {
        {
            std::lock_guard lock(mutex_);
            holdWrites_ = false;
        }
        // Wakes every held write, not just one, because several may be waiting at the gate.
        gate_.notify_all();
    }
    std::vector<std::string> Seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    size_t SeenCount() const {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }
    std::vector<std::string> Targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    std::vector<std::string> Auths() const {
        std::lock_guard lock(mutex_);
        return auths_;
    }
    std::vector<std::string> Bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }
    // The highest number of data reads and writes that were in their handlers together since
    // construction; nothing resets it.
    int MaxInFlight() const { return maxInFlight_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    // Guards the recorded lists, the stored data and version, the session flags, holdWrites_ and
    // failBody_. It is mutable so that the const getters can lock it; they return copies, which
    // stay valid while requests keep arriving.
    mutable std::mutex mutex_;
    std::condition_variable gate_;
    bool holdWrites_ = false;
    std::vector<std::string> seen_, targets_, auths_, bodies_;
    std::map<std::string, std::string> data_;
    int version_ = 0;
    int session_ = 0;
    bool expired_ = false;
    bool refuseSignIns_ = false;
    std::string failBody_;
    std::atomic<int> failNext_{0};
    std::atomic<int> failStatus_{503};
    std::atomic<int> writeDelayMs_{0};
    std::atomic<int> inFlight_{0};
    std::atomic<int> maxInFlight_{0};
};

// Runs the dispatcher until `done` holds. The bound only turns a hang into a failure.
template <class Cond> void PumpUntil(MainThreadDispatcher& d, Cond done) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        d.RunPending();
        if (std::chrono::steady_clock::now() > giveUp) {
            ADD_FAILURE() << "gave up waiting";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last run, so that work posted by the time the condition came true does not stay queued;
    // it also runs when the condition held from the start.
    d.RunPending();
}

} // namespace cagebreak::backend::test
