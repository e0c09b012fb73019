/*
 * Sets up the game's link to its back-end and takes it down again. Start either launches a server
 * in this process or takes the given URL, then points an HTTP client at it and sends one request
 * as a probe. The end runs in order: queued writes are flushed, the client is dropped, and then
 * the embedded server stops.
 */
#include "app/backend_service.h"

#include "lib/embedded.h"
#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "platform/core/world.h"
#include "scenes/hero_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace cagebreak::app {

std::unique_ptr<BackendService> BackendService::Start(World& world, const std::string& url) {
    std::unique_ptr<BackendService> s(new BackendService());
    s->baseUrl_ = url;
    if (url.empty()) {
        server::EmbeddedOptions o;
        o.sqlitePath = UserDataDir() + "/backend.sqlite";
        // Player data stays private to this user; SQLite gives its journal files the
        // database file's mode.
        int fd = open(o.sqlitePath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The mode given to open counts only when it creates the file; this also sets it on
            // one that already exists.
            fchmod(fd, 0600);
            close(fd);
        }
        o.titleDataFile = ContentDir() + "/title_data.json";
        std::string error;
        s->embedded_ = server::EmbeddedServer::Start(o, &error);
        if (!s->embedded_) {
            log::Error("back-end: the embedded server did not start: " + error);
            return nullptr;
        }
        // The address is known only once the server runs.
        s->baseUrl_ = s->embedded_->BaseUrl();
        log::Info("back-end: embedded at " + s->baseUrl_);
    } else {
        log::Info("back-end: " + url);
    }
    backend::HttpBackendOptions options;
    options.baseUrl = s->baseUrl_;
    s->client_ = std::make_shared<backend::HttpBackendClient>(world.dispatcher(), options);
    // A first call proves the way there and back; the game's sign-in follows it.
    s->client_->GetServerTime(
        s->lifetime_.Token(), [](const backend::ServerTime& t) { log::Info("back-end: server time " + t.text); },
        [](const backend::BackendError& e) { log::Warning("back-end: no answer: " + e.report); });
    // The probe is not waited for: a back-end that does not answer gives a warning, not a null
    // service.
    return s;
}

bool BackendService::Flush(std::chrono::milliseconds deadline) {
    return client_->Flush(deadline);
}

void BackendService::WaitForAnswers(std::chrono::microseconds pause) {
    if (client_->QueuedPlayerRequests() > 0) {
        std::this_thread::sleep_for(pause);
    }
}

BackendService::~BackendService() {
    // Changes the player made just before quitting still reach the back-end.
    if (client_ && !client_->Flush(std::chrono::seconds(3))) {
        log::Warning("back-end: quit with profile changes not yet stored");
    }
    // Dropped by hand because members are destroyed only after this body, which would be after
    // Stop.
    client_.reset();
    if (embedded_) {
        embedded_->Stop();
    }
}

} // namespace cagebreak::app
