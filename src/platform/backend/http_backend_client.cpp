#include "platform/backend/http_backend_client.h"

#include "platform/backend/http_worker.h"
#include "platform/core/numbers.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <mutex>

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

bool ReadKeyValues(const json& obj, KeyValues& out) {
    if (!obj.is_object()) {
        return false;
    }
    for (const auto& [k, v] : obj.items()) {
        if (!v.is_string()) {
            return false;
        }
        out.emplace(k, v.get<std::string>());
    }
    return true;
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
            return HttpCall{"POST",
                            std::string(protocol::kLoginPath),
                            "POST /v1/login",
                            json{{"title_id", titleId}, {"custom_id", customId}, {"create_account", false}}.dump(),
                            nullptr,
                            nullptr};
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

    // Sends on `worker`, then posts exactly one continuation: `onOk(json)` parses the
    // answer and returns the success continuation to run, or nullopt if it was malformed.
    template <class Parse>
    void Submit(HttpWorker& worker, HttpCall call, OwnerToken owner, Parse parse, OnFailure failed) {
        MainThreadDispatcher* d = &dispatcher;
        worker.Enqueue(std::move(call), [d, owner = std::move(owner), parse = std::move(parse),
                                         failed = std::move(failed)](HttpOutcome outcome) mutable {
            std::function<void()> run;
            if (outcome.ok) {
                json body = json::parse(outcome.body, nullptr, false);
                run = body.is_discarded() ? std::function<void()>() : parse(body);
                if (!run) {
                    BackendError e{"The back-end sent an answer this client cannot read", "", "", outcome.error.status};
                    e.report = outcome.route + ": unreadable answer (HTTP " + FormatInt(outcome.error.status) + ")";
                    run = [failed, e] {
                        if (failed) {
                            failed(e);
                        }
                    };
                }
            } else {
                run = [failed, e = std::move(outcome.error)] {
                    if (failed) {
                        failed(e);
                    }
                };
            }
            d->Post([owner = std::move(owner), run = std::move(run)] {
                if (owner.Alive()) {
                    run();
                }
            });
        });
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
    HttpCall call{"POST",
                  std::string(protocol::kLoginPath),
                  "POST /v1/login",
                  json{{"title_id", TitleId()}, {"custom_id", customId}, {"create_account", createAccount}}.dump(),
                  nullptr,
                  nullptr};
    Impl* impl = impl_.get();
    impl_->Submit(
        impl_->playerQueue, std::move(call), std::move(owner),
        [impl, customId, done = std::move(done)](const json& body) -> std::function<void()> {
            auto id = body.find("player_id");
            auto ticket = body.find("session_ticket");
            if (id == body.end() || !id->is_string() || ticket == body.end() || !ticket->is_string()) {
                return {};
            }
            LoginResult r{id->get<std::string>(), body.value("created", false)};
            {
                // Stored on the worker, before any later queued request is sent.
                std::lock_guard lock(impl->mutex);
                impl->ticket = ticket->get<std::string>();
                impl->playerId = r.playerId;
                impl->customId = customId;
            }
            return [done, r] {
                if (done) {
                    done(r);
                }
            };
        },
        std::move(failed));
}

void HttpBackendClient::UpdateDisplayName(const std::string& name, OwnerToken owner, OnDone done, OnFailure failed) {
    Impl* impl = impl_.get();
    HttpCall call{"POST",
                  std::string(protocol::kDisplayNamePath),
                  "POST /v1/me/display-name",
                  json{{"display_name", name}}.dump(),
                  [impl] { return impl->Ticket(); },
                  nullptr};
    impl_->Submit(
        impl_->playerQueue, std::move(call), std::move(owner),
        [done = std::move(done)](const json&) -> std::function<void()> {
            return [done] {
                if (done) {
                    done();
                }
            };
        },
        std::move(failed));
}

void HttpBackendClient::UpdatePlayerData(const KeyValues& changes, OwnerToken owner, OnDone done, OnFailure failed) {
    Impl* impl = impl_.get();
    // The path is built when the request is sent, so a write queued behind the sign-in
    // goes to the player that sign-in names.
    HttpCall call{
        "PATCH", "", "PATCH /v1/players/{id}/data", json{{"data", changes}}.dump(), [impl] { return impl->Ticket(); },
        nullptr};
    call.pathAtSend = [impl] {
        std::lock_guard lock(impl->mutex);
        return std::string(protocol::kPlayersPrefix) + PathSegment(impl->playerId) + std::string(protocol::kDataSuffix);
    };
    impl_->Submit(
        impl_->playerQueue, std::move(call), std::move(owner),
        [done = std::move(done)](const json&) -> std::function<void()> {
            return [done] {
                if (done) {
                    done();
                }
            };
        },
        std::move(failed));
}

void HttpBackendClient::GetProfile(const std::string& playerId, OwnerToken owner, OnSuccess<Profile> done,
                                   OnFailure failed) {
    Impl* impl = impl_.get();
    HttpCall call{"GET",
                  std::string(protocol::kPlayersPrefix) + PathSegment(playerId) + std::string(protocol::kProfileSuffix),
                  "GET /v1/players/{id}/profile",
                  "",
                  [impl] { return impl->Ticket(); },
                  nullptr};
    impl_->Submit(
        impl_->playerQueue, std::move(call), std::move(owner),
        [done = std::move(done)](const json& body) -> std::function<void()> {
            auto id = body.find("player_id");
            auto name = body.find("display_name");
            if (id == body.end() || !id->is_string() || name == body.end() || !(name->is_null() || name->is_string())) {
                return {};
            }
            Profile p{id->get<std::string>(), std::nullopt};
            if (name->is_string()) {
                p.displayName = name->get<std::string>();
            }
            return [done, p] {
                if (done) {
                    done(p);
                }
            };
        },
        std::move(failed));
}

void HttpBackendClient::GetPlayerData(const std::string& playerId, OwnerToken owner, OnSuccess<PlayerData> done,
                                      OnFailure failed) {
    Impl* impl = impl_.get();
    HttpCall call{"GET",
                  std::string(protocol::kPlayersPrefix) + PathSegment(playerId) + std::string(protocol::kDataSuffix),
                  "GET /v1/players/{id}/data",
                  "",
                  [impl] { return impl->Ticket(); },
                  nullptr};
    impl_->Submit(
        impl_->playerQueue, std::move(call), std::move(owner),
        [done = std::move(done)](const json& body) -> std::function<void()> {
            PlayerData d;
            auto data = body.find("data");
            if (data == body.end() || !ReadKeyValues(*data, d.data)) {
                return {};
            }
            d.version = body.value("version", int64_t{0});
            return [done, d] {
                if (done) {
                    done(d);
                }
            };
        },
        std::move(failed));
}

void HttpBackendClient::GetTitleData(OwnerToken owner, OnSuccess<KeyValues> done, OnFailure failed) {
    Impl* impl = impl_.get();
    HttpCall call{"GET", std::string(protocol::kTitleDataPath), "GET /v1/title/data",
                  "",    [impl] { return impl->Ticket(); },     nullptr};
    impl_->Submit(
        impl_->sideQueue, std::move(call), std::move(owner),
        [done = std::move(done)](const json& body) -> std::function<void()> {
            KeyValues kv;
            auto data = body.find("data");
            if (data == body.end() || !ReadKeyValues(*data, kv)) {
                return {};
            }
            return [done, kv] {
                if (done) {
                    done(kv);
                }
            };
        },
        std::move(failed));
}

void HttpBackendClient::GetServerTime(OwnerToken owner, OnSuccess<ServerTime> done, OnFailure failed) {
    HttpCall call{"GET", std::string(protocol::kTimePath), "GET /v1/time", "", nullptr, nullptr};
    impl_->Submit(
        impl_->sideQueue, std::move(call), std::move(owner),
        [done = std::move(done)](const json& body) -> std::function<void()> {
            auto t = body.find("time");
            if (t == body.end() || !t->is_string()) {
                return {};
            }
            auto parsed = ParseServerTime(t->get<std::string>());
            if (!parsed) {
                return {};
            }
            return [done, time = *parsed] {
                if (done) {
                    done(time);
                }
            };
        },
        std::move(failed));
}

std::optional<ServerTime> ParseServerTime(const std::string& text) {
    // YYYY-MM-DDTHH:MM:SS[.mmm]Z
    if (text.size() < 20 || text.back() != 'Z' || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    auto num = [&](size_t at, size_t len) { return ParseInt(std::string_view(text).substr(at, len)); };
    auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), s = num(17, 2);
    int ms = 0;
    if (text.size() == 24 && text[19] == '.') {
        auto m = num(20, 3);
        if (!m) {
            return std::nullopt;
        }
        ms = *m;
    } else if (text.size() != 20) {
        return std::nullopt;
    }
    if (!y || !mo || !d || !h || !mi || !s || *mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 || *mi > 59 ||
        *s > 60) {
        return std::nullopt;
    }
    bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
    static constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    ServerTime t;
    t.text = text;
    t.year = *y;
    t.dayOfYear = kBefore[*mo - 1] + *d + ((leap && *mo > 2) ? 1 : 0);
    // Days from the civil date (Howard Hinnant's algorithm), for the Unix time.
    int64_t yy = *y - (*mo <= 2 ? 1 : 0);
    int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
    int64_t yoe = yy - era * 400;
    int64_t mp = (*mo + 9) % 12;
    int64_t doy = (153 * mp + 2) / 5 + *d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days = era * 146097 + doe - 719468;
    t.unixMillis = ((days * 24 + *h) * 60 + *mi) * 60000 + int64_t(*s) * 1000 + ms;
    return t;
}

} // namespace cagebreak::backend
