// The recording format on its own: a small recording survives the trip through bytes, and
// damaged bytes of every kind are refused with a message that says what is wrong.

#include "replay/recording.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace cagebreak::replay {
namespace {

// Two frames before the match (no controls), one with controls, one with two clicks.
Recording SmallRecording() {
    // The byte offsets below are worked out from these exact values: a 22-character content
    // version, four frames, and click paths of 26 and 14 characters. Changing a text or the frame
    // order here means changing those offsets too.
    Recording r;
    r.seed = 42;
    r.matchTime = 30;
    r.settings = kAutoConfirm;
    r.wallClockStart = 1798761600.0;
    r.contentVersion = "0.1.0+00000000deadbeef";
    r.frames.push_back(Frame{1.0 / 60, 1798761600.0 + 1.0 / 60, std::nullopt, {}});
    r.frames.push_back(Frame{0.25, 1798761600.3, std::nullopt, {}});
    Controls c;
    c.buttons = kPadConnected | kRightHeld | kAimHit;
    c.keyAxes = Vec2(0.5f, -1);
    c.aimPoint = Vec3(3.5f, 0, -12.25f);
    c.padLeft = Vec2(0.7f, -0.7f);
    c.padRight = Vec2(0.5f, 0);
    // Other tests reach this frame as frames[2] and dereference its controls unchecked, so it has
    // to keep both its place and its controls.
    r.frames.push_back(Frame{1.0 / 30, 1798761600.4, c, {}});
    // The frame with clicks stays last because the damage table finds its bytes by counting back
    // from the end of the file.
    r.frames.push_back(Frame{1.0 / 60, 1798761600.5, std::nullopt, {"HUD/TutorialPanel/OkButton", "HUD/RollButton"}});
    return r;
}

// An empty result means the bytes were accepted, so callers can test for refusal and look at the
// message through one string.
std::string ErrorOf(const std::vector<std::byte>& bytes) {
    auto read = ReadRecording(bytes);
    const auto* e = std::get_if<ReadError>(&read);
    return e != nullptr ? e->message : std::string();
}

// Byte offsets in SmallRecording's file, from the layout in recording.h.
constexpr size_t kVersionAt = 8;
// Eight bytes of magic, then the version at 8 and the header size at 10, two bytes each.
constexpr size_t kHeaderStart = 12;
// The match time starts 8 bytes into the header and the settings byte 12 bytes in; the content
// version, a two-byte length and 22 characters, ends right before the count. The sum is 12 + 45 =
// 57.
constexpr size_t kFrameCountAt = kHeaderStart + 8 + 4 + 1 + 8 + 2 + 22;
// The frame count takes four bytes, which puts the first frame at 61. A frame with neither
// controls nor clicks takes 17 bytes: 8 of length, 8 of clock time and one byte of flags for the
// parts that follow.
constexpr size_t kFirstFrameAt = kFrameCountAt + 4;

// Overwrites four bytes in place, lowest byte first: 99999 (0x1869f) becomes 9f 86 01 00. The
// vector must already reach at + 4, as nothing here checks it.
void PutU32(std::vector<std::byte>& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::byte>((v >> (8 * i)) & 0xff);
    }
}

TEST(RecordingFormat, ARecordingReadsBackAsWritten) {
    Recording r = SmallRecording();
    std::vector<std::byte> bytes = WriteRecording(r);
    ASSERT_EQ(std::memcmp(bytes.data(), "CBRECORD", 8), 0);
    // Stops the test if the count's low byte is not where kFrameCountAt says, since the damage
    // cases would then hit other fields.
    ASSERT_EQ(static_cast<uint8_t>(bytes[kFrameCountAt]), 4) << "the layout the damage table relies on moved";
    // The message after << is evaluated only on failure, so std::get<ReadError> never runs on a
    // variant that holds a Recording.
    auto read = ReadRecording(bytes);
    ASSERT_TRUE(std::holds_alternative<Recording>(read)) << std::get<ReadError>(read).message;
    EXPECT_EQ(std::get<Recording>(read), r);

    // No frames at all is a valid (if dull) recording.
    Recording empty;
    auto readEmpty = ReadRecording(WriteRecording(empty));
    ASSERT_TRUE(std::holds_alternative<Recording>(readEmpty));
    EXPECT_EQ(std::get<Recording>(readEmpty), empty);
}

// The reader refuses a content version longer than the limit, so the cut has to happen on writing,
// or the file written here could not be read back.
TEST(RecordingFormat, OverlongTextsAndClickListsAreCutToTheLimits) {
    Recording r = SmallRecording();
    r.contentVersion = std::string(400, 'v');
    r.frames[3].clicks.assign(20, std::string(300, 'p'));
    auto read = ReadRecording(WriteRecording(r));
    ASSERT_TRUE(std::holds_alternative<Recording>(read)) << std::get<ReadError>(read).message;
    const Recording& back = std::get<Recording>(read);
    EXPECT_EQ(back.contentVersion, std::string(kMaxTextLength, 'v'));
    // An assertion rather than an expectation, because the next line indexes the list.
    ASSERT_EQ(back.frames[3].clicks.size(), kMaxClicksPerFrame);
    EXPECT_EQ(back.frames[3].clicks[0], std::string(kMaxTextLength, 'p'));
}

TEST(RecordingFormat, EveryTruncationIsRefused) {
    std::vector<std::byte> bytes = WriteRecording(SmallRecording());
    // Stops one short of the full size, as the whole file is the one length that must be accepted.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<std::byte> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(ErrorOf(cut).empty()) << "cut at " << n;
    }
    // The places a reader is most likely to trust a length it should not.
    for (size_t n : {size_t{0}, size_t{5}, kVersionAt + 1, kHeaderStart + 3, kFrameCountAt, kFirstFrameAt + 9,
                     bytes.size() - 9, bytes.size() - 1}) {
        // These cuts also check the message: inside the magic, halfway through the version, just
        // before the frame count, inside the first frame's clock time, one byte into the last
        // click path and one byte into the checksum.
        std::vector<std::byte> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        std::string e = ErrorOf(cut);
        EXPECT_TRUE(e.find("truncated") != std::string::npos || e.find("not a match recording") != std::string::npos ||
                    e.find("more than the file can hold") != std::string::npos)
            << "cut at " << n << ": " << e;
    }
}

TEST(RecordingFormat, DamagedBytesAreRefusedWithWhatIsWrong) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::byte>&)> damage;
        const char* says;
    };
    // Nearly every change here also spoils the checksum, so a case that expects a field's own
    // message shows that the field is checked first. An empty text is found in any message and
    // asks only for a refusal. Offsets from the end step back over the 8-byte checksum, the
    // 14-character path and its length byte, the 26-character path and its length byte, then the
    // click count.
    const std::vector<Case> cases = {
        {"wrong magic", [](auto& b) { b[0] = std::byte{'X'}; }, "not a match recording"},
        {"a text file", [](auto& b) { b.assign(20, std::byte{'{'}); }, "not a match recording"},
        {"newer format version", [](auto& b) { b[kVersionAt] = std::byte{2}; }, "format version 2"},
        {"header size off by one", [](auto& b) { b[kVersionAt + 2] = std::byte{0x30}; }, "the header says"},
        {"match time out of range", [](auto& b) { PutU32(b, kHeaderStart + 8, 99999); }, "match time"},
        {"unknown settings bits", [](auto& b) { b[kHeaderStart + 12] = std::byte{0x80}; }, "settings"},
        {"content version 60000 bytes long",
         [](auto& b) {
             // The length's low byte comes first: 0x60 and 0xea make 0xea60, which is 60000.
             b[kFrameCountAt - 24] = std::byte{0x60};
             b[kFrameCountAt - 23] = std::byte{0xea};
         },
         "more than 255"},
        {"frame count's high bit flipped", [](auto& b) { b[kFrameCountAt + 3] ^= std::byte{0x80}; },
         "more than the file can hold"},
        {"frame count one more", [](auto& b) { b[kFrameCountAt] = std::byte{5}; }, "truncated"},
        {"frame count one less", [](auto& b) { b[kFrameCountAt] = std::byte{3}; }, ""},
        {"a frame length of NaN",
         [](auto& b) {
             // Eight bytes of 0xff set every exponent and fraction bit of the double, which makes
             // it a NaN.
             for (size_t i = 0; i < 8; ++i) {
                 b[kFirstFrameAt + i] = std::byte{0xff};
             }
         },
         "not a finite number"},
        {"a negative frame length", [](auto& b) { b[kFirstFrameAt + 7] |= std::byte{0x80}; }, "lasts"},
        {"unknown frame parts", [](auto& b) { b[kFirstFrameAt + 16] = std::byte{0x04}; }, "unknown parts"},
        {"controls announced where there are none", [](auto& b) { b[kFirstFrameAt + 16] = std::byte{0x01}; }, ""},
        {"click count's bits flipped", [](auto& b) { b[b.size() - 8 - 14 - 1 - 26 - 1 - 1] = std::byte{0xff}; },
         "clicks"},
        {"a click path 200 bytes long", [](auto& b) { b[b.size() - 8 - 14 - 1] = std::byte{200}; }, "truncated"},
        {"a bit flipped in a stick value", [](auto& b) { b[kFirstFrameAt + 2 * 17 + 8] ^= std::byte{0x01}; },
         "checksum"},
        {"the checksum flipped", [](auto& b) { b.back() ^= std::byte{0x10}; }, "checksum"},
        {"bytes after the end", [](auto& b) { b.push_back(std::byte{0}); }, "follow the end"},
    };
    const std::vector<std::byte> good = WriteRecording(SmallRecording());
    for (const Case& c : cases) {
        // Each case damages its own copy, so no damage carries over to the next.
        std::vector<std::byte> bytes = good;
        c.damage(bytes);
        std::string e = ErrorOf(bytes);
        // Needed beside the text check, which an accepted file would pass in the cases whose
        // expected text is empty.
        EXPECT_FALSE(e.empty()) << c.name << ": accepted";
        EXPECT_NE(e.find(c.says), std::string::npos) << c.name << ": " << e;
    }
}

// The bad values go in before writing, so the checksum matches them and only the reader's range
// checks can refuse the file.
TEST(RecordingFormat, ValuesOutsideTheirRangesAreRefusedEvenWithAGoodChecksum) {
    struct Case {
        const char* name;
        std::function<void(Recording&)> change;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"a stick at 4", [](Recording& r) { r.frames[2].controls->padLeft.x = 4; }, "out of range"},
        {"unknown button bits", [](Recording& r) { r.frames[2].controls->buttons = 0x8000; }, "unknown bits"},
        {"a frame of two hours", [](Recording& r) { r.frames[1].length = 7200; }, "lasts"},
        {"an infinite aim point", [](Recording& r) { r.frames[2].controls->aimPoint.z = INFINITY; },
         "not a finite number"},
    };
    for (const Case& c : cases) {
        Recording r = SmallRecording();
        c.change(r);
        // No separate check for acceptance is needed: every expected text here is non-empty, so
        // the empty string of an accepted file fails the search.
        std::string e = ErrorOf(WriteRecording(r));
        EXPECT_NE(e.find(c.says), std::string::npos) << c.name << ": " << e;
    }
}

TEST(RecordingFormat, OtherContentIsRefusedByName) {
    Recording r = SmallRecording();
    // An empty result means the versions match; otherwise it holds a message, which must name both
    // the recording's version and the expected one.
    EXPECT_FALSE(CheckContentVersion(r, r.contentVersion));
    auto refused = CheckContentVersion(r, "0.2.0+0123456789abcdef");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("0.1.0+00000000deadbeef"), std::string::npos) << *refused;
    EXPECT_NE(refused->find("0.2.0+0123456789abcdef"), std::string::npos) << *refused;
}

} // namespace
} // namespace cagebreak::replay

namespace cagebreak::replay {
namespace {

// The fuzzer's seed files must stay valid recordings when the format changes.
TEST(RecordingFormat, TheFuzzSeedsAreValidRecordings) {
    int seen = 0;
    // The iterator throws if the folder cannot be opened, which fails the test.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(CAGEBREAK_SOURCE_DIR) + "/fuzz/corpus/replay_reader")) {
        if (entry.path().extension() != ".rec") {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto read = ReadRecording(std::as_bytes(std::span(s.data(), s.size())));
        EXPECT_TRUE(std::holds_alternative<Recording>(read))
            << entry.path() << ": " << std::get<ReadError>(read).message;
        ++seen;
    }
    // Without a minimum, a folder with no .rec files would pass without a single recording being
    // read.
    EXPECT_GE(seen, 2);
}

} // namespace
} // namespace cagebreak::replay
