// The API called directly, without the transport, over a storage that fails on purpose:
// how a failing database is answered, and a reply's content type.
#include "lib/api.h"
#include "platform/backend/protocol.h"
#include "platform/core/log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <stdexcept>

namespace cagebreak::server::test {
namespace {

using nlohmann::json;

// Every call runs `failure` first (which throws, when set). Otherwise any ticket finds a
// session of player 5 that never ends, with no account behind it, and nothing is stored.
class BrokenStorage final : public Storage {
public:
    // Empty by default, meaning that storage works. A test may replace it between requests; it is
    // looked up afresh on each storage call.
    std::function<void()> failure;

    std::string Describe() const override { return "broken"; }
    LoginOutcome Login(const std::string&, const std::string&, bool, const std::string&, int64_t, int64_t) override {
        return Check<LoginOutcome>();
    }
    // `Check` is called for its throw alone. The far expiry keeps the session valid whatever the
    // clock says.
    std::optional<SessionInfo> FindSession(const std::string&) override {
        Check<int>();
        return SessionInfo{5, "t", std::numeric_limits<int64_t>::max()};
    }
    NameOutcome SetDisplayName(int64_t, const std::string&, const std::string&) override {
        return Check<NameOutcome>();
    }
    // Without a failure this is an empty optional, which is what makes the account behind the
    // session look gone.
    std::optional<Profile> GetProfile(int64_t) override { return Check<std::optional<Profile>>(); }
    PlayerData GetPlayerData(int64_t) override { return Check<PlayerData>(); }
    using Storage::UpdatePlayerData;
    // An override hides the base class's other overloads of the same name; the using-declaration
    // above keeps them callable.
    UpdateOutcome UpdatePlayerData(int64_t, const KeyValues&, size_t, const WriteOrigin&, const DataCheck&) override {
        return Check<UpdateOutcome>();
    }
    std::vector<HistoryEntry> GetPlayerHistory(int64_t) override { return Check<std::vector<HistoryEntry>>(); }
    RestoreOutcome RestorePlayerData(int64_t, int64_t, const WriteOrigin&) override { return Check<RestoreOutcome>(); }
    int64_t PurgeHistory(int64_t) override { return Check<int64_t>(); }
    KeyValues GetTitleData(const std::string&) override { return Check<KeyValues>(); }
    void ReplaceTitleData(const std::string&, const KeyValues&) override { Check<int>(); }
    void SetTitleValue(const std::string&, const std::string&, const std::string&) override { Check<int>(); }
    int64_t PurgeExpiredSessions(int64_t) override { return Check<int64_t>(); }
    int SchemaVersion() override { return Check<int>(); }

private:
    // `T{}` gives zero, an empty container or an empty optional, so result types have to be
    // default constructible.
    template <class T> T Check() {
        if (failure) {
            failure();
        }
        return T{};
    }
};

class ApiDirectTest : public ::testing::Test {
protected:
    ApiDirectTest() {
        ApiOptions o;
        o.clock = [] { return int64_t{1798020287123}; };
        // `storage_` is declared before `api_`, so it is ready here and outlives the API that
        // works on it.
        api_ = std::make_unique<Api>(storage_, o);
    }

    ApiReply Handle(std::string_view method, std::string_view path, std::string_view body = "",
                    bool adminListener = false) {
        ApiRequest r;
        r.method = method;
        r.path = path;
        r.body = body;
        r.authorization = authorization_;
        // The failure test finds its access log lines by this address.
        r.remoteAddr = "203.0.113.7";
        r.adminListener = adminListener;
        return api_->Handle(r);
    }

    BrokenStorage storage_;
    std::unique_ptr<Api> api_;
    // As long as an issued ticket, 64 hexadecimal digits, so it has the right form;
    // `BrokenStorage` then accepts it without looking.
    const std::string authorization_ = "Bearer " + std::string(64, 'a');
};

TEST_F(ApiDirectTest, AFailingDatabaseIsAnsweredInTheErrorShapeLoggedAndCounted) {
    struct Case {
        const char* what;
        // Thrown from inside the storage call. The three types lead to three different statuses,
        // and just the two storage errors are counted as such.
        std::function<void()> failure;
        int status;
        std::string_view code;
        const char* message;
        const char* logged;
        int counted; // storage errors counted per request
    };
    const Case cases[] = {
        {"full", [] { throw StorageFullError("disk full"); }, 507, "storage_full", "storage full",
         "storage full: disk full", 1},
        {"down", [] { throw StorageError("connection refused"); }, 503, protocol::code::kUnavailable,
         "The database is unavailable; try again", "storage: connection refused", 1},
        {"anything else", [] { throw std::runtime_error("boom"); }, 500, protocol::code::kInternal, "Internal error",
         "request failed: boom", 0},
    };
    const std::string login = json{{"title_id", "t"}, {"custom_id", "device-0001"}, {"create_account", true}}.dump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, taken before the old `Api` is replaced, which keeps the fixed clock.
        ApiOptions o = api_->options();
        api_ = std::make_unique<Api>(storage_, o); // counters from zero
        storage_.failure = c.failure;
        // Created per case and before the requests, so the counts below belong to this case's two
        // requests.
        MemoryLogSink sink;
        // One failure in a route's own work, one in the session check before it.
        for (auto [method, path, body] :
             {std::tuple{"POST", "/v1/login", login.c_str()}, std::tuple{"GET", "/v1/title/data", ""}}) {
            ApiReply r = Handle(method, path, body);
            EXPECT_EQ(r.status, c.status) << path;
            EXPECT_EQ(r.contentType, "application/json");
            // Comparing the whole body shows that the internal detail stays out of it: "connection
            // refused" goes to the log, while the client reads that the database is unavailable.
            EXPECT_EQ(json::parse(r.body), (json{{"error", c.message}, {"code", c.code}})) << path;
        }
        EXPECT_EQ(sink.Count(c.logged, LogLevel::Error), 2);
        // The space after the status ends the field, so the text matches that exact number.
        EXPECT_EQ(sink.Count("http POST login " + std::to_string(c.status) + " "), 1);
        EXPECT_EQ(sink.Count("http GET title_data " + std::to_string(c.status) + " "), 1);
        EXPECT_EQ(sink.Count("ms 203.0.113.7"), 2);
        // `failure` is still set here, so the metrics have to be answered without storage, and
        // asking for them must not raise the counter being read.
        std::string metrics = Handle("GET", "/metrics", "", /*adminListener=*/true).body;
        // The line break pins the whole number: without it, an expected 2 would also match 20. The
        // plain runtime error expects 0.
        EXPECT_NE(metrics.find("cagebreak_storage_errors_total " + std::to_string(2 * c.counted) + "\n"),
                  std::string::npos)
            << metrics;
    }
}

// The request asks for player 5, the one the session belongs to; another number would be turned
// away before the profile was looked up.
TEST_F(ApiDirectTest, AnAccountGoneFromBehindItsSessionHasNoProfile) {
    ApiReply r = Handle("GET", "/v1/players/5/profile");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(json::parse(r.body), (json{{"error", "No such player"}, {"code", protocol::code::kNotFound}}));
}

TEST_F(ApiDirectTest, RepliesAreJsonButTheMetricsArePrometheusText) {
    ApiReply metrics = Handle("GET", "/metrics", "", /*adminListener=*/true);
    EXPECT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.contentType, "text/plain; version=0.0.4");
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test.
    EXPECT_EQ(metrics.body.rfind("# HELP ", 0), 0u) << metrics.body;
    // The unknown path is in the list on purpose: an error reply has to be JSON as well.
    for (const char* path : {"/health", "/v1/time", "/v1/nothing", "/v1/players/5/data"}) {
        ApiReply r = Handle("GET", path);
        EXPECT_EQ(r.contentType, "application/json") << path;
        // With exceptions off, bad JSON parses to a discarded value, which is not an object. The
        // check then fails with the path instead of throwing.
        EXPECT_TRUE(json::parse(r.body, nullptr, false).is_object()) << path;
    }
}

} // namespace
} // namespace cagebreak::server::test
