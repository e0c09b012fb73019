/*
 * Turns the hero and robot JSON texts into one ContentTables, all or nothing. The field readers
 * share a contract: an absent optional key yields the caller's fallback, while a present key of
 * the wrong type refuses both tables. Refusal travels as an exception from whichever helper finds
 * the fault up to ParseContentTables, which logs it and returns an empty optional, so callers get
 * no half-filled tables. LoadContentTables supplies the texts from a folder it is given, and
 * ContentDir works out which folder that is.
 */
#include "scenes/hero_table.h"

#include "platform/core/log.h"
#include "platform/core/numbers.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace cagebreak {

namespace {

using nlohmann::json;

// Raised for a table that breaks its rules; caught below and turned into a log line.
struct TableError {
    std::string what;
};

// Throws instead of returning a status, so it may only be called beneath the try block in
// ParseContentTables. The message is built even when the check passes.
void Require(bool ok, const std::string& what) {
    if (!ok) {
        throw TableError{what};
    }
}

// Zero, negative numbers and anything from 1e6 up are refused, not clamped. An explicit null
// counts as present, so it fails the number check instead of taking the fallback.
float PositiveFloat(const json& j, const char* key, float fallback, const std::string& where) {
    if (!j.contains(key)) {
        return fallback;
    }
    Require(j[key].is_number(), where + ": " + key + " is not a number");
    auto v = j[key].get<float>();
    Require(v > 0 && v < 1e6f, where + ": " + key + " is out of range");
    return v;
}

// Unlike the other readers, this one tolerates a wrong range: [2, 0.5, -1] becomes (1, 0.5, 0). A
// wrong count or a non-number still refuses the table.
Vec3 Color(const json& j, const char* key, Vec3 fallback, const std::string& where) {
    if (!j.contains(key)) {
        return fallback;
    }
    const json& c = j[key];
    Require(c.is_array() && c.size() == 3, where + ": " + key + " is not three numbers");
    Vec3 out;
    for (int i = 0; i < 3; ++i) {
        Require(c[static_cast<size_t>(i)].is_number(), where + ": " + key + " is not three numbers");
        out[i] = std::clamp(c[static_cast<size_t>(i)].get<float>(), 0.0f, 1.0f);
    }
    return out;
}

std::string Text(const json& j, const char* key, const std::string& fallback, const std::string& where) {
    if (!j.contains(key)) {
        return fallback;
    }
    Require(j[key].is_string(), where + ": " + key + " is not text");
    return j[key].get<std::string>();
}

// These lists have no fallback: a missing key is an error. Entries past the third are kept.
template <typename T> std::vector<T> LevelTable(const json& j, const char* key, const std::string& where) {
    Require(j.contains(key) && j[key].is_array(), where + ": " + key + " is missing");
    std::vector<T> out;
    for (const json& v : j[key]) {
        Require(v.is_number(), where + ": " + key + " holds a non-number");
        T x = v.get<T>();
        // Tested after conversion to T, so in an int list 0.9 has already become 0 and is refused,
        // while 150.7 passes as 150.
        Require(x > 0, where + ": " + key + " holds a value of 0 or less");
        out.push_back(x);
    }
    Require(out.size() >= 3, where + ": " + key + " needs one entry per level (3)");
    return out;
}

WeaponDef ParseWeapon(const json& j, const std::string& where) {
    Require(j.is_object(), where + ": weapon is missing");
    WeaponDef w;
    w.kind = Text(j, "kind", w.kind, where);
    if (j.contains("muzzles")) {
        Require(j["muzzles"].is_number_integer(), where + ": muzzles is not a whole number");
        w.muzzles = j["muzzles"].get<int>();
        Require(w.muzzles >= 1 && w.muzzles <= 8, where + ": muzzles must be 1 to 8");
    }
    w.flame = j.value("flame", false);
    w.flameLength = PositiveFloat(j, "flameLength", w.flameLength, where);
    w.projectileSpeed = PositiveFloat(j, "projectileSpeed", w.projectileSpeed, where);
    w.accuracy = PositiveFloat(j, "accuracy", w.accuracy, where);
    Require(w.accuracy <= 100, where + ": accuracy is above 100");
    w.projectileSize = PositiveFloat(j, "projectileSize", w.projectileSize, where);
    w.color = Color(j, "color", w.color, where);
    // Must be read before fireTimes, which are checked against it.
    w.shotClip = PositiveFloat(j, "shotClip", w.shotClip, where);
    if (j.contains("fireTimes")) {
        Require(j["fireTimes"].is_array(), where + ": fireTimes is not a list");
        for (const json& t : j["fireTimes"]) {
            Require(t.is_number(), where + ": fireTimes holds a non-number");
            float f = t.get<float>();
            // The clip's end is excluded: with a shotClip of 0.5, a fire time of 0 or 0.49 passes
            // and 0.5 is refused.
            Require(f >= 0 && f < w.shotClip, where + ": a fire time lies outside the shot clip");
            w.fireTimes.push_back(f);
        }
    }
    // Only flame weapons may go without fire times; any they do list have passed the same range
    // check.
    Require(w.flame || !w.fireTimes.empty(), where + ": a projectile weapon needs at least one fire time");
    w.sound = Text(j, "sound", w.sound, where);
    return w;
}

// `ok` tells only whether the file opened. An empty file gives ok and an empty text, which the
// JSON parser then rejects.
std::string ReadFile(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

std::optional<ContentTables> ParseContentTables(const std::string& heroesJson, const std::string& robotsJson) {
    try {
        ContentTables t;
        // With exceptions switched off here, malformed text comes back as a discarded value, which
        // the next check turns into a refusal naming the table.
        json h = json::parse(heroesJson, nullptr, false);
        Require(!h.is_discarded() && h.is_object() && h.contains("heroes") && h["heroes"].is_array(),
                "heroes: not a table of heroes");
        for (const json& e : h["heroes"]) {
            std::string where = "hero " + FormatInt(static_cast<int64_t>(t.heroes.size()));
            Require(e.is_object(), where + ": not an object");
            HeroDef d;
            // The id must equal the hero's index in the vector, so the third entry must carry id
            // 2. Comparing as 64-bit before narrowing to int keeps a huge id from wrapping round
            // to a match.
            Require(e.contains("id") && e["id"].is_number_integer() &&
                        e["id"].get<int64_t>() == static_cast<int64_t>(t.heroes.size()),
                    where + ": ids must run 0, 1, 2, ... in order");
            d.id = e["id"].get<int>();
            d.name = Text(e, "name", "", where);
            Require(!d.name.empty(), where + ": name is missing");
            d.body = Text(e, "body", d.body, where);
            d.accent = Color(e, "accent", d.accent, where);
            // A missing weapon is passed on as null, which ParseWeapon refuses as not being an
            // object.
            d.weapon = ParseWeapon(e.value("weapon", json()), where);
            d.speeds = LevelTable<float>(e, "speeds", where);
            d.damages = LevelTable<float>(e, "damages", where);
            d.maxHealths = LevelTable<int>(e, "maxHealths", where);
            t.heroes.push_back(std::move(d));
        }
        // Together with the id rule, this guarantees that indices 0 to 3 exist.
        Require(t.heroes.size() >= 4, "heroes: the four starter heroes 0-3 are required");

        json r = json::parse(robotsJson, nullptr, false);
        Require(!r.is_discarded() && r.is_object() && r.contains("robots") && r["robots"].is_array(),
                "robots: not a table of robots");
        for (const json& e : r["robots"]) {
            std::string where = "robot " + FormatInt(static_cast<int64_t>(t.robots.size()));
            Require(e.is_object(), where + ": not an object");
            RobotDef d;
            // Robots are numbered by their position in the list; an "id" key in the JSON is not
            // read.
            d.id = static_cast<int>(t.robots.size());
            d.name = Text(e, "name", "Robot", where);
            d.speed = PositiveFloat(e, "speed", d.speed, where);
            d.damage = PositiveFloat(e, "damage", d.damage, where);
            d.maxHealth = static_cast<int>(PositiveFloat(e, "maxHealth", static_cast<float>(d.maxHealth), where));
            if (e.contains("guns")) {
                Require(e["guns"].is_number_integer(), where + ": guns is not a whole number");
                d.guns = e["guns"].get<int>();
                Require(d.guns >= 1 && d.guns <= 6, where + ": guns must be 1 to 6");
            }
            d.projectileSpeed = PositiveFloat(e, "projectileSpeed", d.projectileSpeed, where);
            d.accuracy = PositiveFloat(e, "accuracy", d.accuracy, where);
            d.color = Color(e, "color", d.color, where);
            d.shotClip = PositiveFloat(e, "shotClip", d.shotClip, where);
            d.sound = Text(e, "sound", d.sound, where);
            t.robots.push_back(std::move(d));
        }
        Require(!t.robots.empty(), "robots: at least one robot is required");
        return t;
    } catch (const TableError& e) {
        log::Error("content tables refused: " + e.what);
    } catch (const nlohmann::json::exception& e) {
        // The library's own typed reads end up here, such as a "flame" value that is not a
        // boolean.
        log::Error(std::string("content tables refused: ") + e.what());
    }
    return std::nullopt;
}

// The environment variable wins when set and not empty, and its folder is returned without
// checking that it exists.
std::string ContentDir() {
    if (const char* d = std::getenv("CAGEBREAK_CONTENT_DIR"); d != nullptr && *d != '\0') {
        return d;
    }
    // Installed: the tables sit in share/cagebreak beside the bin folder of the executable.
    std::error_code ec;
    // The error-code overloads keep a failed lookup from throwing; where /proc/self/exe cannot be
    // read, the build's path is used.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Going up twice drops the file name and then its folder: /opt/game/bin/app leads to
        // /opt/game/share/cagebreak.
        std::filesystem::path installed = exe.parent_path().parent_path() / "share" / "cagebreak";
        if (std::filesystem::exists(installed / "heroes.json", ec)) {
            return installed.string();
        }
    }
    // A build: the source tree's tables.
    return CAGEBREAK_CONTENT_DIR;
}

// Both files must open before either is parsed; one missing file refuses the pair.
std::optional<ContentTables> LoadContentTables(const std::string& contentDir) {
    bool okHeroes = false;
    bool okRobots = false;
    std::string heroes = ReadFile(contentDir + "/heroes.json", okHeroes);
    std::string robots = ReadFile(contentDir + "/robots.json", okRobots);
    if (!okHeroes || !okRobots) {
        log::Error("content tables not found in " + contentDir);
        return std::nullopt;
    }
    return ParseContentTables(heroes, robots);
}

} // namespace cagebreak
