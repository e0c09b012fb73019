#pragma once
// The fuzz targets' entry functions: one per reader of outside input. Each takes any
// bytes and returns a description of the fault it saw (an escaped exception, a broken
// invariant of the code under test), or none. The libFuzzer programs (fuzz/*_fuzz.cpp)
// abort on a fault; the corpus replay test (tests/fuzz) reports it. Memory faults are
// left to the sanitizers of whichever build runs them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cagebreak::fuzz {

using Input = std::span<const uint8_t>;
using Fault = std::optional<std::string>;

// The back-end's transport-free API over a throwaway SQLite database: a short script of
// requests (see api_target.cpp for its form).
Fault RunApi(Input data);
// The back-end's input rules (validation.h) on one field, picked by the first byte.
Fault RunValidation(Input data);
// A reply body through the client's reply decoders, then the player's seven keys into a
// profile and back.
Fault RunPlayerData(Input data);
// A title data reply body through the client's decoder and the title tuning reader.
Fault RunTitleData(Input data);
// A preferences file through the preference store, and its round trip through a save.
Fault RunPreferences(Input data);
// A match recording through its reader, and an accepted one's round trip through a write.
Fault RunReplayReader(Input data);

struct Target {
    std::string_view name; // also the folder of its corpus: fuzz/corpus/<name>
    Fault (*run)(Input);
};
inline constexpr Target kTargets[] = {
    {"api", RunApi},
    {"validation", RunValidation},
    {"player_data", RunPlayerData},
    {"title_data", RunTitleData},
    {"preferences", RunPreferences},
    {"replay_reader", RunReplayReader},
};

// For the fuzz programs: runs `run` and aborts with the fault on stderr.
int RunOrAbort(Fault (*run)(Input), const uint8_t* data, size_t size);

} // namespace cagebreak::fuzz
