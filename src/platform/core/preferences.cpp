/*
 * Keeps typed values by key in memory and mirrors them to one JSON file, next to the file helpers
 * and the device identifier that share its way of writing. The constructor fills `values_` from
 * the file; getters look only at that map. A change edits the map first and then rewrites the
 * whole file through Save and WriteFileAtomically, so after a failed write memory is ahead of the
 * disk until a later Save succeeds. The device identifier uses the same atomic write but has a
 * file of its own.
 */
#include "platform/core/preferences.h"

#include "platform/core/log.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace cagebreak {

namespace {

// Makes each missing folder along the path: "/a/b" tries "/a" at the second slash and "/a/b" at
// the end. The empty text before a leading slash is skipped, and a name that already exists counts
// as success.
bool MakeDirs(const std::string& path) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
        if (i < path.size()) {
            partial += path[i];
        }
    }
    return true;
}

// "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/", so the result can always be
// opened as a folder name.
std::string DirName(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// False means the file could not be opened, and `out` is then untouched. An empty file is a
// success with empty text.
bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// write may take only part of the data, so the view shrinks by what was taken until nothing is
// left; an interrupted call is tried again with the same rest.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

// An empty variable counts as unset, and XDG_DATA_HOME is used only when it is an absolute path.
// The path is returned even when the folder could not be made, so callers find out when they open
// a file there.
std::string UserDataDir() {
    std::string dir;
    if (const char* d = std::getenv("CAGEBREAK_DATA_DIR"); d != nullptr && *d != '\0') {
        dir = d;
    } else if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x == '/') {
        dir = std::string(x) + "/cagebreak";
    } else if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
        dir = std::string(h) + "/.local/share/cagebreak";
    } else {
        dir = "/tmp/cagebreak-" + std::to_string(getuid());
    }
    if (!MakeDirs(dir)) {
        log::Warning("cannot create the data folder " + dir + ": " + std::strerror(errno));
    }
    return dir;
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, unsigned mode,
                         const std::function<bool(std::string_view)>& hook) {
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        log::Warning("cannot write " + tmp + ": " + std::strerror(errno));
        return false;
    }
    // The mode given to open is cut by the umask and ignored for a temporary file left from
    // before; this sets it exactly.
    fchmod(fd, mode);
    // The data must be on disk before the rename, or a crash could leave the final name pointing
    // at an incomplete file.
    bool ok = WriteAll(fd, contents) && fsync(fd) == 0;
    close(fd);
    if (!ok) {
        log::Warning("cannot write " + tmp + ": " + std::strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    // Unlike the error paths, a stop by the hook leaves the temporary file behind, as a crash at
    // this point would; the next write truncates it.
    if (hook && !hook("temp-written")) {
        return false;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        log::Warning("cannot replace " + path + ": " + std::strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    if (hook && !hook("renamed")) {
        return false;
    }
    // The rename is durable only once the folder is synced.
    int dfd = open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

Preferences::Preferences(std::string path) : path_(std::move(path)) {
    Load();
}

void Preferences::Load() {
    std::string text;
    if (!ReadFile(path_, text)) {
        return; // first run
    }
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // test catches.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        log::Warning("preferences file " + path_ + " is unreadable; starting empty");
        return;
    }
    // Each entry is an object with a type tag "t" and a value "v", such as {"t": "i", "v": 5}. An
    // entry that doesn't fit is skipped alone; since Save writes only what is in `values_`, it is
    // gone from the file after the next change.
    for (auto& [key, entry] : j.items()) {
        if (!entry.is_object() || !entry.contains("t") || !entry.contains("v")) {
            continue;
        }
        const auto& t = entry["t"];
        const auto& v = entry["v"];
        if (t == "i" && v.is_number_integer()) {
            // Read as 64 bits first, so that 3000000000 is dropped rather than wrapped to a
            // negative int.
            int64_t n = v.get<int64_t>();
            if (n >= INT32_MIN && n <= INT32_MAX) {
                values_[key] = static_cast<int>(n);
            }
        } else if (t == "f" && v.is_number()) {
            // A number past float's range has no float value (converting it is undefined)
            // and could not be saved again: JSON has no infinity.
            double d = v.get<double>();
            if (std::isfinite(d) && std::fabs(d) <= std::numeric_limits<float>::max()) {
                values_[key] = static_cast<float>(d);
            } else {
                log::Warning("preference " + key + " is out of a float's range; ignored");
            }
        } else if (t == "s" && v.is_string()) {
            values_[key] = v.get<std::string>();
        }
    }
}

bool Preferences::Save() {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [key, value] : values_) {
        if (const int* i = std::get_if<int>(&value)) {
            j[key] = {{"t", "i"}, {"v", *i}};
        } else if (const float* f = std::get_if<float>(&value)) {
            // The float is written as a double, which holds it exactly, so narrowing it in Load
            // gives the same float back.
            j[key] = {{"t", "f"}, {"v", *f}};
        } else {
            j[key] = {{"t", "s"}, {"v", std::get<std::string>(value)}};
        }
    }
    // Replace invalid UTF-8 rather than throwing on it.
    std::string text = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    size_t slash = path_.rfind('/');
    if (slash != std::string::npos) {
        MakeDirs(path_.substr(0, slash));
    }
    return WriteFileAtomically(path_, text, 0600, writeHook_);
}

// The stored type must match: a key set by SetFloat gives the fallback here, although HasKey is
// true for it. Nothing is converted between types, and the other getters keep the same rule.
int Preferences::GetInt(std::string_view key, int fallback) const {
    auto it = values_.find(key);
    if (it != values_.end()) {
        if (const int* i = std::get_if<int>(&it->second)) {
            return *i;
        }
    }
    return fallback;
}

float Preferences::GetFloat(std::string_view key, float fallback) const {
    auto it = values_.find(key);
    if (it != values_.end()) {
        if (const float* f = std::get_if<float>(&it->second)) {
            return *f;
        }
    }
    return fallback;
}

std::string Preferences::GetString(std::string_view key, std::string_view fallback) const {
    auto it = values_.find(key);
    if (it != values_.end()) {
        if (const std::string* s = std::get_if<std::string>(&it->second)) {
            return *s;
        }
    }
    return std::string(fallback);
}

bool Preferences::HasKey(std::string_view key) const {
    return values_.find(key) != values_.end();
}

// Replaces an earlier value of another type as well, since a key holds one value whatever its
// type.
bool Preferences::SetInt(std::string_view key, int value) {
    values_[std::string(key)] = value;
    return Save();
}

bool Preferences::SetFloat(std::string_view key, float value) {
    // The file has no way to write an infinity or a NaN: kept, it would be lost as null.
    if (!std::isfinite(value)) {
        log::Warning("preferences: '" + std::string(key) + "' is not a finite number; the value is not set");
        return false;
    }
    values_[std::string(key)] = value;
    return Save();
}

bool Preferences::SetString(std::string_view key, std::string_view value) {
    values_[std::string(key)] = std::string(value);
    return Save();
}

// Deleting an absent key succeeds without writing the file.
bool Preferences::DeleteKey(std::string_view key) {
    auto it = values_.find(key);
    if (it == values_.end()) {
        return true;
    }
    values_.erase(it);
    return Save();
}

// The file stays, holding an empty JSON object.
bool Preferences::DeleteAll() {
    values_.clear();
    return Save();
}

std::string MakeUuidV4() {
    unsigned char b[16];
    size_t got = 0;
    while (got < sizeof b) {
        // getrandom may return fewer bytes than asked, so the loop goes on from `got` until all 16
        // are filled.
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::abort(); // no OS randomness: nothing safe to fall back to
        }
        got += static_cast<size_t>(n);
    }
    // Version 4 in the high half of byte 6 (0xa7 becomes 0x47) and the variant bits 10 at the top
    // of byte 8 (0xff becomes 0xbf); the other 122 bits stay random.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::string LoadOrCreateDeviceId(const std::string& dataDir) {
    std::string path = dataDir + "/device_id";
    std::string text;
    if (ReadFile(path, text)) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        // 32 hex digits and four hyphens; the newline written after them below has been trimmed by
        // now.
        if (text.size() == 36) {
            return text;
        }
        log::Warning("the stored device identifier is malformed; making a new one");
    }
    std::string id = MakeUuidV4();
    MakeDirs(dataDir);
    if (!WriteFileAtomically(path, id + "\n", 0600)) {
        log::Warning("the device identifier could not be stored; it lasts this run only");
    }
    return id;
}

} // namespace cagebreak
