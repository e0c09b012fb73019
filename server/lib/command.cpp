/*
 * Runs the program's commands, from raw arguments to exit code. RunCommand parses the arguments,
 * sets the log level and passes the resulting config to the code for the first word, which opens
 * its storage through Open. Serve is the long-lived command: it joins storage, request handling,
 * one or two HTTP listeners and the history purge. It depends on the order of its locals, since
 * they are destroyed in reverse and the later ones refer to the earlier ones. Wrong usage exits
 * with 2, a failure while doing the work with 1.
 */
#include "lib/command.h"

#include "lib/config.h"
#include "lib/title_data.h"
#include "platform/core/log.h"
#include "platform/core/numbers.h"

#include <nlohmann/json.hpp>
#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

namespace cagebreak::server {
namespace {

// "info" has no branch of its own and takes the fallback. The log-level option refuses other words
// before they get here.
LogLevel ParseLevel(const std::string& s) {
    if (s == "debug") {
        return LogLevel::Debug;
    }
    if (s == "warning") {
        return LogLevel::Warning;
    }
    if (s == "error") {
        return LogLevel::Error;
    }
    return LogLevel::Info;
}

// Returns null after printing the reason, so callers only test the result and exit with 1. The URL
// goes through RedactDatabaseUrl because a PostgreSQL URL can carry a password.
std::unique_ptr<Storage> Open(const ServerConfig& c) {
    std::string error;
    auto storage = OpenStorage(c.db, c.storage, &error);
    if (!storage) {
        std::cerr << "cagebreak-server: " << RedactDatabaseUrl(c.db) << ": " << error << "\n";
    }
    return storage;
}

// 86,400,000 ms. The 64-bit type matters once days are multiplied in: 90 days are 7,776,000,000
// ms, more than a 32-bit int holds.
constexpr int64_t kDayMs = 24LL * 3600 * 1000;
constexpr auto kHistoryPurgeEvery = std::chrono::hours(1);

// Removes player history older than the retention, now and then every hour, until stopped.
class HistoryPurger {
public:
    HistoryPurger(Storage& storage, int days) : storage_(storage), keepMs_(days * kDayMs) {
        // Started in the body, when the other members are initialised, because Loop uses the mutex
        // and the flag at once.
        thread_ = std::thread([this] { Loop(); });
    }
    ~HistoryPurger() {
        {
            // Setting the flag under the mutex keeps it from falling between the loop's test and
            // its wait. The notification would be lost there, and join could last up to an hour.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        // Also waits for a purge in progress, so storage_ is no longer used once the destructor
        // returns.
        thread_.join();
    }
    // The thread holds `this`, so the object must stay where it was built.
    HistoryPurger(const HistoryPurger&) = delete;
    HistoryPurger& operator=(const HistoryPurger&) = delete;

private:
    void Loop() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // The mutex guards only the flag. Holding it during a purge would block the destructor
            // before it could even ask for the stop.
            lock.unlock();
            try {
                // The first pass runs at startup, not an hour later, and the cutoff is computed
                // anew from the clock on each pass.
                int64_t removed = storage_.PurgeHistory(SystemNowMillis() - keepMs_);
                if (removed > 0) {
                    log::Info("history: " + std::to_string(removed) + " writes older than the retention removed");
                }
            } catch (const StorageError& e) {
                // A failed purge is logged and tried again on the next pass. Let out of the thread
                // function, the exception would terminate the process.
                log::Warning(std::string("history: purge failed: ") + e.what());
            }
            lock.lock();
            // The predicate ends the wait early on a stop and sends spurious wakeups back to
            // waiting.
            cv_.wait_for(lock, kHistoryPurgeEvery, [&] { return stopping_; });
        }
    }

    // Must outlive this object: Serve declares the storage before the purger.
    Storage& storage_;
    int64_t keepMs_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::thread thread_;
};

int Serve(const ServerConfig& c) {
    // Signals are taken by one thread with sigwait, so no handler runs inside a request.
    sigset_t signals;
    // Blocked before storage, listeners and purger exist, because new threads inherit the mask. A
    // thread with these signals unblocked could take one with its default action, ending the
    // process without an orderly stop.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    auto storage = Open(c);
    if (!storage) {
        return 1;
    }
    Api api(*storage, c.api);
    HttpOptions httpOptions = c.http;
    // SQLite reads are local and never wait for the writer: they can run on the I/O threads.
    httpOptions.readsOnIoThreads = c.db.rfind("sqlite:", 0) == 0;
    HttpServer http(api, httpOptions);
    std::string error;
    // Binding is separate from Run, so an address in use ends the command before the purge starts,
    // and the real port is known in time for the port file and the log.
    if (!http.Bind(&error)) {
        std::cerr << "cagebreak-server: " << error << "\n";
        return 1;
    }
    std::unique_ptr<HttpServer> admin;
    if (!c.adminListen.empty()) {
        HttpOptions o = c.http;
        // The last colon separates the port, as in SplitHostPort, which has already checked this
        // text: "[::1]:8471" gives host "[::1]" and port 8471.
        size_t colon = c.adminListen.rfind(':');
        o.host = c.adminListen.substr(0, colon);
        o.port = ParseInt(c.adminListen.substr(colon + 1)).value_or(0);
        o.threads = 2;
        o.adminListener = true;
        admin = std::make_unique<HttpServer>(api, o);
        if (!admin->Bind(&error)) {
            std::cerr << "cagebreak-server: admin listener: " << error << "\n";
            return 1;
        }
        admin->Start();
        log::Info("cagebreak-server: admin listener (health, metrics) on " + o.host + ":" +
                  std::to_string(admin->Port()));
    }
    HistoryPurger purger(*storage, c.historyDays);
    if (!c.portFile.empty()) {
        // The port is written to a side file and renamed into place, so a process polling for the
        // file finds either no new file or a complete one. The inner block closes the stream, and
        // so flushes it, before the rename.
        std::string tmp = c.portFile + ".tmp";
        {
            std::ofstream out(tmp);
            out << http.Port() << "\n";
        }
        std::rename(tmp.c_str(), c.portFile.c_str());
    }
    log::Info("cagebreak-server: serving on " + c.http.host + ":" + std::to_string(http.Port()) + " with " +
              storage->Describe() + (c.api.adminKeys.empty() ? ", admin endpoint off" : ", admin endpoint on") +
              (c.api.rateLimits ? "" : ", rate limits off") +
              (c.api.allowDevAccount ? ", development account allowed" : ""));

    // Captures locals by reference, so it must be joined before Serve returns.
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        if (sig == SIGINT || sig == SIGTERM) {
            log::Info("cagebreak-server: stopping");
        }
        // Makes the blocking Run below return, which lets the main thread go on with the shutdown.
        http.Stop();
    });
    http.Run();
    // Run returned without a signal (listen failure): wake the waiter.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    if (admin) {
        admin->Stop();
    }
    return 0;
}

// Names the operator in the audit lines by effective user. A user ID without a passwd entry gives
// text such as "uid 1001".
std::string OperatorName() {
    if (const passwd* pw = getpwuid(geteuid())) {
        return pw->pw_name;
    }
    return "uid " + std::to_string(geteuid());
}

nlohmann::json HistoryLine(const HistoryEntry& e) {
    // A missing value becomes JSON null, which keeps it distinct from an empty text.
    auto text = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
    nlohmann::json changes = nlohmann::json::object();
    for (const auto& [key, change] : e.changes) {
        changes[key] = {{"old", text(change.before)}, {"new", text(change.after)}};
    }
    return {{"at", FormatUtcMillis(e.atMs)},
            {"version", e.version},
            {"source", e.source},
            {"session", e.session.empty() ? nlohmann::json(nullptr) : nlohmann::json(e.session)},
            {"changes", changes}};
}

// player history ID | player restore ID --at TIME
int Player(const ServerConfig& c, const std::vector<std::string>& words) {
    // The word count is checked first, so words[1] and words[2] exist in all that follows.
    if (words.size() != 3 || (words[1] != "history" && words[1] != "restore")) {
        std::cerr << "cagebreak-server: player history ID, or player restore ID --at TIME\n";
        return 2;
    }
    const std::string& verb = words[1];
    auto id = ParseInt64(words[2]);
    if (!id || *id <= 0) {
        std::cerr << "cagebreak-server: the player id must be a positive whole number\n";
        return 2;
    }
    int64_t now = SystemNowMillis();
    int64_t at = 0;
    if (verb == "restore") {
        if (c.restoreAt.empty()) {
            std::cerr << "cagebreak-server: player restore needs --at TIME (UTC, like 2026-12-24T15:00:00Z)\n";
            return 2;
        }
        // Has a value here: the `at` option refuses text that ParseUtcMillis cannot read, and the
        // empty default was handled above.
        at = *ParseUtcMillis(c.restoreAt);
        if (at > now) {
            std::cerr << "cagebreak-server: " << c.restoreAt << " is in the future\n";
            return 1;
        }
        // Older writes may already be gone, so the state then cannot be rebuilt.
        if (at < now - c.historyDays * kDayMs) {
            std::cerr << "cagebreak-server: the history before " << FormatUtcMillis(now - c.historyDays * kDayMs)
                      << " is no longer kept (history-days " << c.historyDays << ")\n";
            return 1;
        }
    }
    auto storage = Open(c);
    if (!storage) {
        return 1;
    }
    const std::string who = OperatorName();
    try {
        // Tells an unknown player from one without recorded writes, whose history would print
        // nothing.
        if (!storage->GetProfile(*id)) {
            std::cerr << "cagebreak-server: no player " << *id << "\n";
            return 1;
        }
        if (verb == "history") {
            auto entries = storage->GetPlayerHistory(*id);
            for (const auto& e : entries) {
                // Invalid UTF-8 is replaced in the output. The default handler would throw a JSON
                // exception, which the StorageError catch below does not take.
                std::cout << HistoryLine(e).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
            }
            log::Info("audit: " + who + " read the history of player " + words[2] + " (" +
                      std::to_string(entries.size()) + " writes)");
            return 0;
        }
        RestoreOutcome out = storage->RestorePlayerData(*id, at, WriteOrigin{now, "restore", ""});
        // Tested again because the lookup above was a separate call.
        if (!out.found) {
            std::cerr << "cagebreak-server: no player " << *id << "\n";
            return 1;
        }
        std::cout << nlohmann::json{{"player_id", words[2]}, {"version", out.version}, {"data", out.data}}.dump(
                         -1, ' ', false, nlohmann::json::error_handler_t::replace)
                  << "\n";
        log::Info("audit: " + who + " restored player " + words[2] + " to " + FormatUtcMillis(at) + " as version " +
                  std::to_string(out.version) + " (" + std::to_string(out.changed) + " keys changed)");
    } catch (const StorageError& e) {
        std::cerr << "cagebreak-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

// Input is read and checked in full before the storage is opened, so a bad file or value leaves
// the database untouched.
int Title(const ServerConfig& c, const std::vector<std::string>& words) {
    if (words.size() < 2) {
        std::cerr << "cagebreak-server: title needs import FILE, set KEY VALUE or export\n";
        return 2;
    }
    const std::string& verb = words[1];
    KeyValues data;
    std::string error;
    if (verb == "import") {
        if (words.size() != 3) {
            std::cerr << "cagebreak-server: title import FILE\n";
            return 2;
        }
        if (!ReadTitleDataFile(words[2], c.api.limits, data, &error)) {
            std::cerr << "cagebreak-server: " << error << "\n";
            return 1;
        }
    } else if (verb == "set") {
        if (words.size() != 4) {
            std::cerr << "cagebreak-server: title set KEY VALUE\n";
            return 2;
        }
        // A map with one entry lets `set` go through the same kind of limit check as a larger set
        // of data.
        data.emplace(words[2], words[3]);
        if (auto bad = CheckTitleData(data, c.api.limits)) {
            std::cerr << "cagebreak-server: " << bad->message << "\n";
            return 1;
        }
    } else if (verb != "export") {
        std::cerr << "cagebreak-server: unknown title command " << verb << "\n";
        return 2;
    }
    auto storage = Open(c);
    if (!storage) {
        return 1;
    }
    try {
        if (verb == "import") {
            storage->ReplaceTitleData(c.titleId, data);
            // Goes to stderr, as do the errors; stdout carries just the JSON of an export.
            std::cerr << "cagebreak-server: title " << c.titleId << ": " << data.size() << " keys imported\n";
        } else if (verb == "set") {
            storage->SetTitleValue(c.titleId, words[2], words[3]);
        } else {
            std::cout << TitleDataToJson(storage->GetTitleData(c.titleId)) << "\n";
        }
    } catch (const StorageError& e) {
        std::cerr << "cagebreak-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int RunCommand(const std::vector<std::string>& args) {
    ParsedArgs parsed = ParseArgs(args, [](const char* name) { return std::getenv(name); });
    // Help and version come before the error test, so they still answer if a later argument was
    // wrong.
    if (parsed.help) {
        std::cout << UsageText();
        return 0;
    }
    if (parsed.version) {
        std::cout << "cagebreak-server " << CAGEBREAK_VERSION << "\n";
        return 0;
    }
    if (!parsed.error.empty()) {
        std::cerr << "cagebreak-server: " << parsed.error << "\n";
        return 2;
    }
    log::SetMinLevel(ParseLevel(parsed.config.logLevel));
    const auto& words = parsed.positional;
    // No command word at all means serve.
    if (words.empty() || words[0] == "serve") {
        if (words.size() > 1) {
            std::cerr << "cagebreak-server: serve takes no arguments\n";
            return 2;
        }
        return Serve(parsed.config);
    }
    if (words[0] == "title") {
        return Title(parsed.config, words);
    }
    if (words[0] == "player") {
        return Player(parsed.config, words);
    }
    if (words[0] == "migrate") {
        // Opening the storage is the whole command: no separate upgrade call follows, only the
        // report of the resulting version.
        auto storage = Open(parsed.config);
        if (!storage) {
            return 1;
        }
        std::cerr << "cagebreak-server: schema version " << storage->SchemaVersion() << "\n";
        return 0;
    }
    std::cerr << "cagebreak-server: unknown command " << words[0] << " (see --help)\n";
    return 2;
}

} // namespace cagebreak::server
