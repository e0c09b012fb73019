// The back-end's input rules on one field. The first byte picks the field, the rest is
// its text; for player values the text is "key=value". Beside "never throws or crashes",
// each check's acceptance must imply what the server relies on afterwards.
#include "lib/validation.h"
#include "targets.h"

#include <stdexcept>
#include <string>

namespace cagebreak::fuzz {
namespace {

using server::Limits;
using server::PlayerSchema;

bool ValidUtf8WithoutNul(std::string_view s) {
    // The display-name rules accept nothing else; the normaliser must agree.
    return s.find('\0') == std::string_view::npos && server::NormalizeDisplayName(s).has_value();
}

// Takes a name through normalising, checking and folding in turn. A refusal at either of the first
// two steps ends the run without a fault, since the later promises hold for accepted names alone.
Fault CheckName(std::string_view text, const Limits& limits) {
    std::optional<std::string> composed = server::NormalizeDisplayName(text);
    if (!composed) {
        return std::nullopt;
    }
    // Both sides are optionals, so a second pass that refuses the composed text is a fault too,
    // not just one that alters it.
    if (server::NormalizeDisplayName(*composed) != composed) {
        return std::string("normalising twice changes a name");
    }
    // The check returns the problem it found, so a value here means the name was refused.
    if (server::CheckDisplayName(*composed, limits)) {
        return std::nullopt;
    }
    if (composed->find_first_of("<>") != std::string::npos) {
        return std::string("an accepted name holds markup");
    }
    std::string folded = server::FoldDisplayName(*composed);
    if (folded.empty()) {
        return std::string("an accepted name folds to nothing");
    }
    if (!server::NormalizeDisplayName(folded)) {
        return std::string("a folded name is not valid UTF-8");
    }
    return std::nullopt;
}

Fault CheckValue(PlayerSchema schema, std::string_view text, const Limits& limits) {
    size_t eq = text.find('=');
    // Without an equals sign eq is npos, and substr then takes the whole text as the key, with an
    // empty value. The split is at the first sign: "a=b=c" gives key "a" and value "b=c".
    std::string_view key = text.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : text.substr(eq + 1);
    if (server::CheckPlayerValue(schema, key, value, limits)) {
        return std::nullopt;
    }
    if (!server::IsValidKeyName(key, limits.maxKeyChars)) {
        return std::string("an accepted value has an invalid key");
    }
    if (value.size() > limits.maxValueBytes || !ValidUtf8WithoutNul(value)) {
        return std::string("an accepted value could not be stored");
    }
    if (schema == PlayerSchema::Profile) {
        bool known = false;
        for (std::string_view k : server::kProfileKeys) {
            known |= k == key;
        }
        if (!known) {
            return std::string("the profile schema accepted a key of its own");
        }
        // Any single accepted key must also pass the rules between keys on its own.
        std::map<std::string, std::string> one{{std::string(key), std::string(value)}};
        if (server::CheckPlayerData(schema, one, one)) {
            return std::string("one accepted key fails the rules between keys");
        }
    }
    return std::nullopt;
}

// The verdict is dropped, because either answer is legitimate for arbitrary text. What can fail
// here is a throw, which the catch in RunValidation turns into a fault.
Fault CheckPair(std::string_view text) {
    // "heroes|character_use": the rule between the two profile keys.
    size_t bar = text.find('|');
    std::map<std::string, std::string> data{{"heroes", std::string(text.substr(0, bar))}};
    // Without a bar character_use is absent, while "x|" makes it present but empty, so both cases
    // can be reached.
    if (bar != std::string_view::npos) {
        data.emplace("character_use", std::string(text.substr(bar + 1)));
    }
    server::CheckPlayerData(PlayerSchema::Profile, data, data);
    return std::nullopt;
}

} // namespace

Fault RunValidation(Input data) {
    if (data.empty()) {
        return std::nullopt;
    }
    const Limits limits;
    // The empty input has already returned, so the size cannot wrap below zero; a single byte
    // gives an empty text.
    std::string_view text(reinterpret_cast<const char*>(data.data()) + 1, data.size() - 1);
    try {
        // In a hand-written input, '1' (49) gives 0 and picks the title id, '2' the custom id, and
        // '0' (48) gives 6, the title data in the default case.
        switch (data[0] % 7) {
        case 0:
            if (server::IsValidTitleId(text) && (text.empty() || text.size() > 64)) {
                return std::string("a title id of a bad length was accepted");
            }
            return std::nullopt;
        case 1:
            // Unlike IsValidTitleId, which is true on acceptance, this check returns a problem on
            // refusal, hence the negation.
            if (!server::CheckCustomId(text, limits) &&
                (text.size() < limits.minCustomIdChars || text.size() > limits.maxCustomIdChars)) {
                return std::string("a custom id of a bad length was accepted");
            }
            return std::nullopt;
        case 2:
            return CheckName(text, limits);
        case 3:
            return CheckValue(PlayerSchema::Profile, text, limits);
        case 4:
            return CheckValue(PlayerSchema::Open, text, limits);
        case 5:
            return CheckPair(text);
        default: {
            // "key=value" lines as a title data set.
            std::map<std::string, std::string> set;
            size_t start = 0;
            // Equality is let in so that an empty text, or the end after a last newline, still
            // yields an empty line. For "a=1\n" start becomes 4, the size, and the set gains an
            // empty key with an empty value.
            while (start <= text.size()) {
                size_t nl = text.find('\n', start);
                std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
                size_t eq = line.find('=');
                // A repeated key overwrites the earlier one: "a=1" followed by "a=2" leaves "2". A
                // line without an equals sign becomes a key with an empty value.
                set[std::string(line.substr(0, eq))] = eq == std::string_view::npos ? "" : line.substr(eq + 1);
                if (nl == std::string_view::npos) {
                    break;
                }
                start = nl + 1;
            }
            if (!server::CheckTitleData(set, limits)) {
                for (const auto& [key, value] : set) {
                    if (!server::IsValidKeyName(key, limits.maxKeyChars) || !ValidUtf8WithoutNul(value)) {
                        return std::string("accepted title data could not be stored");
                    }
                }
            }
            return std::nullopt;
        }
        }
    } catch (const std::exception& e) {
        return std::string("a check threw: ") + e.what();
    }
}

} // namespace cagebreak::fuzz
