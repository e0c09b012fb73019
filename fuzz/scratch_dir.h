#pragma once
// A private folder for a fuzz target's throwaway files, in memory when the machine offers
// one (/dev/shm); removed with the object, so nothing outlives the process.

#include <string>

namespace cagebreak::fuzz {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool ok() const { return !dir_.empty(); }
    // `name` inside the folder.
    std::string File(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

} // namespace cagebreak::fuzz
