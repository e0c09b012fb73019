#pragma once
// The built-in display names that bots draw from in the arena.

#include <string>
#include <vector>

namespace cagebreak {

// 117 nicknames in a fixed order (115 distinct: two stand twice), 4 to 11 ASCII letters,
// digits or underscores each.
const std::vector<std::string>& BuiltInBotNames();

} // namespace cagebreak
