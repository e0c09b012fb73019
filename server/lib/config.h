#pragma once
// Server configuration from, in rising precedence, built-in defaults, an optional config
// file (`name = value` lines), environment variables (CAGEBREAK_<NAME>) and flags
// (--name value). Secrets (admin keys, the identifier hash key) are refused as flags,
// where any user could read them from the process list.

#include "lib/api.h"
#include "lib/http_server.h"
#include "lib/storage.h"

#include <functional>
#include <string>
#include <vector>

namespace cagebreak::server {

struct ServerConfig {
    // A standalone server refuses the shared development account unless told otherwise.
    ServerConfig() { api.allowDevAccount = false; }

    std::string db = "sqlite:cagebreak.db";
    std::string titleId = "default"; // admin commands
    std::string portFile;            // written with the bound port once listening
    std::string logLevel = "info";
    int historyDays = 90;     // player history older than this is removed
    std::string adminListen;  // HOST:PORT of the admin listener; empty: none
    std::string restoreAt;    // `player restore`: the time to go back to
    bool pgPoolGiven = false; // else one PostgreSQL connection per HTTP thread
    HttpOptions http;
    ApiOptions api;
    StorageOptions storage;
};

using GetEnvFn = std::function<const char*(const char*)>;

struct ParsedArgs {
    ServerConfig config;
    std::vector<std::string> positional; // command words and their arguments
    bool help = false;
    bool version = false;
    std::string error; // non-empty: refuse to start
};

ParsedArgs ParseArgs(const std::vector<std::string>& args, const GetEnvFn& getenv);

std::string UsageText();

} // namespace cagebreak::server
