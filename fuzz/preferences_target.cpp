// The preference store's reader on any file, then its round trip: a value it loaded must
// read the same after the store saves (on the next set) and loads again.
#include "platform/core/preferences.h"
#include "scratch_dir.h"
#include "targets.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cagebreak::fuzz {
namespace {

using nlohmann::json;

// The preferences file in a private folder.
class ScratchFile {
public:
    bool ok() const { return dir_.ok(); }
    std::string path() const { return dir_.File("preferences"); }

private:
    ScratchDir dir_;
};

struct Seen {
    std::string key;
    bool has = false;
    int i = 0;
    float f = 0;
    std::string s;
};

Seen Read(const Preferences& p, const std::string& key) {
    Seen v{key, p.HasKey(key), p.GetInt(key, 7), p.GetFloat(key, 7.5f), p.GetString(key, "\x01")};
    return v;
}

bool Same(const Seen& a, const Seen& b) {
    bool sameFloat = (std::isnan(a.f) && std::isnan(b.f)) || std::memcmp(&a.f, &b.f, sizeof a.f) == 0;
    return a.has == b.has && a.i == b.i && sameFloat && a.s == b.s;
}

} // namespace

Fault RunPreferences(Input data) {
    static const ScratchFile scratch;
    if (!scratch.ok()) {
        return "no scratch folder for the preferences file";
    }
    try {
        {
            std::ofstream out(scratch.path(), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        }
        Preferences first(scratch.path());
        // The keys the file names, as far as it is readable at all.
        std::vector<std::string> keys;
        json doc = json::parse(data.begin(), data.end(), nullptr, false);
        if (doc.is_object()) {
            for (const auto& [key, entry] : doc.items()) {
                keys.push_back(key);
            }
        }
        std::vector<Seen> before;
        for (const std::string& key : keys) {
            before.push_back(Read(first, key));
        }
        // A set saves every value; a store that loads the result must read what the first did.
        const std::string marker = "fuzz.marker";
        first.SetInt(marker, 1);
        Preferences second(scratch.path());
        for (const Seen& b : before) {
            if (b.key == marker) {
                continue;
            }
            Seen a = Read(second, b.key);
            if (!Same(a, b)) {
                return "preference \"" + b.key.substr(0, 40) +
                       "\" reads differently after a save: " + (b.has ? "present" : "absent") +
                       " f=" + std::to_string(b.f) + " -> " + (a.has ? "present" : "absent") +
                       " f=" + std::to_string(a.f);
            }
        }
        if (second.GetInt(marker) != 1) {
            return std::string("a value set is not read back");
        }
    } catch (const std::exception& e) {
        return std::string("escaped: ") + e.what();
    }
    return std::nullopt;
}

} // namespace cagebreak::fuzz
