/*
 * Sends failed expectations to one process-wide handler, held in an atomic so that threads can
 * replace and call it without a lock.
 */
#include "platform/core/expect.h"

#include "platform/core/log.h"

#include <atomic>
#include <string>

namespace cagebreak {

namespace {

void LogFailure(const char* condition, const char* what, const char* file, int line) {
    log::Error(std::string("programming error: ") + what + " (" + condition + ", " + file + ":" + std::to_string(line) +
               ")");
}

std::atomic<ExpectHandler> g_handler{&LogFailure};

} // namespace

ExpectHandler SetExpectHandler(ExpectHandler handler) {
    // Null is stored as LogFailure, so ExpectFailed can call the handler without a check.
    return g_handler.exchange(handler != nullptr ? handler : &LogFailure);
}

namespace detail {
void ExpectFailed(const char* condition, const char* what, const char* file, int line) {
    g_handler.load()(condition, what, file, line);
}
} // namespace detail

} // namespace cagebreak
