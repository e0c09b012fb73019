// libFuzzer entry: see RunValidation in targets.h.
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return cagebreak::fuzz::RunOrAbort(cagebreak::fuzz::RunValidation, data, size);
}
