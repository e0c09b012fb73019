#include "lib/validation.h"

#include "platform/backend/protocol.h"

#include <cstdint>

namespace cagebreak::server {
namespace code = protocol::code;
namespace {

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Decodes one UTF-8 code point at `i`; returns false on malformed, overlong or surrogate input.
bool NextCodePoint(std::string_view s, size_t& i, uint32_t& cp) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b0 = byte(i);
    size_t len;
    uint32_t min;
    if (b0 < 0x80) {
        cp = b0;
        i += 1;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return false;
    }
    if (i + len > s.size()) {
        return false;
    }
    for (size_t k = 1; k < len; ++k) {
        uint8_t b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            return false;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return false;
    }
    i += len;
    return true;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

uint32_t FoldCodePoint(uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z') {
        return cp + 32;
    }
    if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) {
        return cp + 32;
    }
    // Latin Extended-A pairs upper/lower case; the parity of the upper letter flips twice.
    if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) {
        return cp % 2 == 0 ? cp + 1 : cp;
    }
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) {
        return cp % 2 == 1 ? cp + 1 : cp;
    }
    if (cp == 0x178) {
        return 0xFF;
    }
    if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) {
        return cp + 32;
    }
    if (cp >= 0x410 && cp <= 0x42F) {
        return cp + 32;
    }
    if (cp >= 0x400 && cp <= 0x40F) {
        return cp + 80;
    }
    return cp;
}

bool IsForbiddenInName(uint32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
        return true; // control characters
    }
    if (cp == '<' || cp == '>') {
        return true;
    }
    // Zero-width, bidirectional and other format characters make look-alike names.
    if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) ||
        cp == 0xFEFF || cp == 0xAD || (cp >= 0xFFF9 && cp <= 0xFFFB)) {
        return true;
    }
    // Private use and non-characters.
    return (cp >= 0xE000 && cp <= 0xF8FF) || (cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF);
}

bool IsPlainCount(std::string_view v) {
    // Decimal 0..2^31-1 written plainly: no sign, no leading zero, no spaces.
    if (v.empty() || v.size() > 10) {
        return false;
    }
    if (v.size() > 1 && v[0] == '0') {
        return false;
    }
    int64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') {
            return false;
        }
        n = n * 10 + (c - '0');
    }
    return n <= INT32_MAX;
}

bool IsHeroList(std::string_view v) {
    // Single level digits joined by '-': "0-1-3". At most 64 entries.
    if (v.empty() || v.size() % 2 == 0 || v.size() > 64 * 2 - 1) {
        return false;
    }
    for (size_t i = 0; i < v.size(); ++i) {
        bool digit = v[i] >= '0' && v[i] <= '9';
        if ((i % 2 == 0) != digit || (i % 2 == 1 && v[i] != '-')) {
            return false;
        }
    }
    return true;
}

} // namespace

bool IsValidTitleId(std::string_view id) {
    if (id.empty() || id.size() > 64) {
        return false;
    }
    for (char c : id) {
        if (!IsAsciiAlnum(c) && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

std::optional<Invalid> CheckCustomId(std::string_view id, const Limits& limits) {
    if (id.size() < limits.minCustomIdChars || id.size() > limits.maxCustomIdChars) {
        return Invalid{code::kInvalidCustomId, "custom_id must have " + std::to_string(limits.minCustomIdChars) +
                                                   " to " + std::to_string(limits.maxCustomIdChars) + " characters"};
    }
    for (char c : id) {
        if (!IsAsciiAlnum(c) && c != '_' && c != '-' && c != '.' && c != ':') {
            return Invalid{code::kInvalidCustomId, "custom_id may use only A-Z a-z 0-9 _ - . :"};
        }
    }
    return std::nullopt;
}

std::optional<Invalid> CheckDisplayName(std::string_view name, const Limits& limits) {
    size_t count = 0;
    size_t i = 0;
    while (i < name.size()) {
        uint32_t cp;
        if (!NextCodePoint(name, i, cp)) {
            return Invalid{code::kInvalidDisplayName, "display_name is not valid UTF-8"};
        }
        if (IsForbiddenInName(cp)) {
            return Invalid{code::kInvalidDisplayName, "display_name contains a character that is not allowed"};
        }
        ++count;
    }
    if (count < limits.minDisplayNameChars || count > limits.maxDisplayNameChars) {
        return Invalid{code::kInvalidDisplayName, "display_name must have " +
                                                      std::to_string(limits.minDisplayNameChars) + " to " +
                                                      std::to_string(limits.maxDisplayNameChars) + " characters"};
    }
    auto isSpace = [](char c) { return c == ' '; };
    if (isSpace(name.front()) || isSpace(name.back())) {
        return Invalid{code::kInvalidDisplayName, "display_name may not start or end with a space"};
    }
    return std::nullopt;
}

std::string FoldDisplayName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    size_t i = 0;
    while (i < name.size()) {
        uint32_t cp;
        size_t start = i;
        if (!NextCodePoint(name, i, cp)) {
            out.append(name.substr(start));
            break;
        }
        AppendUtf8(out, FoldCodePoint(cp));
    }
    return out;
}

bool IsValidKeyName(std::string_view key, size_t maxChars) {
    if (key.empty() || key.size() > maxChars) {
        return false;
    }
    for (char c : key) {
        if (!IsAsciiAlnum(c) && c != '_' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

std::optional<Invalid> CheckPlayerValue(PlayerSchema schema, std::string_view key, std::string_view value,
                                        const Limits& limits) {
    std::string k(key);
    if (!IsValidKeyName(key, limits.maxKeyChars)) {
        // Echo the key only when it is short printable ASCII, so the reply stays readable.
        bool printable = key.size() <= limits.maxKeyChars;
        for (char c : key) {
            printable &= c >= 0x20 && c < 0x7F;
        }
        return Invalid{code::kInvalidKey, (printable ? "\"" + k + "\" is not a valid key name: " : std::string()) +
                                              "key names are 1 to " + std::to_string(limits.maxKeyChars) +
                                              " of A-Z a-z 0-9 _ . -"};
    }
    if (value.size() > limits.maxValueBytes) {
        return Invalid{code::kInvalidValue,
                       "value of \"" + k + "\" is longer than " + std::to_string(limits.maxValueBytes) + " bytes"};
    }
    if (schema == PlayerSchema::Open) {
        size_t i = 0;
        uint32_t cp;
        while (i < value.size()) {
            if (!NextCodePoint(value, i, cp)) {
                return Invalid{code::kInvalidValue, "value of \"" + k + "\" is not valid UTF-8"};
            }
        }
        return std::nullopt;
    }
    if (key == "heroes") {
        if (!IsHeroList(value)) {
            return Invalid{code::kInvalidValue,
                           "\"heroes\" must be 1 to 64 level digits joined by '-', like \"1-0-0\""};
        }
    } else if (key == "remove_ads") {
        if (value != "0" && value != "1") {
            return Invalid{code::kInvalidValue, "\"remove_ads\" must be \"0\" or \"1\""};
        }
    } else if (key == "coin" || key == "diamond" || key == "character_use" || key == "matchs" || key == "day_last") {
        if (!IsPlainCount(value)) {
            return Invalid{code::kInvalidValue, "\"" + k + "\" must be a decimal integer from 0 to 2147483647"};
        }
    } else {
        return Invalid{code::kInvalidKey, "\"" + k + "\" is not a key of this title's player data"};
    }
    return std::nullopt;
}

std::optional<Invalid> CheckTitleData(const std::map<std::string, std::string>& data, const Limits& limits) {
    if (data.size() > limits.maxTitleKeys) {
        return Invalid{code::kTooManyKeys, "title data holds at most " + std::to_string(limits.maxTitleKeys) + " keys"};
    }
    for (const auto& [key, value] : data) {
        if (!IsValidKeyName(key, limits.maxKeyChars)) {
            return Invalid{code::kInvalidKey,
                           "title key names are 1 to " + std::to_string(limits.maxKeyChars) + " of A-Z a-z 0-9 _ . -"};
        }
        if (value.size() > limits.maxTitleValueBytes) {
            return Invalid{code::kInvalidValue, "value of \"" + key + "\" is too long"};
        }
    }
    return std::nullopt;
}

} // namespace cagebreak::server
