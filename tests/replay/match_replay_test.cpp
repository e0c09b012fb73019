// Recorded test-arena matches played again: the unattended player's match (its hero
// driven through a virtual gamepad) replays to the same result table and state hash,
// whatever camera watches; a recording that is damaged, missing or of other content is
// refused with a message and a non-zero exit.

#include "app/match_replay.h"
#include "app/replay_camera.h"
#include "hud/camera_controller.h"
#include "match/arena_manager.h"
#include "platform/core/temp_dir.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "scenes/arena_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cagebreak::app {
namespace {

using test::TempDir;

struct RunOutput {
    int code = -1;
    std::string out;
    std::string err;
    // Everything after the first line: the result table and the state hash.
    std::string End() const { return out.substr(std::min(out.size(), out.find('\n') + 1)); }
};

RunOutput Capture(const std::function<int()>& run) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunOutput r;
    r.code = run();
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

RunOutput Replay(const std::string& path) {
    Options opt;
    opt.headless = true;
    opt.replay = path;
    return Capture([&] { return RunReplayHeadless(opt); });
}

std::vector<std::byte> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto b = std::as_bytes(std::span(s.data(), s.size()));
    return {b.begin(), b.end()};
}

void WriteBytes(const std::string& path, const std::vector<std::byte>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

replay::Recording Decode(const std::string& path) {
    auto read = replay::ReadRecording(ReadBytes(path));
    EXPECT_TRUE(std::holds_alternative<replay::Recording>(read));
    return std::holds_alternative<replay::Recording>(read) ? std::get<replay::Recording>(read) : replay::Recording{};
}

// One recorded unattended match for the whole suite: a 20-second match with its tutorial.
class MatchReplay : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        Options opt;
        opt.headless = true;
        opt.arenaTest = true;
        opt.autoplay = true;
        opt.seed = 5;
        opt.matchTime = 20;
        opt.record = dir_->File("match.rec");
        recorded_ = new RunOutput(Capture([&] { return RunArenaRecordHeadless(opt); }));
    }
    static void TearDownTestSuite() {
        delete recorded_;
        delete dir_;
    }
    static std::string File() { return dir_->File("match.rec"); }

    static TempDir* dir_;
    static RunOutput* recorded_;
};

TempDir* MatchReplay::dir_ = nullptr;
RunOutput* MatchReplay::recorded_ = nullptr;

TEST_F(MatchReplay, AnUnattendedMatchReplaysToTheSameTableAndHash) {
    ASSERT_EQ(recorded_->code, 0) << recorded_->err;
    ASSERT_NE(recorded_->out.find("state hash "), std::string::npos) << recorded_->out;
    ASSERT_NE(recorded_->out.find("(player's team)"), std::string::npos) << "no result table: " << recorded_->out;
    RunOutput replayed = Replay(File());
    EXPECT_EQ(replayed.code, 0) << replayed.err;
    EXPECT_EQ(replayed.End(), recorded_->End());

    // The hero was played through the input path: the pad is connected, it moved and
    // pushed the aiming stick, and the tutorial's OK was a real click.
    replay::Recording rec = Decode(File());
    int moving = 0;
    int aiming = 0;
    int clicks = 0;
    for (const replay::Frame& f : rec.frames) {
        clicks += static_cast<int>(f.clicks.size());
        if (f.controls) {
            EXPECT_TRUE(f.controls->buttons & replay::kPadConnected);
            moving += glm::length(f.controls->padLeft) > 0.5f ? 1 : 0;
            aiming += f.controls->padRight.x > 0.25f ? 1 : 0;
        }
    }
    EXPECT_GT(moving, 300);
    EXPECT_GT(aiming, 5);
    EXPECT_GE(clicks, 2) << "the tutorial's OK and the banner's results button";
    EXPECT_EQ(rec.seed, 5u);
    EXPECT_EQ(rec.contentVersion, ContentVersion());
}

TEST_F(MatchReplay, TheReplayPlaysTheRecordedControlsNotItsOwn) {
    // Without the movement axes (the pad's left stick reads through them) the hero stands
    // still: another match, another hash.
    replay::Recording rec = Decode(File());
    for (replay::Frame& f : rec.frames) {
        if (f.controls) {
            f.controls->keyAxes = Vec2(0);
        }
    }
    std::string still = dir_->File("still.rec");
    WriteBytes(still, replay::WriteRecording(rec));
    RunOutput replayed = Replay(still);
    EXPECT_EQ(replayed.code, 0) << replayed.err;
    EXPECT_NE(replayed.End(), recorded_->End());
}

TEST_F(MatchReplay, TheFreeCameraLeavesTheMatchAlone) {
    auto loaded = MatchReplayer::Load(File());
    ASSERT_TRUE(std::holds_alternative<replay::Recording>(loaded)) << std::get<std::string>(loaded);
    MatchReplayer replayer(std::move(std::get<replay::Recording>(loaded)));
    WorldOptions wo;
    wo.seed = replayer.recording().seed;
    wo.wallClock = replayer.MakeClock();
    World world(std::move(wo));
    ASSERT_TRUE(SetUpArenaTest(world, RecordedSettings(replayer.recording())));
    replayer.Attach(world);
    auto& camera = world.CreateObject("ReplayCamera").AddComponent<ReplayCamera>();
    // F at frame 300, then W and Q held for two seconds: the rig flies forward and down.
    ScriptedInput keys;
    keys.TapKey(300, Key::F);
    keys.At(302, InputEvent::KeyDown(Key::W));
    keys.At(302, InputEvent::KeyDown(Key::Q));
    keys.At(422, InputEvent::KeyUp(Key::W));
    keys.At(422, InputEvent::KeyUp(Key::Q));
    GetInput(world)->AddSource(keys);
    Vec3 before{0};
    for (size_t i = 0; i < replayer.frameCount(); ++i) {
        if (i == 301) {
            before = ArenaManager::Instance()->cameraController->transform().position();
        }
        world.Frame(replayer.FrameLength(i));
    }
    EXPECT_TRUE(camera.free());
    Vec3 after = ArenaManager::Instance()->cameraController->transform().position();
    EXPECT_GT(after.z - before.z, 10.f);
    EXPECT_LT(after.y - before.y, -10.f);
    EXPECT_EQ(replayer.mismatches(), 0);
    char hash[40];
    std::snprintf(hash, sizeof hash, "state hash %016llx\n", static_cast<unsigned long long>(MatchStateHash(world)));
    EXPECT_NE(recorded_->out.find(hash), std::string::npos) << hash << recorded_->out;
}

TEST_F(MatchReplay, BadRecordingsAreRefusedWithAMessage) {
    std::vector<std::byte> good = ReadBytes(File());
    ASSERT_GT(good.size(), 1000u);
    replay::Recording other = Decode(File());
    other.contentVersion = "0.0.1+0000000000000000";
    struct Case {
        const char* name;
        std::vector<std::byte> bytes; // empty: no file at all
        const char* says;
    };
    std::vector<std::byte> badMagic = good;
    badMagic[1] = std::byte{'?'};
    std::vector<std::byte> newer = good;
    newer[8] = std::byte{9};
    std::vector<std::byte> flipped = good;
    flipped[good.size() / 2] ^= std::byte{0x40};
    const std::vector<Case> cases = {
        {"missing", {}, "cannot read"},
        {"cut in its header", {good.begin(), good.begin() + 20}, "truncated"},
        {"cut mid-match", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)}, "truncated"},
        {"wrong magic", badMagic, "not a match recording"},
        {"newer format", newer, "format version 9"},
        {"a bit flipped mid-match", flipped, "damaged"},
        {"other content", replay::WriteRecording(other), "content version 0.0.1+0000000000000000"},
    };
    for (const Case& c : cases) {
        std::string path = dir_->File(std::string("bad-") + c.name);
        if (!c.bytes.empty()) {
            WriteBytes(path, c.bytes);
        }
        RunOutput r = Replay(path);
        EXPECT_EQ(r.code, 2) << c.name;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out.find("state hash"), std::string::npos) << c.name;
    }
}

// A windowed recording (real frame times, the system clock) replays windowless to the
// same hash. Needs a display (the test suite runs under xvfb-run).
TEST_F(MatchReplay, AWindowedRecordingReplaysWindowless) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display";
    }
    std::string rec = dir_->File("window.rec");
    std::string out = dir_->File("window.out");
    std::string cmd = std::string(CAGEBREAK_BINARY_DIR) +
                      "/src/app/cagebreak --arena-test --autoplay --match-time 6 --window 640x360 --record " + rec +
                      " > " + out + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out);
    std::string windowed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = windowed.find("state hash ");
    ASSERT_NE(at, std::string::npos) << windowed;
    RunOutput replayed = Replay(rec);
    EXPECT_EQ(replayed.code, 0) << replayed.err;
    EXPECT_NE(replayed.out.find(windowed.substr(at, 28)), std::string::npos) << windowed << replayed.out;
}

} // namespace
} // namespace cagebreak::app
