// Linked into every test executable: log lines stay off stderr (tests read them from a
// MemoryLogSink) unless CAGEBREAK_TEST_LOG is set, a broken programming rule
// (CB_EXPECT) throws, so it fails the test that broke it, and the user's data folder is
// one of the process's own (removed at exit) unless CAGEBREAK_DATA_DIR names one: what
// the code under test keeps there (preferences, built navigation meshes) never reaches
// the real one.

#include "platform/core/expect.h"
#include "platform/core/log.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {
const bool kQuiet = [] {
    if (std::getenv("CAGEBREAK_TEST_LOG") == nullptr) {
        cagebreak::log::SetStderr(false);
    }
    cagebreak::SetExpectHandler([](const char* condition, const char* what, const char* file, int line) {
        throw std::logic_error(std::string(what) + " (" + condition + ", " + file + ":" + std::to_string(line) + ")");
    });
    if (std::getenv("CAGEBREAK_DATA_DIR") == nullptr) {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "cagebreak-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            static const std::string dir = pattern;
            setenv("CAGEBREAK_DATA_DIR", dir.c_str(), 1);
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(dir, ignored);
            });
        }
    }
    return true;
}();
} // namespace
