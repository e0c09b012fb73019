/*
 * Makes and deletes the folder a ScratchDir owns, and turns a fault returned by a target into a
 * message on stderr and an abort, which libFuzzer reports as a crash on that input.
 */
#include "platform/core/log.h"
#include "scratch_dir.h"
#include "targets.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace cagebreak::fuzz {

ScratchDir::ScratchDir() {
    // The first base that takes a folder wins; if neither does, dir_ stays empty and ok() is
    // false.
    for (const char* base : {"/dev/shm", "/tmp"}) {
        std::string tmpl = std::string(base) + "/cagebreak-fuzz-XXXXXX";
        if (mkdtemp(tmpl.data()) != nullptr) {
            dir_ = tmpl;
            return;
        }
    }
}

ScratchDir::~ScratchDir() {
    if (!dir_.empty()) {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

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
