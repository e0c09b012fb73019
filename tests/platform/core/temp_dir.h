/*
 * Ties a uniquely named folder to an object's lifetime, so a test builds paths with File() and the
 * destructor deletes what it wrote there.
 */
#pragma once
// A fresh folder under /tmp for one test, removed afterwards.

#include <unistd.h>

#include <filesystem>
#include <string>

namespace cagebreak::test {

class TempDir {
public:
    TempDir() {
        std::string tmpl = "/tmp/cagebreak-test-XXXXXX";
        // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer.
        char* made = mkdtemp(tmpl.data());
        path_ = made != nullptr ? made : "/tmp";
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports a failure without throwing from the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace cagebreak::test
