// The preference store and the device identifier.

#include "platform/core/log.h"
#include "platform/core/preferences.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <limits>

namespace cagebreak {
namespace {

using test::TempDir;

// Writes values through one Preferences object and reads them back through another on the same
// path, so what the second one returns must have come from the file. The other store tests break
// that path on purpose: a save cut short, a file that does not parse, numbers outside the float
// range and values that are not finite. The last test applies the same write-then-reload idea to
// the device identifier. Each test has its own TempDir, so no file is shared between them.
TEST(Preferences, MissingValuesReadAsDefaultsAndSetsPersistAtOnce) {
    TempDir dir;
    std::string path = dir.File("prefs.json");
    {
        Preferences p(path);
        EXPECT_EQ(p.GetInt("GraphicSetting"), 0);
        EXPECT_EQ(p.GetString("USERID"), "");
        EXPECT_FALSE(p.HasKey("USERID"));
        EXPECT_TRUE(p.SetInt("GraphicSetting", 3));
        EXPECT_TRUE(p.SetString("USERID", "line\nbreak \"quoted\" ü"));
        EXPECT_TRUE(p.SetFloat("volume", 0.25f));
        EXPECT_TRUE(p.SetInt("gone", 1));
        EXPECT_TRUE(p.DeleteKey("gone"));
    }
    Preferences q(path); // a new process would see the same
    EXPECT_EQ(q.GetInt("GraphicSetting"), 3);
    EXPECT_EQ(q.GetString("USERID"), "line\nbreak \"quoted\" ü");
    EXPECT_EQ(q.GetFloat("volume"), 0.25f);
    EXPECT_FALSE(q.HasKey("gone"));
    // A key of another type reads as missing for this type.
    EXPECT_EQ(q.GetInt("USERID"), 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask keeps only the permission bits: the owner may read and write, group and others get
    // nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Preferences, InterruptedWriteLeavesThePreviousFileIntact) {
    TempDir dir;
    std::string path = dir.File("prefs.json");
    {
        Preferences p(path);
        p.SetInt("NumberAdsOnDay", 2);
        // The process "dies" after writing the temporary file, before the rename.
        p.SetWriteHook([](std::string_view stage) { return stage != "temp-written"; });
        EXPECT_FALSE(p.SetInt("NumberAdsOnDay", 3));
    }
    Preferences after(path);
    EXPECT_EQ(after.GetInt("NumberAdsOnDay"), 2);
    // The next good write replaces the stale temporary file.
    EXPECT_TRUE(after.SetInt("NumberAdsOnDay", 4));
    // A fresh object has to load the file, so this checks the disk and not the memory of `after`.
    EXPECT_EQ(Preferences(path).GetInt("NumberAdsOnDay"), 4);
}

TEST(Preferences, CorruptFileStartsEmptyAndIsLogged) {
    TempDir dir;
    std::string path = dir.File("prefs.json");
    std::ofstream(path) << "{ not json";
    // The sink is not handed to anything; it captures while it exists, so it must be created
    // before the store reads the file.
    MemoryLogSink sink;
    Preferences p(path);
    EXPECT_FALSE(p.HasKey("GraphicSetting"));
    EXPECT_TRUE(sink.Contains("unreadable"));
    EXPECT_TRUE(p.SetInt("GraphicSetting", 1));
    EXPECT_EQ(Preferences(path).GetInt("GraphicSetting"), 1);
}

TEST(Preferences, FloatsPastAFloatsRangeAreIgnoredSoASaveKeepsWhatWasRead) {
    TempDir dir;
    std::string path = dir.File("prefs.json");
    // The largest float is about 3.403e38, so 1e300 and -1e39 do not fit while 3.4e38 just does.
    std::ofstream(path) << R"({"Loud": {"t": "f", "v": 1e300}, "Quiet": {"t": "f", "v": -1e39},
                               "Edge": {"t": "f", "v": 3.4e38}, "Volume": {"t": "f", "v": 0.5}})";
    MemoryLogSink sink;
    Preferences p(path);
    EXPECT_FALSE(p.HasKey("Loud"));
    EXPECT_FALSE(p.HasKey("Quiet"));
    EXPECT_TRUE(sink.Contains("out of a float's range"));
    EXPECT_EQ(p.GetFloat("Edge"), 3.4e38f);
    EXPECT_EQ(p.GetFloat("Volume"), 0.5f);
    // Setting an unrelated key saves the file again, and the entries that were read must survive
    // that.
    ASSERT_TRUE(p.SetInt("GraphicSetting", 1));
    Preferences q(path);
    EXPECT_EQ(q.GetFloat("Edge"), 3.4e38f);
    EXPECT_EQ(q.GetFloat("Volume"), 0.5f);
}

TEST(Preferences, AFloatThatIsNotFiniteIsRefusedAndTheKeyKeepsItsValue) {
    TempDir dir;
    std::string path = dir.File("prefs.json");
    MemoryLogSink sink;
    {
        Preferences p(path);
        ASSERT_TRUE(p.SetFloat("Volume", 0.5f));
        for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()}) {
            EXPECT_FALSE(p.SetFloat("Volume", bad));
            // "Volume" already has a value and "Fresh" does not: a refused set must neither
            // replace the one nor create the other.
            EXPECT_FALSE(p.SetFloat("Fresh", bad));
            EXPECT_EQ(p.GetFloat("Volume"), 0.5f);
            EXPECT_FALSE(p.HasKey("Fresh"));
        }
    }
    EXPECT_TRUE(sink.Contains("not a finite number"));
    Preferences q(path);
    EXPECT_EQ(q.GetFloat("Volume"), 0.5f);
    EXPECT_FALSE(q.HasKey("Fresh"));
}

TEST(DeviceId, UuidV4MadeOnceAndKept) {
    TempDir dir;
    MemoryLogSink sink;
    std::string id = LoadOrCreateDeviceId(dir.path());
    // xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx, lower-case hex
    ASSERT_EQ(id.size(), 36u);
    for (size_t i = 0; i < id.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(id[i], '-') << id;
        } else {
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[i])) && !std::isupper(id[i])) << id;
        }
    }
    // Position 14 holds the version digit. Position 19 holds the variant, whose top two bits are
    // 10, which leaves 8, 9, a or b.
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    EXPECT_EQ(LoadOrCreateDeviceId(dir.path()), id);
    EXPECT_NE(MakeUuidV4(), MakeUuidV4());
    for (const LogLine& l : sink.Lines()) {
        EXPECT_EQ(l.text.find(id), std::string::npos) << "the identifier must never be logged";
    }
}

} // namespace
} // namespace cagebreak
