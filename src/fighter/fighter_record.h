#pragma once
// A fighter's identity and match statistics, shared by its Character and by every
// Damage it puts into the world, so a projectile of a destroyed robot can still be
// credited (harmlessly) after the robot is gone.

#include <memory>
#include <string>

namespace cagebreak {

struct FighterRecord {
    int team = 0;
    int mem = 0;
    std::string characterName;
    float damageGive = 0;
    int kill = 0;
    int deathCount = 0;
    int revivals = 0;  // times it came out of its cage
    int itemsUsed = 0; // health items used
};

using FighterRecordPtr = std::shared_ptr<FighterRecord>;

} // namespace cagebreak
