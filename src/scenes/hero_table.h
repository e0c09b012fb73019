#pragma once
// The hero and robot tables from content/: what each template is built from.

#include "platform/core/math.h"

#include <optional>
#include <string>
#include <vector>

namespace cagebreak {

struct WeaponDef {
    std::string kind = "rifle"; // look of the weapon model
    int muzzles = 1;
    bool flame = false;
    float flameLength = 5;
    float projectileSpeed = 30;
    float accuracy = 90; // percent; 100 = no spread
    float projectileSize = 0.12f;
    Vec3 color{1, 0.9f, 0.4f};
    float shotClip = 0.5f;        // length of the shot animation in seconds
    std::vector<float> fireTimes; // firing frames within the shot clip (one "_Shoot" each)
    std::string sound = "rifle";
};

struct HeroDef {
    int id = 0;
    std::string name;
    std::string body = "sturdy"; // sturdy, slim, heavy, small
    Vec3 accent{0.9f, 0.9f, 0.9f};
    WeaponDef weapon;
    std::vector<float> speeds;
    std::vector<float> damages;
    std::vector<int> maxHealths;
};

struct RobotDef {
    int id = 0;
    std::string name;
    float speed = 2.5f;
    float damage = 30;
    int maxHealth = 600;
    int guns = 2;
    float projectileSpeed = 24;
    float accuracy = 85;
    Vec3 color{0.8f, 0.8f, 0.3f};
    float shotClip = 0.8f;
    std::string sound = "robot";
};

struct ContentTables {
    std::vector<HeroDef> heroes; // index = hero id
    std::vector<RobotDef> robots;
};

// Parses the two tables. Entries that break the rules (ids out of order, fewer than
// three levels, non-positive values) are logged and the whole table is refused, so a
// bad edit never yields a half-built arena. Returns nothing on failure.
std::optional<ContentTables> ParseContentTables(const std::string& heroesJson, const std::string& robotsJson);
// Reads content/heroes.json and content/robots.json from `contentDir`.
std::optional<ContentTables> LoadContentTables(const std::string& contentDir);
// The folder of the data files (CAGEBREAK_CONTENT_DIR env var, else the build's path).
std::string ContentDir();

} // namespace cagebreak
