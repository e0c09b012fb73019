/*
 * Turns the config file, the environment and the flags into one ServerConfig through a single
 * table of options. Each entry carries its name, its help text and a function that checks a text
 * value and stores it, so the three sources and the usage text share the same names and rules.
 * ParseArgs first collects the flags, then applies file, environment and flags in that order, a
 * later value overwriting an earlier one. Errors travel as text, empty for success, and the first
 * one ends the parsing. A config that comes with an error may be half filled and must not be used.
 */
#include "lib/config.h"

#include "platform/core/numbers.h"

#include <fstream>
#include <sstream>

namespace cagebreak::server {
namespace {

// One setting. `name` is the spelling used in the file and after "--", and EnvName derives the
// variable from it; `arg` and `help` appear only in the usage text.
struct Option {
    const char* name;
    const char* arg;
    const char* help;
    // Refused as a flag, and listed in the usage text without its dashes.
    bool secret;
    // Applies the value; returns an error text or "".
    std::function<std::string(ServerConfig&, const std::string&)> apply;
};

// Both bounds are included, and `out` keeps its old value on error. `name` only opens the message,
// so it can be a phrase such as "the port".
std::string SetInt(int& out, const std::string& v, int min, int max, const char* name) {
    auto n = ParseInt(v);
    if (!n || *n < min || *n > max) {
        return std::string(name) + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    }
    out = *n;
    return "";
}

// Matching is exact and case-sensitive: "on" is accepted, "On" is an error that leaves `out` as it
// was.
std::string SetBool(bool& out, const std::string& v, const char* name) {
    if (v == "on" || v == "true" || v == "1" || v == "yes") {
        out = true;
    } else if (v == "off" || v == "false" || v == "0" || v == "no") {
        out = false;
    } else {
        return std::string(name) + " must be on or off";
    }
    return "";
}

std::string SplitHostPort(const std::string& v, std::string& host, int& port, const char* name) {
    size_t colon = v.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return std::string(name) + " must be HOST:PORT";
    }
    host = v.substr(0, colon);
    return SetInt(port, v.substr(colon + 1), 0, 65535, "the port");
}

// Empty items are dropped, so "a,,b" gives two entries and an empty text gives none. Spaces around
// an item are kept.
std::vector<std::string> SplitList(const std::string& v) {
    std::vector<std::string> out;
    std::stringstream ss(v);
    std::string item;
    while (std::getline(ss, item, ',')) {
        if (!item.empty()) {
            out.push_back(item);
        }
    }
    return out;
}

// Built on the first call and kept until the program ends, so the pointers that Find returns stay
// valid. An entry may be applied several times in one run, from file, environment and flags, so
// each function must replace the old value and not add to it. The order here is also the order of
// the usage text.
const std::vector<Option>& Options() {
    static const std::vector<Option> kOptions = {
        {"db", "URL", "sqlite:PATH (default sqlite:cagebreak.db) or postgresql://user@host:port/db", false,
         [](ServerConfig& c, const std::string& v) {
             c.db = v;
             return std::string();
         }},
        {"listen", "HOST:PORT", "address to serve on (default 127.0.0.1:8470; port 0 picks a free one)", false,
         [](ServerConfig& c, const std::string& v) { return SplitHostPort(v, c.http.host, c.http.port, "listen"); }},
        {"admin-listen", "HOST:PORT",
         "a second listener serving only /health and /metrics, metrics without an admin key (default none)", false,
         [](ServerConfig& c, const std::string& v) {
             // Parsed into throwaway variables just to check the form. The config keeps the whole
             // text, which Serve splits again when it sets up the listener.
             std::string host;
             int port = 0;
             std::string e = SplitHostPort(v, host, port, "admin-listen");
             c.adminListen = v;
             return e;
         }},
        {"threads", "N", "worker threads running requests against storage, at most N at once (default 64)", false,
         [](ServerConfig& c, const std::string& v) { return SetInt(c.http.threads, v, 1, 4096, "threads"); }},
        {"io-threads", "N", "threads running the sockets (default 0: one per hardware thread, at most 8)", false,
         [](ServerConfig& c, const std::string& v) { return SetInt(c.http.ioThreads, v, 0, 256, "io-threads"); }},
        {"max-connections-per-address", "N", "open connections from one client address (default 1024)", false,
         [](ServerConfig& c, const std::string& v) {
             return SetInt(c.http.maxConnectionsPerAddress, v, 1, 1000000, "max-connections-per-address");
         }},
        {"keep-alive-timeout", "SECONDS", "idle keep-alive connections close after this (default 5)", false,
         [](ServerConfig& c, const std::string& v) {
             return SetInt(c.http.keepAliveTimeoutSec, v, 1, 3600, "keep-alive-timeout");
         }},
        {"title", "ID", "title of the admin commands (default \"default\")", false,
         [](ServerConfig& c, const std::string& v) {
             // Stored before it is checked, which is enough because an error stops the start.
             c.titleId = v;
             return IsValidTitleId(v) ? std::string() : std::string("title must be 1 to 64 of A-Z a-z 0-9 _ -");
         }},
        {"session-ttl", "SECONDS", "lifetime of a session ticket (default 86400)", false,
         [](ServerConfig& c, const std::string& v) {
             // Widened to 64 bits before the multiplication: the largest value, 31,536,000
             // seconds, is 31,536,000,000 ms. The default of 86400 seconds is 86,400,000 ms.
             int s = 0;
             std::string e = SetInt(s, v, 1, 365 * 86400, "session-ttl");
             c.api.sessionTtlMs = int64_t(s) * 1000;
             return e;
         }},
        {"rate-limits", "on|off", "per-address and per-player rate limits (default on)", false,
         [](ServerConfig& c, const std::string& v) { return SetBool(c.api.rateLimits, v, "rate-limits"); }},
        {"access-log", "on|off", "one log line per request (default on)", false,
         [](ServerConfig& c, const std::string& v) { return SetBool(c.api.accessLog, v, "access-log"); }},
        {"allow-dev-account", "on|off", "accept the shared development identifier (default off)", false,
         [](ServerConfig& c, const std::string& v) { return SetBool(c.api.allowDevAccount, v, "allow-dev-account"); }},
        {"player-schema", "profile|open", "player data rules: this game's seven keys, or any keys (default profile)",
         false,
         [](ServerConfig& c, const std::string& v) {
             if (v == "profile") {
                 c.api.schema = PlayerSchema::Profile;
             } else if (v == "open") {
                 c.api.schema = PlayerSchema::Open;
             } else {
                 return std::string("player-schema must be profile or open");
             }
             return std::string();
         }},
        {"max-body", "BYTES", "largest request body of a player route (default 16384)", false,
         [](ServerConfig& c, const std::string& v) {
             // Accepts 256 bytes to 1 MiB. The value goes into the same limits object that the
             // title commands hand to their checks.
             int n = 0;
             std::string e = SetInt(n, v, 256, 1 << 20, "max-body");
             c.api.limits.maxBodyBytes = static_cast<size_t>(n);
             return e;
         }},
        {"sqlite-readers", "N", "SQLite read connections (default 64)", false,
         [](ServerConfig& c, const std::string& v) {
             return SetInt(c.storage.sqliteReaders, v, 1, 1024, "sqlite-readers");
         }},
        {"pg-pool", "N", "PostgreSQL connections (default: one per HTTP thread)", false,
         [](ServerConfig& c, const std::string& v) {
             // Records that the size was chosen, or ParseArgs would overwrite it with the number
             // of worker threads.
             c.pgPoolGiven = true;
             return SetInt(c.storage.pgPoolSize, v, 1, 4096, "pg-pool");
         }},
        {"sqlite-max-size", "MIB", "largest SQLite database; writes past it are answered 507 (default no limit)", false,
         [](ServerConfig& c, const std::string& v) {
             // One MiB holds 256 pages of 4 KiB, so 512 MiB becomes 131,072 pages. The upper bound
             // of 4,194,304 MiB gives 1,073,741,824 pages.
             int mib = 0;
             std::string e = SetInt(mib, v, 1, 1 << 22, "sqlite-max-size");
             c.storage.sqliteMaxPages = int64_t(mib) * 256; // pages of 4 KiB
             return e;
         }},
        {"history-days", "DAYS", "days the player history is kept (default 90)", false,
         [](ServerConfig& c, const std::string& v) { return SetInt(c.historyDays, v, 1, 36500, "history-days"); }},
        {"at", "TIME", "player restore: the time to go back to, like 2026-12-24T15:00:00Z (UTC)", false,
         [](ServerConfig& c, const std::string& v) {
             // The text itself is kept and parsed again by the restore command, which relies on
             // this check when it reads the result without testing it.
             c.restoreAt = v;
             return ParseUtcMillis(v) ? std::string()
                                      : std::string("--at must be a UTC time like 2026-12-24T15:00:00Z");
         }},
        {"port-file", "PATH", "write the bound port to PATH once listening", false,
         [](ServerConfig& c, const std::string& v) {
             c.portFile = v;
             return std::string();
         }},
        {"log-level", "LEVEL", "debug, info, warning or error (default info)", false,
         [](ServerConfig& c, const std::string& v) {
             // These four words must match the ones ParseLevel knows: it turns a word it does not
             // know into info without an error.
             if (v != "debug" && v != "info" && v != "warning" && v != "error") {
                 return std::string("log-level must be debug, info, warning or error");
             }
             c.logLevel = v;
             return std::string();
         }},
        {"admin-key", "KEY[,KEY]", "admin keys for PUT /v1/admin/... and GET /metrics; none turns them off (secret)",
         true,
         [](ServerConfig& c, const std::string& v) {
             // Replaces the whole list, so keys from the environment take the place of those in
             // the file and do not join them. One short key rejects the setting, and with it the
             // start.
             c.api.adminKeys = SplitList(v);
             for (const auto& k : c.api.adminKeys) {
                 if (k.size() < 16) {
                     return std::string("an admin key must have at least 16 characters");
                 }
             }
             return std::string();
         }},
        {"custom-id-key", "KEY", "HMAC key for stored identifier hashes; same on every process (secret)", true,
         [](ServerConfig& c, const std::string& v) {
             c.api.customIdKey = v;
             return std::string();
         }},
    };
    return kOptions;
}

// Returns null for an unknown name. "config" is not in the table, so a config file cannot name
// another one.
const Option* Find(const std::string& name) {
    for (const auto& o : Options()) {
        if (name == o.name) {
            return &o;
        }
    }
    return nullptr;
}

// Upper case with dashes turned to underscores: "admin-key" gives CAGEBREAK_ADMIN_KEY.
std::string EnvName(const char* name) {
    std::string out = "CAGEBREAK_";
    for (const char* p = name; *p; ++p) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold.
        out += *p == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    return out;
}

// Strips the carriage return too, so files with Windows line ends read the same. For "  a b " the
// first and last kept positions are 2 and 4, which gives the three characters "a b".
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) {
        return "";
    }
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::string LoadFile(const std::string& path, ServerConfig& config) {
    std::ifstream in(path);
    if (!in) {
        return "cannot read config file " + path;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        // A # starts a comment only at the beginning of a line; further on it belongs to the
        // value.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The first equals sign separates name and value, so a value such as a database URL with
        // parameters may contain more of them.
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            return path + ":" + std::to_string(number) + ": expected name = value";
        }
        std::string name = Trim(line.substr(0, eq));
        const Option* o = Find(name);
        if (!o) {
            return path + ":" + std::to_string(number) + ": unknown setting " + name;
        }
        if (std::string e = o->apply(config, Trim(line.substr(eq + 1))); !e.empty()) {
            return path + ":" + std::to_string(number) + ": " + e;
        }
    }
    return "";
}

} // namespace

// The environment is read through `getenv`, so a caller can supply its own values.
ParsedArgs ParseArgs(const std::vector<std::string>& args, const GetEnvFn& getenv) {
    ParsedArgs out;
    // Held back until the whole command line is read: the file and the environment must be applied
    // first, even when --config comes after other flags.
    std::vector<std::pair<const Option*, std::string>> flags;
    std::string configFile;
    // Read ahead of the arguments, so that a --config flag replaces it.
    if (const char* f = getenv("CAGEBREAK_CONFIG")) {
        configFile = f;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            out.help = true;
            continue;
        }
        if (a == "--version") {
            out.version = true;
            continue;
        }
        // Anything without two leading dashes counts as a command word, even with a single dash,
        // except -h above.
        if (a.rfind("--", 0) != 0) {
            out.positional.push_back(a);
            continue;
        }
        // Accepts both "--threads=16" and "--threads 16". Only the first equals sign splits, so
        // the value may contain others.
        std::string name = a.substr(2), value;
        size_t eq = name.find('=');
        bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                out.error = "--" + name + " needs a value";
                return out;
            }
            // Takes the next argument whatever it looks like: in "--title --help" the second word
            // is the title, not a request for help.
            value = args[++i];
        }
        // Handled apart from the table because the file must be known before any setting is
        // applied.
        if (name == "config") {
            configFile = value;
            continue;
        }
        const Option* o = Find(name);
        if (!o) {
            out.error = "unknown option --" + name + " (see --help)";
            return out;
        }
        // The message gives the option and its variable but does not repeat the value.
        if (o->secret) {
            out.error = "--" + name + " is a secret: set it in the config file or in " + EnvName(o->name);
            return out;
        }
        // Keeps the order of the command line, so a repeated flag ends with its last value.
        flags.emplace_back(o, value);
    }
    if (!configFile.empty()) {
        if (std::string e = LoadFile(configFile, out.config); !e.empty()) {
            out.error = e;
            return out;
        }
    }
    for (const auto& o : Options()) {
        // A variable that is set but empty is not null, so its empty text is applied like any
        // other value.
        if (const char* v = getenv(EnvName(o.name).c_str())) {
            if (std::string e = o.apply(out.config, v); !e.empty()) {
                out.error = EnvName(o.name) + ": " + e;
                return out;
            }
        }
    }
    for (const auto& [o, v] : flags) {
        if (std::string e = o->apply(out.config, v); !e.empty()) {
            out.error = "--" + std::string(o->name) + ": " + e;
            return out;
        }
    }
    // Each worker runs one request at a time: as many connections as workers means no
    // request ever queues for one.
    if (!out.config.pgPoolGiven) {
        // Done after all sources, since the thread count can come from any of them: "--threads 16"
        // alone gives a pool of 16.
        out.config.storage.pgPoolSize = out.config.http.threads;
    }
    return out;
}

// The options part is generated from the table, so a new entry shows up by itself, while the
// command lines above it are written by hand.
std::string UsageText() {
    std::ostringstream out;
    out << "cagebreak-server: the game back-end (HTTP/JSON)\n\n"
        << "usage:\n"
        << "  cagebreak-server [serve] [options]          serve the API\n"
        << "  cagebreak-server title import FILE [options] replace a title's data with a JSON object of key -> text\n"
        << "  cagebreak-server title set KEY VALUE [options]\n"
        << "  cagebreak-server title export [options]      print a title's data as JSON\n"
        << "  cagebreak-server migrate [options]           bring the database schema up to date and exit\n"
        << "  cagebreak-server player history ID [options] print a player's recorded writes, one JSON object a line\n"
        << "  cagebreak-server player restore ID --at TIME [options]\n"
        << "                                               put a player's data back as it was at TIME (UTC)\n"
        << "  cagebreak-server --version                   print the version and exit\n\n"
        << "options (also CAGEBREAK_<NAME> in the environment, or name = value lines in --config FILE):\n";
    out << "  --config FILE\n      read settings from FILE (also CAGEBREAK_CONFIG)\n";
    for (const auto& o : Options()) {
        // A secret is shown without dashes, because ParseArgs would refuse it as a flag.
        out << "  " << (o.secret ? "" : "--") << o.name << " " << o.arg << "\n      " << o.help;
        if (o.secret) {
            out << "; only in the config file or " << EnvName(o.name);
        }
        out << "\n";
    }
    return out.str();
}

} // namespace cagebreak::server
