#pragma once
// What the fight feedback widgets share: who the player is and what a fighter is called
// on screen. Reads only; nothing here changes the match.

#include <string>
#include <string_view>

namespace cagebreak {

class Character;
class World;
struct FighterRecord;

// The player's hero (the watched bot in a bots-only match), or null before the match.
Character* PlayerHero(World& world);
// The player's record, or null: hits whose attacker is this record are the player's.
const FighterRecord* PlayerRecord(World& world);
// A fighter's name on screen; robots and nameless fighters read "Robot".
std::string_view ScreenName(const FighterRecord* record); // the record's own text, or a literal

} // namespace cagebreak
