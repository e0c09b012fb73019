#pragma once
// Per-level tables of a hero and the values of the level in use.

#include "platform/core/component.h"

#include <vector>

namespace cagebreak {

class CharacterStat : public Component {
public:
    int level = 1; // laid out in the template; read by nothing
    float speed = 3.5f;
    float damage = 10;
    int maxHealth = 1000;
    std::vector<float> speeds;
    std::vector<float> damages;
    std::vector<int> maxHealths;

    // Copies one row into the current values: row 0 for levels of 1 or less, else
    // level - 1, clamped to the shortest table (a level beyond the tables is logged).
    void SetLevel(int lev);
};

} // namespace cagebreak
