// The back-end's API without the transport, driven by a short request script over a fresh
// SQLite database per input, so a script replays alike wherever it runs.
//
// A script is text. Lines before the first request set options: "open" (the open player
// schema) and "nodev" (the development account refused). Each request starts with
//
//   > METHOD PATH [ticket] [admin] [key=TEXT] [bearer=TEXT] [listener] [later]
//
// and its body is every line up to the next "> " line. In PATH, "{me}" is the player id of
// the last successful sign-in. "ticket" sends that sign-in's session ticket, "admin" the
// configured admin key, "key=" another admin key, "bearer=" another ticket; "listener"
// sends it on the admin listener; "later" moves the clock past a session's lifetime first.
#include "lib/api.h"
#include "lib/sqlite_storage.h"
#include "lib/validation.h"
#include "scratch_dir.h"
#include "targets.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cagebreak::fuzz {
namespace {

using nlohmann::json;
using server::Api;
using server::ApiOptions;
using server::ApiReply;
using server::ApiRequest;

constexpr size_t kMaxRequests = 32;
constexpr std::string_view kAdminKey = "fuzz-admin-key-0123456789";
constexpr int64_t kStartMs = 1798020287123; // 2026-12-23T10:04:47.123Z
constexpr int64_t kLaterMs = 25LL * 3600 * 1000;

struct Request {
    std::string method, path, body, authorization, adminKey;
    bool ticket = false, admin = false, hasKey = false, listener = false, later = false;
};

struct Script {
    bool open = false;
    bool noDev = false;
    std::vector<Request> requests;
};

std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

Script ParseScript(std::string_view text) {
    Script script;
    Request* current = nullptr;
    bool firstBodyLine = true;
    for (std::string_view line : Split(text, '\n')) {
        if (line.substr(0, 2) == "> ") {
            if (script.requests.size() == kMaxRequests) {
                break;
            }
            Request& r = script.requests.emplace_back();
            current = &r;
            firstBodyLine = true;
            std::vector<std::string_view> words = Split(line.substr(2), ' ');
            r.method = words[0];
            if (words.size() > 1) {
                r.path = words[1];
            }
            for (size_t i = 2; i < words.size(); ++i) {
                std::string_view w = words[i];
                if (w == "ticket") {
                    r.ticket = true;
                } else if (w == "admin") {
                    r.admin = true;
                } else if (w == "listener") {
                    r.listener = true;
                } else if (w == "later") {
                    r.later = true;
                } else if (w.substr(0, 4) == "key=") {
                    r.hasKey = true;
                    r.adminKey = w.substr(4);
                } else if (w.substr(0, 7) == "bearer=") {
                    r.authorization = "Bearer " + std::string(w.substr(7));
                }
            }
        } else if (current == nullptr) {
            script.open |= line == "open";
            script.noDev |= line == "nodev";
        } else {
            if (!firstBodyLine) {
                current->body += '\n';
            }
            current->body += line;
            firstBodyLine = false;
        }
    }
    return script;
}

void Replace(std::string& s, std::string_view what, std::string_view with) {
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size())) {
        s.replace(at, what.size(), with);
    }
}

// A folder for the throwaway databases.
class Scratch {
public:
    // The database's path, with whatever an earlier input left there removed.
    std::string FreshDatabase() const {
        std::string db = dir_.File("api.db");
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(db + suffix);
        }
        return db;
    }
    bool ok() const { return dir_.ok(); }

private:
    ScratchDir dir_;
};

// The state a script builds up, for the checks on later replies.
struct Session {
    std::string playerId;
    std::string ticket;
    std::string titleId;
};

class Checker {
public:
    Checker(const Script& script, const server::Limits& limits) : script_(script), limits_(limits) {
        // A script may write the key's text into data of its own; the server then hands
        // back what it was given, which is no leak.
        for (const Request& r : script.requests) {
            for (const std::string* field : {&r.path, &r.body}) {
                keyWritten_ = keyWritten_ || field->find(kAdminKey) != std::string::npos;
            }
        }
    }

    Fault Check(const Request& req, const ApiReply& reply, std::vector<Session>& sessions) const {
        const std::string where = req.method.substr(0, 16) + " " + req.path.substr(0, 64) + ": ";
        if (reply.status < 200 || reply.status > 599) {
            return where + "status " + std::to_string(reply.status);
        }
        if (reply.status == 500) {
            return where + "internal error (an exception escaped a handler): " + reply.body;
        }
        // Credentials never come back, except a sign-in's own new ticket.
        if (!keyWritten_ && reply.body.find(kAdminKey) != std::string::npos) {
            return where + "the admin key is in a reply";
        }
        for (const Session& s : sessions) {
            if (reply.body.find(s.ticket) != std::string::npos) {
                return where + "an earlier session ticket is in a reply";
            }
        }
        if (reply.contentType != "application/json") {
            return std::nullopt;
        }
        json body = json::parse(reply.body, nullptr, false);
        if (!body.is_object()) {
            return where + "the reply is not a JSON object: " + reply.body.substr(0, 200);
        }
        if (reply.status >= 400) {
            auto e = body.find("error");
            auto c = body.find("code");
            if (e == body.end() || !e->is_string() || c == body.end() || !c->is_string()) {
                return where + "an error reply without its text and code: " + reply.body.substr(0, 200);
            }
            return std::nullopt;
        }
        if (req.path == "/v1/login") {
            auto id = body.find("player_id");
            auto ticket = body.find("session_ticket");
            if (id == body.end() || !id->is_string() || ticket == body.end() || !ticket->is_string() ||
                ticket->get<std::string>().size() != 64) {
                return where + "a sign-in reply without a player id and ticket";
            }
            json sent = json::parse(req.body, nullptr, false);
            sessions.push_back(
                Session{id->get<std::string>(), ticket->get<std::string>(), sent.value("title_id", std::string())});
            return std::nullopt;
        }
        if (req.path == "/v1/me/display-name") {
            std::string name = body.value("display_name", std::string());
            if (auto bad = server::CheckDisplayName(name, limits_)) {
                return where + "an accepted name breaks the rules: " + bad->message;
            }
            if (server::NormalizeDisplayName(name) != name) {
                return where + "an accepted name is not stored in form C";
            }
            return std::nullopt;
        }
        if (req.method == "GET" && body.contains("data") && body.contains("version")) {
            return CheckStoredData(where, body["data"]);
        }
        return std::nullopt;
    }

private:
    // Whatever was accepted and stored obeys the rules a write is checked against.
    Fault CheckStoredData(const std::string& where, const json& data) const {
        if (!data.is_object()) {
            return where + "player data is not an object";
        }
        server::PlayerSchema schema = script_.open ? server::PlayerSchema::Open : server::PlayerSchema::Profile;
        std::map<std::string, std::string> stored;
        for (const auto& [key, value] : data.items()) {
            if (!value.is_string()) {
                return where + "a stored value is not a text";
            }
            if (auto bad = server::CheckPlayerValue(schema, key, value.get<std::string>(), limits_)) {
                return where + "a stored value breaks the rules: " + bad->message;
            }
            stored.emplace(key, value.get<std::string>());
        }
        if (stored.size() > limits_.maxKeysPerPlayer) {
            return where + "more keys stored than a player may hold";
        }
        if (auto bad = server::CheckPlayerData(schema, stored, stored)) {
            return where + "stored data breaks a rule between keys: " + bad->message;
        }
        return std::nullopt;
    }

    const Script& script_;
    const server::Limits& limits_;
    bool keyWritten_ = false; // the key's text is in a request's path or body
};

} // namespace

Fault RunApi(Input data) {
    static const Scratch scratch;
    if (!scratch.ok()) {
        return "no scratch folder for the database";
    }
    Script script = ParseScript(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (script.requests.empty()) {
        return std::nullopt;
    }

    server::StorageOptions storageOptions;
    storageOptions.sqliteReaders = 1;
    std::string error;
    std::unique_ptr<server::Storage> storage =
        server::OpenSqliteStorage(scratch.FreshDatabase(), storageOptions, &error);
    if (!storage) {
        return "cannot open the scratch database: " + error;
    }

    int64_t now = kStartMs;
    ApiOptions options;
    options.schema = script.open ? server::PlayerSchema::Open : server::PlayerSchema::Profile;
    options.allowDevAccount = !script.noDev;
    options.adminKeys = {std::string(kAdminKey)};
    options.customIdKey = "fuzz";
    options.clock = [&now] { return now; };
    Api api(*storage, options);
    Checker checker(script, api.options().limits);

    std::vector<Session> sessions;
    for (Request& r : script.requests) {
        if (r.later) {
            now += kLaterMs;
        }
        const Session* last = sessions.empty() ? nullptr : &sessions.back();
        Replace(r.path, "{me}", last ? last->playerId : "0");
        std::string authorization = r.authorization;
        if (r.ticket && last) {
            authorization = "Bearer " + last->ticket;
        }
        ApiRequest req;
        req.method = r.method;
        req.path = r.path;
        req.body = r.body;
        req.authorization = authorization;
        req.hasAdminKey = r.admin || r.hasKey;
        req.adminKey = r.admin ? kAdminKey : std::string_view(r.adminKey);
        req.remoteAddr = "203.0.113.9";
        req.adminListener = r.listener;
        ApiReply reply = api.Handle(req);
        if (Fault fault = checker.Check(r, reply, sessions)) {
            return fault;
        }
    }
    return std::nullopt;
}

} // namespace cagebreak::fuzz
