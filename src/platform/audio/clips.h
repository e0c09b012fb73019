#pragma once
// Sound clips, all synthesized by our own code (no asset files): weapon shots, flame,
// footsteps, countdown, match start, pick-up, cage, confetti, UI click and three music
// loops. Synthesis is deterministic: the same id always gives the same samples.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cagebreak {

struct AudioClip {
    std::string name;
    int sampleRate = 44100;
    int channels = 2;
    std::vector<int16_t> samples; // interleaved
    bool loopable = false;        // its end joins its start without a click

    size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
    double duration() const { return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0; }
};

using ClipPtr = std::shared_ptr<const AudioClip>;

enum class SoundId : int {
    ShotBlaster, // weapon shots: each weapon its own voice
    ShotRifle,
    ShotShotgun,
    ShotLaser,
    ShotLauncher,
    ShotPistol,
    Flame, // loop
    Footstep1,
    Footstep2,
    Footstep3,
    Footstep4,
    CountdownTick,
    FinalSecond,
    MatchStart,
    Pickup,
    CageOpen,
    Confetti,
    UiClick,
    MusicHome, // loops
    MusicMatching,
    MusicMatch,
    Count
};

inline constexpr int kShotVariants = 6;
inline constexpr int kFootstepVariants = 4;
// The shot sound of weapon `index` (wraps around the variants).
SoundId ShotSound(int index);
SoundId FootstepSound(int index);
const char* SoundName(SoundId id);

ClipPtr SynthesizeSound(SoundId id);

// Clips by id, each made at most once. A clip is an immutable pure function of its id, so
// one made on a worker thread is the same, sample for sample, as one made anywhere else,
// and every world can share it: `Shared()` is the process's bank, which the audio system
// uses unless it is given another, so a new world (a new match) never makes a clip again.
// Thread-safe.
class SoundBank {
public:
    // `workers`: how many threads may make clips in the background (0: none; queued clips
    // are then made only when someone asks for them with Get).
    explicit SoundBank(int workers = DefaultWorkers());
    // Stops the workers after the clips they are making.
    ~SoundBank();
    SoundBank(const SoundBank&) = delete;
    SoundBank& operator=(const SoundBank&) = delete;

    static SoundBank& Shared();
    // A few threads beside the main one, never all the machine's cores.
    static int DefaultWorkers();

    // The clip: made now on this thread when nobody has begun it, else waited for.
    ClipPtr Get(SoundId id);
    // The clip if it is made, else null; never waits.
    ClipPtr TryGet(SoundId id) const;
    // Queues every clip not yet made for the workers, the long music loops first, and
    // returns at once.
    void PrefetchAll();
    // Puts `id` at the head of the workers' queue (a source is waiting for it).
    void Request(SoundId id);
    // Returns once no worker is running (every queued clip made, when there are workers).
    void WaitForWorkers();
    // Forgets every clip, after the workers stop (tests). Clips handed out stay valid.
    void Reset();
    // Clips this bank has made since it was created or reset.
    int synthesized() const;

private:
    struct State;
    void Work();
    void StopWorkers();
    std::unique_ptr<State> state_;
};
} // namespace cagebreak
