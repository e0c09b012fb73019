#include "targets.h"

#include <cstdio>
#include <cstdlib>

namespace cagebreak::fuzz {

int RunOrAbort(Fault (*run)(Input), const uint8_t* data, size_t size) {
    if (Fault fault = run(Input(data, size))) {
        std::fprintf(stderr, "fuzz fault: %s\n", fault->c_str());
        std::abort();
    }
    return 0;
}

} // namespace cagebreak::fuzz
