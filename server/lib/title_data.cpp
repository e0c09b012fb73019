/*
 * Turns JSON text or a JSON file into a checked key-value map, and such a map back into JSON. The
 * file reader hands its whole text to the parser, which fills a local map and moves it to `out`
 * only once the checks have passed, so a refused import leaves the caller's map as it was.
 */
#include "lib/title_data.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace cagebreak::server {

bool ParseTitleDataJson(const std::string& text, const Limits& limits, KeyValues& out, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) {
            *error = std::move(why);
        }
        return false;
    };
    // With exceptions switched off, a syntax error comes back as a discarded value, which the next
    // test catches.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return fail("title data must be a JSON object of key -> text");
    }
    KeyValues data;
    for (const auto& [key, value] : doc.items()) {
        if (!value.is_string()) {
            return fail("the value of \"" + key + "\" must be a text");
        }
        data.emplace(key, value.get<std::string>());
    }
    if (auto bad = CheckTitleData(data, limits)) {
        return fail(bad->message);
    }
    out = std::move(data);
    return true;
}

bool ReadTitleDataFile(const std::string& path, const Limits& limits, KeyValues& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) {
            *error = "cannot read " + path;
        }
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    if (!ParseTitleDataJson(ss.str(), limits, out, error)) {
        // On failure `error` already holds the parser's reason, so the path goes in front of it.
        if (error) {
            *error = path + ": " + *error;
        }
        return false;
    }
    return true;
}

std::string TitleDataToJson(const KeyValues& data) {
    return nlohmann::json(data).dump(2);
}

} // namespace cagebreak::server
