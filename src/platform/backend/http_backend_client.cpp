#include "platform/backend/http_backend_client.h"

#include "platform/backend/http_worker.h"
#include "platform/backend/reply_decoders.h"
#include "platform/core/numbers.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace cagebreak::backend {
using nlohmann::json;

namespace {

// A player id as one path segment: every byte outside A-Z a-z 0-9 - _ . ~ is
// percent-encoded, so no id can reach another route ("../", "?", "/").
std::string PathSegment(const std::string& raw) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : raw) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// "/v1/players/{id}" followed by `suffix`, the id encoded as one path segment.
std::string PlayerPath(const std::string& playerId, std::string_view suffix) {
    return std::string(protocol::kPlayersPrefix) + PathSegment(playerId) + std::string(suffix);
}

// The sign-in carries no ticket: it is what makes one.
HttpCall SignInCall(const std::string& titleId, const std::string& customId, bool createAccount) {
    return HttpCall{"POST",
                    std::string(protocol::kLoginPath),
                    "POST /v1/login",
                    json{{"title_id", titleId}, {"custom_id", customId}, {"create_account", createAccount}}.dump(),
                    nullptr,
                    nullptr};
}

// For the writes, whose answer only has to be JSON.
struct Nothing {};
std::optional<Nothing> AnyAnswer(const json&) {
    return Nothing{};
}

} // namespace

struct HttpBackendClient::Impl {
    Impl(MainThreadDispatcher& d, HttpBackendOptions o)
        : dispatcher(d), options(std::move(o)), titleId(options.titleId), playerQueue(options), sideQueue(options) {}

    MainThreadDispatcher& dispatcher;
    HttpBackendOptions options;

    mutable std::mutex mutex;
    std::string titleId;
    std::string ticket; // memory only; sent only in the Authorization header
    std::string playerId;
    std::string customId; // of the last successful sign-in, to sign in again; memory only

    HttpWorker playerQueue;
    HttpWorker sideQueue;

    std::string Ticket() const {
        std::lock_guard lock(mutex);
        return ticket;
    }

    // Both workers sign in again through this when a session ends.
    SessionRenewal Renewal() {
        SessionRenewal r;
        r.lock = std::make_shared<std::timed_mutex>();
        r.ticket = [this] { return Ticket(); };
        r.signIn = [this]() -> std::optional<HttpCall> {
            std::lock_guard lock(mutex);
            if (customId.empty()) {
                return std::nullopt;
            }
            return SignInCall(titleId, customId, false);
        };
        r.accept = [this](const std::string& text) {
            json body = json::parse(text, nullptr, false);
            if (!body.is_object()) {
                return false;
            }
            auto t = body.find("session_ticket");
            if (t == body.end() || !t->is_string() || t->get<std::string>().empty()) {
                return false;
            }
            std::lock_guard lock(mutex);
            ticket = t->get<std::string>();
            return true;
        };
        return r;
    }

    // A call that carries the session ticket, read when it is sent.
    HttpCall WithTicket(std::string method, std::string path, std::string route, std::string body = "") {
        HttpCall call{std::move(method), std::move(path), std::move(route), std::move(body), nullptr, nullptr};
        call.ticketAtSend = [this] { return Ticket(); };
        return call;
    }

    // Sends on `worker`, then posts exactly one continuation: `done` with what `decode`
    // (run on the worker) reads from the answer, or `failed` with the transport's or the
    // server's error, or with an unreadable-answer error when the answer is not JSON or
    // `decode` finds nothing in it.
    template <class T, class Decode>
    void Submit(HttpWorker& worker, HttpCall call, OwnerToken owner, Decode decode, OnSuccess<T> done,
                OnFailure failed) {
        MainThreadDispatcher* d = &dispatcher;
        worker.Enqueue(std::move(call), [d, owner = std::move(owner), decode = std::move(decode),
                                         done = std::move(done), failed = std::move(failed)](HttpOutcome outcome) {
            std::function<void()> run;
            std::optional<T> value;
            if (outcome.ok) {
                json body = json::parse(outcome.body, nullptr, false);
                if (!body.is_discarded()) {
                    // A decoder that meets a field of an unexpected type reads nothing: the
                    // answer is unreadable, and the worker thread must not die of it.
                    try {
                        value = decode(body);
                    } catch (const json::exception&) {
                        value.reset();
                    }
                }
                if (!value) {
                    outcome.error = BackendError{"The back-end sent an answer this client cannot read", "", "",
                                                 outcome.error.status};
                    outcome.error.report =
                        outcome.route + ": unreadable answer (HTTP " + FormatInt(outcome.error.status) + ")";
                }
            }
            if (value) {
                run = [done, v = std::move(*value)] {
                    if (done) {
                        done(v);
                    }
                };
            } else {
                run = [failed, e = std::move(outcome.error)] {
                    if (failed) {
                        failed(e);
                    }
                };
            }
            d->Post([owner, run = std::move(run)] {
                if (owner.Alive()) {
                    run();
                }
            });
        });
    }

    // The same for a call whose success carries nothing.
    void Submit(HttpWorker& worker, HttpCall call, OwnerToken owner, OnDone done, OnFailure failed) {
        Submit<Nothing>(
            worker, std::move(call), std::move(owner), AnyAnswer,
            [done = std::move(done)](const Nothing&) {
                if (done) {
                    done();
                }
            },
            std::move(failed));
    }
};

HttpBackendClient::HttpBackendClient(MainThreadDispatcher& dispatcher, HttpBackendOptions options)
    : impl_(std::make_unique<Impl>(dispatcher, std::move(options))) {
    SessionRenewal renewal = impl_->Renewal();
    impl_->playerQueue.SetSessionRenewal(renewal);
    impl_->sideQueue.SetSessionRenewal(std::move(renewal));
}

HttpBackendClient::~HttpBackendClient() {
    impl_->playerQueue.Stop();
    impl_->sideQueue.Stop();
}

void HttpBackendClient::SetTitleId(const std::string& titleId) {
    std::lock_guard lock(impl_->mutex);
    impl_->titleId = titleId;
}

std::string HttpBackendClient::TitleId() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->titleId;
}

std::string HttpBackendClient::PlayerId() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->playerId;
}

size_t HttpBackendClient::QueuedPlayerRequests() const {
    return impl_->playerQueue.Pending();
}

bool HttpBackendClient::Flush(std::chrono::milliseconds deadline) {
    return impl_->playerQueue.WaitIdle(std::chrono::steady_clock::now() + deadline);
}

void HttpBackendClient::Login(const std::string& customId, bool createAccount, OwnerToken owner,
                              OnSuccess<LoginResult> done, OnFailure failed) {
    HttpCall call = SignInCall(TitleId(), customId, createAccount);
    Impl* impl = impl_.get();
    auto decode = [impl, customId](const json& body) -> std::optional<LoginResult> {
        auto id = body.find("player_id");
        auto ticket = body.find("session_ticket");
        std::optional<bool> created = OptionalField(body, "created", false);
        if (id == body.end() || !id->is_string() || ticket == body.end() || !ticket->is_string() || !created) {
            return std::nullopt;
        }
        LoginResult r{id->get<std::string>(), *created};
        // Stored on the worker, before any later queued request is sent.
        std::lock_guard lock(impl->mutex);
        impl->ticket = ticket->get<std::string>();
        impl->playerId = r.playerId;
        impl->customId = customId;
        return r;
    };
    impl_->Submit(impl_->playerQueue, std::move(call), std::move(owner), decode, std::move(done), std::move(failed));
}

void HttpBackendClient::UpdateDisplayName(const std::string& name, OwnerToken owner, OnDone done, OnFailure failed) {
    HttpCall call = impl_->WithTicket("POST", std::string(protocol::kDisplayNamePath), "POST /v1/me/display-name",
                                      json{{"display_name", name}}.dump());
    impl_->Submit(impl_->playerQueue, std::move(call), std::move(owner), std::move(done), std::move(failed));
}

void HttpBackendClient::UpdatePlayerData(const KeyValues& changes, OwnerToken owner, OnDone done, OnFailure failed) {
    Impl* impl = impl_.get();
    // The path is built when the request is sent, so a write queued behind the sign-in
    // goes to the player that sign-in names.
    HttpCall call = impl_->WithTicket("PATCH", "", "PATCH /v1/players/{id}/data", json{{"data", changes}}.dump());
    call.pathAtSend = [impl] {
        std::lock_guard lock(impl->mutex);
        return PlayerPath(impl->playerId, protocol::kDataSuffix);
    };
    impl_->Submit(impl_->playerQueue, std::move(call), std::move(owner), std::move(done), std::move(failed));
}

void HttpBackendClient::GetProfile(const std::string& playerId, OwnerToken owner, OnSuccess<Profile> done,
                                   OnFailure failed) {
    HttpCall call =
        impl_->WithTicket("GET", PlayerPath(playerId, protocol::kProfileSuffix), "GET /v1/players/{id}/profile");
    impl_->Submit(impl_->playerQueue, std::move(call), std::move(owner), DecodeProfile, std::move(done),
                  std::move(failed));
}

void HttpBackendClient::GetPlayerData(const std::string& playerId, OwnerToken owner, OnSuccess<PlayerData> done,
                                      OnFailure failed) {
    HttpCall call = impl_->WithTicket("GET", PlayerPath(playerId, protocol::kDataSuffix), "GET /v1/players/{id}/data");
    impl_->Submit(impl_->playerQueue, std::move(call), std::move(owner), DecodePlayerData, std::move(done),
                  std::move(failed));
}

void HttpBackendClient::GetTitleData(OwnerToken owner, OnSuccess<KeyValues> done, OnFailure failed) {
    HttpCall call = impl_->WithTicket("GET", std::string(protocol::kTitleDataPath), "GET /v1/title/data");
    impl_->Submit(impl_->sideQueue, std::move(call), std::move(owner), DecodeData, std::move(done), std::move(failed));
}

void HttpBackendClient::GetServerTime(OwnerToken owner, OnSuccess<ServerTime> done, OnFailure failed) {
    HttpCall call{"GET", std::string(protocol::kTimePath), "GET /v1/time", "", nullptr, nullptr};
    impl_->Submit(impl_->sideQueue, std::move(call), std::move(owner), DecodeServerTime, std::move(done),
                  std::move(failed));
}

} // namespace cagebreak::backend
