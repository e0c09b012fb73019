#pragma once
// Reading and writing title data as a JSON object of key -> text (admin import/export,
// the embedded server's seed file).

#include "lib/storage.h"
#include "lib/validation.h"

#include <string>

namespace cagebreak::server {

// Parses a JSON object of key -> text and checks it against the limits. Non-text values
// (numbers, booleans) are refused rather than converted, so an import means what it says.
bool ParseTitleDataJson(const std::string& text, const Limits& limits, KeyValues& out, std::string* error);
bool ReadTitleDataFile(const std::string& path, const Limits& limits, KeyValues& out, std::string* error);
std::string TitleDataToJson(const KeyValues& data);

} // namespace cagebreak::server
