#pragma once
// Input rules of the back-end: identifiers, display names, key names and the player-data
// schema. Each check returns an empty optional when the input is fine, else the reason in
// words for the client (never echoing a credential).

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace cagebreak::server {

struct Limits {
    size_t maxBodyBytes = 16 * 1024;        // every player route
    size_t maxAdminBodyBytes = 1024 * 1024; // title data import
    size_t minCustomIdChars = 5;            // the development identifier has five
    size_t maxCustomIdChars = 128;
    size_t minDisplayNameChars = 3;
    size_t maxDisplayNameChars = 25;
    size_t maxKeyChars = 64;
    size_t maxValueBytes = 1024;
    size_t maxKeysPerPlayer = 32;
    size_t maxTitleKeys = 256;
    size_t maxTitleValueBytes = 16 * 1024;
};

// What player data a title accepts. `Profile` is this game's seven keys with their
// formats; `Open` takes any valid key names and texts within the limits.
enum class PlayerSchema { Profile, Open };

struct Invalid {
    std::string_view code; // protocol::code::*
    std::string message;
};

// 1–64 of A-Z a-z 0-9 _ -.
bool IsValidTitleId(std::string_view id);

std::optional<Invalid> CheckCustomId(std::string_view id, const Limits& limits);

// The name in Unicode normalisation form C (the form checked and stored), or nullopt when
// it is not valid UTF-8.
std::optional<std::string> NormalizeDisplayName(std::string_view name);

// For a name in form C: counted in code points; valid UTF-8; no control, format
// (zero-width, bidirectional, tag), private-use, unassigned or invisible characters
// (Hangul fillers, variation selectors); no '<' or '>' so no consumer can take the name
// for markup; no leading or trailing white space; at least one letter or digit.
std::optional<Invalid> CheckDisplayName(std::string_view name, const Limits& limits);

// The form used for uniqueness: canonical equivalents and full Unicode case folding give
// one key, and every space separator counts as a plain space.
std::string FoldDisplayName(std::string_view name);

// 1–maxKeyChars of A-Z a-z 0-9 _ . -
bool IsValidKeyName(std::string_view key, size_t maxChars);

// Checks one player key/value against the schema and the limits. Every stored text is
// valid UTF-8 without U+0000 (PostgreSQL cannot hold it).
std::optional<Invalid> CheckPlayerValue(PlayerSchema schema, std::string_view key, std::string_view value,
                                        const Limits& limits);

// Rules between keys, on the data a write would leave (`merged`: stored keys with
// `changes` applied): in the profile schema "character_use" must name one of the heroes
// of "heroes" when a write touches either and both are known.
std::optional<Invalid> CheckPlayerData(PlayerSchema schema, const std::map<std::string, std::string>& changes,
                                       const std::map<std::string, std::string>& merged);

// Checks a whole title data set (admin import): key names, sizes, and values that are
// valid UTF-8 without U+0000.
std::optional<Invalid> CheckTitleData(const std::map<std::string, std::string>& data, const Limits& limits);

// The seven profile keys.
inline constexpr std::string_view kProfileKeys[] = {"coin",       "diamond", "heroes",  "character_use",
                                                    "remove_ads", "matchs",  "day_last"};

} // namespace cagebreak::server
