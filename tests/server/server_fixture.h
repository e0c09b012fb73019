#pragma once
// Test helpers for the back-end: a server started in this process on 127.0.0.1 with an
// ephemeral port, over SQLite (a temporary file) or PostgreSQL (CAGEBREAK_TEST_PG_URL,
// started by tools/pg-test-server.sh), and a small JSON-over-HTTP caller.

#include "lib/api.h"
#include "lib/http_server.h"
#include "lib/storage.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace cagebreak::server::test {

using nlohmann::json;

inline const char* PgUrl() {
    const char* url = std::getenv("CAGEBREAK_TEST_PG_URL");
    return (url && *url) ? url : nullptr;
}

// A fresh directory under the system temp folder, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "cagebreak-test-XXXXXX").string();
        path_ = mkdtemp(templ.data()) ? templ : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A name unique to this process and call, for titles and identifiers in shared databases.
inline std::string Unique(const std::string& prefix) {
    static std::atomic<int> counter{0};
    return prefix + std::to_string(getpid()) + "_" + std::to_string(counter.fetch_add(1)) + "_" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
}

struct Reply {
    int status = 0; // 0: no answer at all
    json body;
    std::string text;
};

// Calls one route and parses the JSON answer.
class Caller {
public:
    explicit Caller(int port) : client_("127.0.0.1", port) {
        client_.set_read_timeout(10, 0);
        client_.set_tcp_nodelay(true);
    }

    Reply Call(const std::string& method, const std::string& path, const std::string& body = "",
               const std::string& ticket = "", httplib::Headers extra = {}) {
        if (!ticket.empty()) {
            extra.emplace("Authorization", "Bearer " + ticket);
        }
        httplib::Result res = method == "GET"     ? client_.Get(path.c_str(), extra)
                              : method == "POST"  ? client_.Post(path.c_str(), extra, body, "application/json")
                              : method == "PUT"   ? client_.Put(path.c_str(), extra, body, "application/json")
                              : method == "PATCH" ? client_.Patch(path.c_str(), extra, body, "application/json")
                                                  : client_.Delete(path.c_str(), extra, body, "application/json");
        Reply r;
        if (!res) {
            return r;
        }
        r.status = res->status;
        r.text = res->body;
        r.body = json::parse(res->body, nullptr, false);
        return r;
    }

    Reply Login(const std::string& title, const std::string& customId, bool create) {
        return Call("POST", "/v1/login",
                    json{{"title_id", title}, {"custom_id", customId}, {"create_account", create}}.dump());
    }

    httplib::Client& raw() { return client_; }

private:
    httplib::Client client_;
};

// A signed-in player: its id and ticket.
struct Player {
    std::string id;
    std::string ticket;
    std::string DataPath() const { return "/v1/players/" + id + "/data"; }
    std::string ProfilePath() const { return "/v1/players/" + id + "/profile"; }
};

// The clock the Api reads; tests move it by hand, so nothing depends on real time.
class TestClock {
public:
    int64_t Now() const { return now_.load(); }
    void Advance(int64_t ms) { now_.fetch_add(ms); }

private:
    std::atomic<int64_t> now_{SystemNowMillis()};
};

struct ServerUnderTest {
    std::unique_ptr<Storage> storage;
    std::unique_ptr<Api> api;
    std::unique_ptr<HttpServer> http;

    ~ServerUnderTest() {
        if (http) {
            http->Stop();
        }
    }
    int Port() const { return http->Port(); }
};

inline StorageOptions TestStorageOptions() {
    StorageOptions o;
    o.sqliteReaders = 4;
    o.pgPoolSize = 4;
    return o;
}

inline HttpOptions TestHttpOptions() {
    HttpOptions http;
    http.port = 0;
    http.threads = 8;
    http.ioThreads = 2;
    http.keepAliveTimeoutSec = 1;
    return http;
}

// Opens `dbUrl` and serves it; the clock and options are the test's.
inline std::unique_ptr<ServerUnderTest> StartServer(const std::string& dbUrl, ApiOptions options, TestClock* clock,
                                                    const StorageOptions& storageOptions = TestStorageOptions(),
                                                    const HttpOptions& http = TestHttpOptions()) {
    auto s = std::make_unique<ServerUnderTest>();
    std::string error;
    s->storage = OpenStorage(dbUrl, storageOptions, &error);
    if (!s->storage) {
        ADD_FAILURE() << "cannot open storage: " << error;
        return nullptr;
    }
    if (clock) {
        options.clock = [clock] { return clock->Now(); };
    }
    s->api = std::make_unique<Api>(*s->storage, options);
    s->http = std::make_unique<HttpServer>(*s->api, http);
    if (!s->http->Bind(&error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    s->http->Start();
    return s;
}

// The storage back-ends a parameterised test runs on.
inline std::vector<std::string> StorageKinds() {
    return {"sqlite", "postgresql"};
}

} // namespace cagebreak::server::test
