#pragma once
// Locale-free number helpers. Cloud values and on-screen texts depend on them, so
// their results are defined for every input.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cagebreak {

// The whole string must be an optional leading '-' and one or more ASCII digits,
// within int32. Anything else (empty, spaces, '+', overflow) is no value. Never throws.
std::optional<int32_t> ParseInt(std::string_view text);
// Same rules for 64-bit values.
std::optional<int64_t> ParseInt64(std::string_view text);

// Truncates toward zero and saturates at the int32 limits; NaN gives 0.
int32_t TruncToInt(double value);
// Rounds half away from zero, saturating like TruncToInt.
int32_t RoundToInt(double value);

// Integers plainly: "-12".
std::string FormatInt(int64_t value);
// General form with 7 significant digits and no trailing zeros: 3.5, 12, 1e+09.
std::string FormatFloat(double value);

} // namespace cagebreak
