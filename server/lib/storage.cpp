#include "lib/storage.h"

#include "lib/pg_storage.h"
#include "lib/sqlite_storage.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace cagebreak::server {

UpdateOutcome Storage::UpdatePlayerData(int64_t playerId, const KeyValues& changes, size_t maxKeys) {
    using namespace std::chrono;
    WriteOrigin origin;
    origin.atMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return UpdatePlayerData(playerId, changes, maxKeys, origin, nullptr);
}

std::string EncodeHistoryChanges(const std::map<std::string, HistoryChange>& changes) {
    nlohmann::json out = nlohmann::json::object();
    auto text = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
    for (const auto& [key, change] : changes) {
        out[key] = nlohmann::json::array({text(change.before), text(change.after)});
    }
    return out.dump();
}

std::map<std::string, HistoryChange> DecodeHistoryChanges(const std::string& text) {
    std::map<std::string, HistoryChange> out;
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object()) {
        throw StorageError("unreadable history record");
    }
    auto value = [](const nlohmann::json& v) -> std::optional<std::string> {
        if (v.is_string()) {
            return v.get<std::string>();
        }
        return std::nullopt;
    };
    for (const auto& [key, pair] : doc.items()) {
        if (!pair.is_array() || pair.size() != 2) {
            throw StorageError("unreadable history record");
        }
        out.emplace(key, HistoryChange{value(pair[0]), value(pair[1])});
    }
    return out;
}

std::map<std::string, HistoryChange> ChangesOfWrite(const KeyValues& stored, const KeyValues& changes) {
    std::map<std::string, HistoryChange> out;
    for (const auto& [key, value] : changes) {
        auto it = stored.find(key);
        out.emplace(key, HistoryChange{it == stored.end() ? std::nullopt : std::optional(it->second), value});
    }
    return out;
}

std::map<std::string, HistoryChange> ChangesBetween(const KeyValues& stored, const KeyValues& target) {
    std::map<std::string, HistoryChange> out;
    for (const auto& [key, value] : stored) {
        auto it = target.find(key);
        if (it == target.end()) {
            out.emplace(key, HistoryChange{value, std::nullopt});
        } else if (it->second != value) {
            out.emplace(key, HistoryChange{value, it->second});
        }
    }
    for (const auto& [key, value] : target) {
        if (!stored.count(key)) {
            out.emplace(key, HistoryChange{std::nullopt, value});
        }
    }
    return out;
}

KeyValues UndoHistory(KeyValues data, const std::vector<std::map<std::string, HistoryChange>>& newestFirst) {
    for (const auto& changes : newestFirst) {
        for (const auto& [key, change] : changes) {
            if (change.before) {
                data[key] = *change.before;
            } else {
                data.erase(key);
            }
        }
    }
    return data;
}

std::unique_ptr<Storage> OpenStorage(const std::string& url, const StorageOptions& options, std::string* error) {
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
        return OpenPostgresStorage(url, options, error);
    }
    std::string path = url.rfind("sqlite:", 0) == 0 ? url.substr(7) : url;
    if (path.empty()) {
        if (error) {
            *error = "empty SQLite path";
        }
        return nullptr;
    }
    return OpenSqliteStorage(path, options, error);
}

std::string RedactDatabaseUrl(const std::string& url) {
    // scheme://user:password@host/... -> scheme://user:***@host/...
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return url;
    }
    size_t at = url.find('@', scheme + 3);
    size_t slash = url.find('/', scheme + 3);
    if (at == std::string::npos || (slash != std::string::npos && slash < at)) {
        return url.substr(0, url.find('?'));
    }
    size_t colon = url.find(':', scheme + 3);
    std::string out = url;
    if (colon != std::string::npos && colon < at) {
        out = url.substr(0, colon + 1) + "***" + url.substr(at);
    }
    // Query parameters may carry a password too.
    return out.substr(0, out.find('?'));
}

} // namespace cagebreak::server
