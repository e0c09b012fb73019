#include "lib/command.h"

#include "lib/config.h"
#include "lib/title_data.h"
#include "platform/core/log.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

namespace cagebreak::server {
namespace {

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

std::unique_ptr<Storage> Open(const ServerConfig& c) {
    std::string error;
    auto storage = OpenStorage(c.db, c.storage, &error);
    if (!storage) {
        std::cerr << "cagebreak-server: " << RedactDatabaseUrl(c.db) << ": " << error << "\n";
    }
    return storage;
}

int Serve(const ServerConfig& c) {
    // Signals are taken by one thread with sigwait, so no handler runs inside a request.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    auto storage = Open(c);
    if (!storage) {
        return 1;
    }
    Api api(*storage, c.api);
    HttpServer http(api, c.http);
    std::string error;
    if (!http.Bind(&error)) {
        std::cerr << "cagebreak-server: " << error << "\n";
        return 1;
    }
    if (!c.portFile.empty()) {
        std::string tmp = c.portFile + ".tmp";
        {
            std::ofstream out(tmp);
            out << http.Port() << "\n";
        }
        std::rename(tmp.c_str(), c.portFile.c_str());
    }
    log::Info("cagebreak-server: serving on " + c.http.host + ":" + std::to_string(http.Port()) + " with " +
              storage->Describe() + (c.api.adminKeys.empty() ? ", admin endpoint off" : ", admin endpoint on") +
              (c.api.rateLimits ? "" : ", rate limits off"));

    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        if (sig == SIGINT || sig == SIGTERM) {
            log::Info("cagebreak-server: stopping");
        }
        http.Stop();
    });
    http.Run();
    // Run returned without a signal (listen failure): wake the waiter.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return 0;
}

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
    if (parsed.help) {
        std::cout << UsageText();
        return 0;
    }
    if (!parsed.error.empty()) {
        std::cerr << "cagebreak-server: " << parsed.error << "\n";
        return 2;
    }
    log::SetMinLevel(ParseLevel(parsed.config.logLevel));
    const auto& words = parsed.positional;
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
    if (words[0] == "migrate") {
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
