/*
 * Runs the back-end inside the calling process, as three layers: SQLite storage, an Api built on
 * it, and an HTTP server on loopback that passes requests to that Api. Start builds them bottom up
 * and returns null with a reason if a step fails; Stop takes them down in the opposite order.
 */
#include "lib/embedded.h"

#include "lib/api.h"
#include "lib/http_server.h"
#include "lib/storage.h"
#include "lib/title_data.h"
#include "platform/core/log.h"

namespace cagebreak::server {

// Members are destroyed in reverse order, so a Start that fails halfway also drops the HTTP server
// before the Api it refers to, and the storage last.
struct EmbeddedServer::Parts {
    std::unique_ptr<Storage> storage;
    std::unique_ptr<Api> api;
    std::unique_ptr<HttpServer> http;
    bool stopped = false;
};

EmbeddedServer::EmbeddedServer(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

EmbeddedServer::~EmbeddedServer() {
    Stop();
}

std::unique_ptr<EmbeddedServer> EmbeddedServer::Start(const EmbeddedOptions& options, std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<EmbeddedServer> {
        log::Error("embedded back-end: " + why);
        if (error) {
            *error = why;
        }
        return nullptr;
    };
    if (options.sqlitePath.empty()) {
        return fail("no SQLite path given");
    }
    if (!IsValidTitleId(options.titleId)) {
        return fail("invalid title identifier");
    }
    auto parts = std::make_unique<Parts>();
    StorageOptions storageOptions;
    storageOptions.sqliteReaders = 4;
    std::string why;
    parts->storage = OpenStorage("sqlite:" + options.sqlitePath, storageOptions, &why);
    if (!parts->storage) {
        return fail(why);
    }

    ApiOptions apiOptions;
    apiOptions.accessLog = options.accessLog;
    // The game signs in with the device's identifier; a developer may still ask for the
    // shared account against the game's own back-end.
    apiOptions.allowDevAccount = true;
    try {
        // 90 days is 7,776,000,000 ms, more than a 32-bit int holds, hence the LL.
        constexpr int64_t kHistoryKeptMs = 90LL * 24 * 3600 * 1000;
        parts->storage->PurgeHistory(SystemNowMillis() - kHistoryKeptMs);
        if (!options.titleDataFile.empty() && parts->storage->GetTitleData(options.titleId).empty()) {
            KeyValues seed;
            if (ReadTitleDataFile(options.titleDataFile, apiOptions.limits, seed, &why)) {
                parts->storage->ReplaceTitleData(options.titleId, seed);
                log::Info("embedded back-end: seeded " + std::to_string(seed.size()) + " title data keys from " +
                          options.titleDataFile);
            } else {
                // An unreadable seed file only costs the seed, while a StorageError from the purge
                // or the seeding ends the start.
                log::Warning("embedded back-end: no title data seeded (" + why + ")");
            }
        }
    } catch (const StorageError& e) {
        return fail(e.what());
    }

    parts->api = std::make_unique<Api>(*parts->storage, apiOptions);
    HttpOptions httpOptions;
    httpOptions.host = "127.0.0.1";
    // Port 0 lets the system pick a free port, which is known only after Bind.
    httpOptions.port = 0;
    httpOptions.threads = std::max(2, options.threads);
    httpOptions.keepAliveTimeoutSec = 2;
    // The game is its only client: one socket thread, and its reads (SQLite) run there.
    httpOptions.ioThreads = 1;
    // GET and HEAD bypass the worker pool, so a slow read holds up the other connections.
    httpOptions.readsOnIoThreads = true;
    parts->http = std::make_unique<HttpServer>(*parts->api, httpOptions);
    if (!parts->http->Bind(&why)) {
        return fail(why);
    }
    parts->http->Start();
    log::Info("embedded back-end: serving on 127.0.0.1:" + std::to_string(parts->http->Port()));
    return std::unique_ptr<EmbeddedServer>(new EmbeddedServer(std::move(parts)));
}

std::string EmbeddedServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(Port());
}

int EmbeddedServer::Port() const {
    // After Stop this gives 0, and BaseUrl ends in ":0".
    return parts_->http ? parts_->http->Port() : 0;
}

void EmbeddedServer::Stop() {
    if (parts_->stopped) {
        return;
    }
    // Lets the destructor follow an explicit Stop without touching the released http pointer.
    parts_->stopped = true;
    // Joins the threads that call into the Api, so it must precede the resets.
    parts_->http->Stop();
    parts_->http.reset();
    parts_->api.reset();
    parts_->storage.reset();
}

} // namespace cagebreak::server
