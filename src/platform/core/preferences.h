#pragma once
// The local preference store: int, float and string values by key.
//
// Every set is written at once and atomically (temporary file, fsync, rename, fsync of
// the folder), mode 0600, so a crash mid-write leaves the previous file intact.
// A missing int reads 0, a missing float 0, a missing string "".

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace cagebreak {

// The user's data folder: $CAGEBREAK_DATA_DIR, else $XDG_DATA_HOME/cagebreak, else
// ~/.local/share/cagebreak. Created (0700) when missing.
std::string UserDataDir();

class Preferences {
public:
    // Loads `path` (a missing or unreadable file starts empty, logged).
    explicit Preferences(std::string path);

    int GetInt(std::string_view key, int fallback = 0) const;
    float GetFloat(std::string_view key, float fallback = 0) const;
    std::string GetString(std::string_view key, std::string_view fallback = "") const;
    bool HasKey(std::string_view key) const;

    // Each returns whether the value reached the disk (the value is kept in memory either way,
    // except an infinite or NaN float, which is refused: the key keeps its value).
    bool SetInt(std::string_view key, int value);
    bool SetFloat(std::string_view key, float value);
    bool SetString(std::string_view key, std::string_view value);
    bool DeleteKey(std::string_view key);
    bool DeleteAll();

    const std::string& path() const { return path_; }

    // Test hook: called at each stage of a write ("temp-written", "renamed"); returning
    // false abandons the write there, as a crash would.
    void SetWriteHook(std::function<bool(std::string_view stage)> hook) { writeHook_ = std::move(hook); }

private:
    using Value = std::variant<int, float, std::string>;
    bool Save();
    void Load();

    std::string path_;
    std::map<std::string, Value, std::less<>> values_;
    std::function<bool(std::string_view)> writeHook_;
};

// Writes `contents` to `path` atomically (temporary file in the same folder, fsync,
// rename, fsync of the folder), with the given mode.
bool WriteFileAtomically(const std::string& path, std::string_view contents, unsigned mode = 0600,
                         const std::function<bool(std::string_view)>& hook = {});

// The device identifier: a random UUID v4 made on first run and kept in the data folder.
std::string LoadOrCreateDeviceId(const std::string& dataDir);
// A random UUID v4 from the OS's random source.
std::string MakeUuidV4();

} // namespace cagebreak
