#include "platform/core/log.h"
#include "targets.h"

#include <cstdio>
#include <cstdlib>

namespace cagebreak::fuzz {

int RunOrAbort(Fault (*run)(Input), const uint8_t* data, size_t size) {
    // Millions of inputs would print millions of warnings; the faults are what matter.
    static const bool quiet = [] {
        if (std::getenv("CAGEBREAK_FUZZ_LOG") == nullptr) {
            log::SetStderr(false);
        }
        return true;
    }();
    (void)quiet;
    if (Fault fault = run(Input(data, size))) {
        std::fprintf(stderr, "fuzz fault: %s\n", fault->c_str());
        std::abort();
    }
    return 0;
}

} // namespace cagebreak::fuzz
