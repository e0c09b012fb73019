/*
 * Decides whether text from outside may serve as an identifier, a display name, a key or a stored
 * value. The checks keep no state and report the first rule broken, so their order decides which
 * reason the client reads. A display name is normalised to form C, checked in that form, and
 * folded into the key that decides whether it is taken; folding does no UTF-8 check of its own.
 * The rule between player keys likewise expects each value to have passed its own format check
 * first.
 */
#include "lib/validation.h"

#include "platform/backend/protocol.h"
#include "platform/core/numbers.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <stdexcept>

namespace cagebreak::server {
namespace code = protocol::code;
namespace {

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Decodes one UTF-8 code point at `i`; returns false on malformed, overlong or surrogate input.
bool NextCodePoint(std::string_view s, size_t& i, uint32_t& cp) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for ASCII below; the
    // cast prevents that.
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b0 = byte(i);
    size_t len;
    // The smallest code point that needs this many bytes; a lower result is an overlong form. The
    // bytes C0 80 decode to 0, which is under 0x80, and are refused.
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
        // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence.
        return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes would be read.
    if (i + len > s.size()) {
        return false;
    }
    for (size_t k = 1; k < len; ++k) {
        uint8_t b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            return false;
        }
        // Each continuation byte adds six bits: for E2 82 AC, 0x2 becomes 0x82 and then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return false;
    }
    // The index moves only past a complete, valid code point; on failure it stays at the first
    // byte of the bad sequence.
    i += len;
    return true;
}

// Empty text is valid, and so is a zero byte, which is why the value checks look for U+0000
// separately.
bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    uint32_t cp;
    while (i < s.size()) {
        if (!NextCodePoint(s, i, cp)) {
            return false;
        }
    }
    return true;
}

icu::UnicodeString ToUnicode(std::string_view utf8) {
    // ICU puts U+FFFD in place of malformed bytes instead of failing, so a caller that must refuse
    // them has to test IsValidUtf8 first.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string ToUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// ICU owns the returned singleton, so callers must not delete it. A missing normaliser is no fault
// of the input, so it throws instead of giving the client a reason.
const icu::Normalizer2& Normalizer(bool composed) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n =
        composed ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || n == nullptr) {
        throw std::runtime_error(std::string("Unicode normalisation unavailable: ") + u_errorName(status));
    }
    return *n;
}

icu::UnicodeString Normalize(const icu::UnicodeString& s, bool composed) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = Normalizer(composed).normalize(s, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("Unicode normalisation failed: ") + u_errorName(status));
    }
    return out;
}

bool IsForbiddenInName(UChar32 cp) {
    if (cp == '<' || cp == '>') {
        return true; // no consumer may take the name for markup
    }
    // Controls, format characters (zero-width, bidirectional, tags), private use,
    // unassigned code points and line breaks: invisible, reordering or without a
    // stable meaning, so they make names that look like others or like nothing.
    switch (u_charType(cp)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return true;
    default:
        break;
    }
    // Characters shown as nothing although they are letters or marks: the Hangul fillers,
    // variation selectors and the like; and the blank Braille pattern.
    return u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || cp == 0x2800;
}

bool IsVisibleLetterOrDigit(UChar32 cp) {
    // The general category becomes a single bit, so one AND tests the letter and number categories
    // together. Combining marks belong to neither group.
    return (U_GET_GC_MASK(cp) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool IsPlainCount(std::string_view v) {
    // Decimal 0..2^31-1 written plainly: no sign, no leading zero, no spaces.
    if (v.empty() || v.size() > 10) {
        return false;
    }
    // Each number has one spelling: "0" passes, "07" does not.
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
    // Ten digits give at most 9999999999, so the 64-bit sum cannot overflow before this test.
    // 2147483648 also has ten digits and is refused only here.
    return n <= INT32_MAX;
}

// A list of n entries takes 2n - 1 characters, so its length must be odd: "0-1-3" has 5 characters
// for 3 entries, and 64 entries take 127.
bool IsHeroList(std::string_view v) {
    // Hero levels 0 to 3 joined by '-': "0-1-3". At most 64 entries.
    if (v.empty() || v.size() % 2 == 0 || v.size() > 64 * 2 - 1) {
        return false;
    }
    for (size_t i = 0; i < v.size(); ++i) {
        bool digit = v[i] >= '0' && v[i] <= '3';
        // Even positions must hold a level and odd ones the dash; "1--" has a valid length but
        // fails at index 2, where a level is due.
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
    // This counts bytes, which equals characters for any id that also passes the ASCII loop below.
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

std::optional<std::string> NormalizeDisplayName(std::string_view name) {
    if (!IsValidUtf8(name)) {
        return std::nullopt;
    }
    // Composition can shorten a name: "e" followed by U+0301 becomes the single U+00E9. Length
    // limits therefore have to be applied to this result, not to the raw input.
    return ToUtf8(Normalize(ToUnicode(name), true));
}

std::optional<Invalid> CheckDisplayName(std::string_view name, const Limits& limits) {
    if (!IsValidUtf8(name)) {
        return Invalid{code::kInvalidDisplayName, "display_name is not valid UTF-8"};
    }
    icu::UnicodeString text = ToUnicode(name);
    size_t count = 0;
    bool visible = false;
    // moveIndex32 steps over surrogate pairs, so a character outside the basic plane counts once
    // although it takes two UTF-16 units.
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        UChar32 cp = text.char32At(i);
        if (IsForbiddenInName(cp)) {
            return Invalid{code::kInvalidDisplayName, "display_name contains a character that is not allowed"};
        }
        visible |= IsVisibleLetterOrDigit(cp);
        ++count;
    }
    if (count < limits.minDisplayNameChars || count > limits.maxDisplayNameChars) {
        return Invalid{code::kInvalidDisplayName, "display_name must have " +
                                                      std::to_string(limits.minDisplayNameChars) + " to " +
                                                      std::to_string(limits.maxDisplayNameChars) + " characters"};
    }
    // length() - 1 may point at the second half of a surrogate pair; char32At still returns the
    // whole code point. Only the ends are tested, so spaces inside a name are accepted.
    if (u_isUWhiteSpace(text.char32At(0)) || u_isUWhiteSpace(text.char32At(text.length() - 1))) {
        return Invalid{code::kInvalidDisplayName, "display_name may not start or end with a space"};
    }
    // A name of punctuation alone, such as "---", gets through the earlier tests with the default
    // limits and is stopped here.
    if (!visible) {
        return Invalid{code::kInvalidDisplayName, "display_name needs at least one visible letter or digit"};
    }
    return std::nullopt;
}

std::string FoldDisplayName(std::string_view name) {
    // Canonical caseless matching: decompose, fold case fully (final sigma, German sharp
    // s and every script ICU knows), then compose again for a compact key. Any space
    // separator counts as a plain space, so "A\u00A0B" is taken once "A B" is.
    icu::UnicodeString folded = Normalize(ToUnicode(name), false);
    // Full folding can lengthen the text: "Straße" and "STRASSE" both become "strasse", so the
    // second name counts as taken once the first exists.
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString spaced;
    for (int32_t i = 0; i < folded.length(); i = folded.moveIndex32(i, 1)) {
        UChar32 cp = folded.char32At(i);
        // Separators are replaced one for one, so two spaces in a row stay two and give a
        // different key from a single space.
        spaced.append(u_charType(cp) == U_SPACE_SEPARATOR ? UChar32(' ') : cp);
    }
    return ToUtf8(Normalize(spaced, true));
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
            // Bytes from 0x80 up fail whether or not char is signed: as negative values they are
            // under 0x20, otherwise they are not under 0x7F.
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
    // An open title has no formats, so only the rules for storable text apply. The profile formats
    // further down admit nothing but ASCII digits and '-', so they need neither of these two
    // tests.
    if (schema == PlayerSchema::Open) {
        if (!IsValidUtf8(value)) {
            return Invalid{code::kInvalidValue, "value of \"" + k + "\" is not valid UTF-8"};
        }
        if (value.find('\0') != std::string_view::npos) {
            return Invalid{code::kInvalidValue, "value of \"" + k + "\" holds U+0000, which no stored text may"};
        }
        return std::nullopt;
    }
    if (key == "heroes") {
        if (!IsHeroList(value)) {
            return Invalid{code::kInvalidValue,
                           "\"heroes\" must be 1 to 64 levels from 0 to 3 joined by '-', like \"1-0-0\""};
        }
    } else if (key == "remove_ads") {
        if (value != "0" && value != "1") {
            return Invalid{code::kInvalidValue, "\"remove_ads\" must be \"0\" or \"1\""};
        }
    } else if (key == "day_last") {
        // The order of the tests matters: IsPlainCount leaves only digits and the three-character
        // limit keeps the number small, so stoi cannot throw. "366" passes, "367" does not.
        if (!IsPlainCount(value) || value.size() > 3 || std::stoi(std::string(value)) > 366) {
            return Invalid{code::kInvalidValue, "\"day_last\" must be a day of the year from 0 to 366"};
        }
    } else if (key == "coin" || key == "diamond" || key == "character_use" || key == "matchs") {
        if (!IsPlainCount(value)) {
            return Invalid{code::kInvalidValue, "\"" + k + "\" must be a decimal integer from 0 to 2147483647"};
        }
    } else {
        return Invalid{code::kInvalidKey, "\"" + k + "\" is not a key of this title's player data"};
    }
    return std::nullopt;
}

std::optional<Invalid> CheckPlayerData(PlayerSchema schema, const std::map<std::string, std::string>& changes,
                                       const std::map<std::string, std::string>& merged) {
    // `changes` decides whether the rule applies, while `merged` supplies the values: a write of
    // "coin" alone passes even if the stored hero pair disagrees.
    if (schema != PlayerSchema::Profile || (!changes.count("heroes") && !changes.count("character_use"))) {
        return std::nullopt;
    }
    auto heroes = merged.find("heroes");
    auto use = merged.find("character_use");
    if (heroes == merged.end() || use == merged.end()) {
        return std::nullopt; // the hero in use is checked once both are known
    }
    auto index = ParseInt(use->second);
    // Levels are single digits with a dash between them, so "1-0-0" gives (5 + 1) / 2 = 3 heroes
    // and allows indexes 0 to 2. The count is right only for a non-empty list in the format
    // CheckPlayerValue accepts.
    size_t count = (heroes->second.size() + 1) / 2;
    if (index && *index >= 0 && static_cast<size_t>(*index) < count) {
        return std::nullopt;
    }
    return Invalid{code::kInvalidValue, "\"character_use\" must name one of the " + std::to_string(count) +
                                            " heroes of \"heroes\" (0 to " + std::to_string(count - 1) + ")"};
}

std::optional<Invalid> CheckTitleData(const std::map<std::string, std::string>& data, const Limits& limits) {
    if (data.size() > limits.maxTitleKeys) {
        return Invalid{code::kTooManyKeys, "title data holds at most " + std::to_string(limits.maxTitleKeys) + " keys"};
    }
    for (const auto& [key, value] : data) {
        // The name is checked before the value, so the later messages quote only keys of bounded
        // length in plain ASCII. This message leaves the refused key out.
        if (!IsValidKeyName(key, limits.maxKeyChars)) {
            return Invalid{code::kInvalidKey,
                           "title key names are 1 to " + std::to_string(limits.maxKeyChars) + " of A-Z a-z 0-9 _ . -"};
        }
        if (value.size() > limits.maxTitleValueBytes) {
            return Invalid{code::kInvalidValue, "value of \"" + key + "\" is too long"};
        }
        if (!IsValidUtf8(value)) {
            return Invalid{code::kInvalidValue, "value of \"" + key + "\" is not valid UTF-8"};
        }
        if (value.find('\0') != std::string::npos) {
            return Invalid{code::kInvalidValue, "value of \"" + key + "\" holds U+0000, which no stored text may"};
        }
    }
    return std::nullopt;
}

} // namespace cagebreak::server
