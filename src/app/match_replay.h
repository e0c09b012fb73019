#pragma once
// Recording a test-arena match and playing a recording back (--record, --replay).
//
// A recorder wraps the world's wall clock so every read in one frame gets the reading
// taken at the frame's start, and keeps per frame its length, that reading, what the
// HUD's controls consumed (through the world's PlayerControlsTap) and the buttons the
// pointer clicked (through the UI's click observer). A replayer gives the world the same
// clock readings and frame lengths, replaces the HUD's controls with the recorded ones,
// presses the recorded buttons itself and ignores the pointer. The match then runs the
// same frames to the same state: the seed and the run's settings come from the file.

#include "app/options.h"
#include "replay/recording.h"
#include "scenes/arena_session.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace cagebreak {
class GameObject;
class World;
class WallClock;
} // namespace cagebreak

namespace cagebreak::app {

// The game version and a hash of the content tables: replays need the same on both sides.
std::string ContentVersion();

class MatchRecorder {
public:
    explicit MatchRecorder(replay::Recording header);
    ~MatchRecorder();
    MatchRecorder(const MatchRecorder&) = delete;
    MatchRecorder& operator=(const MatchRecorder&) = delete;

    // The world's clock: `source` read once a frame.
    std::unique_ptr<WallClock> MakeClock(std::unique_ptr<WallClock> source);
    // Taps the world's controls and clicks (after its systems are installed).
    void Attach(World& world);
    const replay::Recording& recording() const { return recording_; }
    // Writes the file; an error text when it cannot.
    std::optional<std::string> Save(const std::string& path) const;

private:
    class Clock;
    replay::Recording recording_;
};

class MatchReplayer {
public:
    explicit MatchReplayer(replay::Recording recording);
    ~MatchReplayer();
    MatchReplayer(const MatchReplayer&) = delete;
    MatchReplayer& operator=(const MatchReplayer&) = delete;

    // The recording from `path`, or why it cannot be replayed (unreadable, damaged, of
    // other content).
    static std::variant<replay::Recording, std::string> Load(const std::string& path);

    std::unique_ptr<WallClock> MakeClock();
    void Attach(World& world);
    const replay::Recording& recording() const { return recording_; }
    // Frames played so far (the clock counts them).
    size_t framesPlayed() const { return frame_; }
    size_t frameCount() const { return recording_.frames.size(); }
    double FrameLength(size_t index) const;
    // Frames where the match read controls the recording lacks (or the reverse), and
    // buttons it could not find: 0 for a faithful replay.
    int mismatches() const { return mismatches_; }

private:
    class Clock;
    class Presser;
    const replay::Frame* Current() const;
    replay::Recording recording_;
    size_t frame_ = 0; // 1-based once the first frame began
    int mismatches_ = 0;
    std::unique_ptr<Presser> presser_;
};

// The object path of `o` ("Root/Child/Button"), as recordings name clicked buttons.
std::string ObjectPath(const GameObject& o);

// The header of a recording of the run `opt` describes (no frames yet).
replay::Recording RecordingHeader(const Options& opt);
// The arena settings a recording was made with (windowless; a window run changes that).
ArenaRunSettings RecordedSettings(const replay::Recording& recording);
// The unattended player for a test-arena match: it confirms the screens through the
// pointer and plays the hero through a virtual gamepad.
void AddArenaAutoplay(World& world, uint64_t seed);
// The run's last lines: `head`, the result table and "state hash HEX".
void PrintMatchEnd(World& world, const std::string& head);

// --arena-test with --record FILE (and maybe --autoplay), windowless: plays the match to
// its result table, writes FILE and prints the table and the state hash.
int RunArenaRecordHeadless(const Options& opt);
// --replay FILE, windowless: the same table and hash as the recorded match.
int RunReplayHeadless(const Options& opt);

} // namespace cagebreak::app
