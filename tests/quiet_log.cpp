// Linked into every test executable: log lines stay off stderr (tests read them from a
// MemoryLogSink) unless CAGEBREAK_TEST_LOG is set.

#include "platform/core/log.h"

#include <cstdlib>

namespace {
const bool kQuiet = [] {
    if (std::getenv("CAGEBREAK_TEST_LOG") == nullptr) {
        cagebreak::log::SetStderr(false);
    }
    return true;
}();
} // namespace
