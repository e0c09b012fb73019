/*
 * Converts between numbers and text without consulting the locale, and narrows doubles to int32
 * with saturation. Parsing checks the characters first and leaves range checking to
 * std::from_chars, reporting failure as an empty optional. Rounding goes through the truncating
 * function, so both share the same limits.
 */
#include "platform/core/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace cagebreak {

namespace {

template <typename T> std::optional<T> ParseWhole(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    size_t digitsStart = text[0] == '-' ? 1 : 0;
    if (digitsStart == text.size()) {
        return std::nullopt;
    }
    for (size_t i = digitsStart; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
    }
    T value{};
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow is caught here: "2147483648" has no int32 value, while "-2147483648" does.
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<int32_t> ParseInt(std::string_view text) {
    return ParseWhole<int32_t>(text);
}
std::optional<int64_t> ParseInt64(std::string_view text) {
    return ParseWhole<int64_t>(text);
}

int32_t TruncToInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double lo = static_cast<double>(std::numeric_limits<int32_t>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<int32_t>::max());
    // The limits are tested before the cast because converting an out-of-range double to an
    // integer is undefined.
    if (value <= lo) {
        return std::numeric_limits<int32_t>::min();
    }
    if (value >= hi) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

int32_t RoundToInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return TruncToInt(std::round(value));
}

std::string FormatInt(int64_t value) {
    // The longest int64 text is 20 characters, so it fits.
    char buf[24];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, ec == std::errc() ? ptr : buf);
}

std::string FormatFloat(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-Infinity" : "Infinity";
    }
    // Values are shown as single-precision numbers: 7 significant digits.
    char buf[40];
    // Seven digits hide the widening error of a float: 0.1f arrives as about 0.1000000015 and
    // prints as 0.1.
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 7);
    if (ec != std::errc()) {
        return "0";
    }
    std::string out(buf, ptr);
    // Negative zero keeps its sign in std::to_chars.
    if (out == "-0") {
        out = "0";
    }
    return out;
}

} // namespace cagebreak
