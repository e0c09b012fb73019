// A match recording's reader on any file: a recording it accepts must write back to bytes
// that read as the same recording, and its content version check must answer either way.
#include "replay/recording.h"
#include "targets.h"

#include <variant>

namespace cagebreak::fuzz {

Fault RunReplayReader(Input data) {
    auto bytes = std::as_bytes(data);
    auto read = replay::ReadRecording(bytes);
    if (const auto* error = std::get_if<replay::ReadError>(&read)) {
        if (error->message.empty()) {
            return "a refused recording without a message";
        }
        return {};
    }
    const auto& recording = std::get<replay::Recording>(read);
    (void)replay::CheckContentVersion(recording, "fuzz-content");
    std::vector<std::byte> again = replay::WriteRecording(recording);
    auto reread = replay::ReadRecording(again);
    const auto* copy = std::get_if<replay::Recording>(&reread);
    if (copy == nullptr) {
        return "an accepted recording, written again, is refused: " + std::get<replay::ReadError>(reread).message;
    }
    if (!(*copy == recording)) {
        return "an accepted recording reads differently after a write";
    }
    return {};
}

} // namespace cagebreak::fuzz
