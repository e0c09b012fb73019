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

// Clips by id, synthesized on first use (or all at once at start-up).
class SoundBank {
public:
    ClipPtr Get(SoundId id);
    void SynthesizeAll();

private:
    std::vector<ClipPtr> clips_ = std::vector<ClipPtr>(static_cast<size_t>(SoundId::Count));
};

} // namespace cagebreak
