// Every file of every fuzz corpus (the seeds and each minimised crash ever found) through
// the entry function its fuzz target uses, so the corpora also run in the normal and the
// sanitizer builds, and a fixed fault stays fixed.
#include "targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace cagebreak::fuzz {

// Names the case by its target in test listings.
void PrintTo(const Target& target, std::ostream* os) {
    *os << target.name;
}

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> CorpusFiles(std::string_view target) {
    std::vector<fs::path> files;
    fs::path dir = fs::path(CAGEBREAK_SOURCE_DIR) / "fuzz" / "corpus" / std::string(target);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CorpusReplay : public ::testing::TestWithParam<Target> {};

TEST_P(CorpusReplay, EveryFileRunsWithoutAFault) {
    const Target& target = GetParam();
    std::vector<fs::path> files = CorpusFiles(target.name);
    ASSERT_FALSE(files.empty()) << "no corpus for " << target.name;
    for (const fs::path& file : files) {
        std::vector<uint8_t> bytes = ReadBytes(file);
        Fault fault = target.run(Input(bytes.data(), bytes.size()));
        EXPECT_FALSE(fault.has_value()) << file.filename() << ": " << fault.value_or("");
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

} // namespace
} // namespace cagebreak::fuzz
