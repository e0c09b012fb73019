// Linked into every test executable: log lines stay off stderr (tests read them from a
// MemoryLogSink) unless CAGEBREAK_TEST_LOG is set, and a broken programming rule
// (CB_EXPECT) throws, so it fails the test that broke it.

#include "platform/core/expect.h"
#include "platform/core/log.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {
const bool kQuiet = [] {
    if (std::getenv("CAGEBREAK_TEST_LOG") == nullptr) {
        cagebreak::log::SetStderr(false);
    }
    cagebreak::SetExpectHandler([](const char* condition, const char* what, const char* file, int line) {
        throw std::logic_error(std::string(what) + " (" + condition + ", " + file + ":" + std::to_string(line) + ")");
    });
    return true;
}();
} // namespace
