#pragma once
// Audio: sources on objects (their own clip, looped or not, and overlapping one-shots),
// listeners (the most recently enabled one is used), master volume, on SDL2_mixer, or a
// null device for windowless runs and machines without a sound card. The null device
// keeps the same bookkeeping (what plays, for how long), so audio logic is testable.

#include "platform/audio/clips.h"
#include "platform/core/component.h"
#include "platform/core/pool.h"
#include "platform/core/world.h"

#include <memory>
#include <optional>
#include <vector>

namespace cagebreak {

using VoiceId = uint64_t; // 0: none

// Where voices play (private to the audio system; tests may look at the null one).
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual bool isNull() const = 0;
    // Starts `clip`; 0 when no voice is free. `pan` in [-1, 1].
    virtual VoiceId Play(const ClipPtr& clip, float volume, float pan, bool loop) = 0;
    virtual void Stop(VoiceId v) = 0;
    virtual bool IsPlaying(VoiceId v) const = 0;
    virtual void SetVolume(VoiceId v, float volume, float pan) = 0;
    virtual void SetPaused(VoiceId v, bool paused) = 0;
    virtual int playingCount() const = 0;
    // Real seconds since the last call (the null device ends its voices by it).
    virtual void Update(double /*realDt*/) {}
};

class AudioListener;
class AudioSource;

class AudioSystem : public System {
public:
    // `bank`: where clips come from (the process's shared bank when null). `waitForClips`:
    // a source whose clip is not made yet waits for it instead of making it at once.
    AudioSystem(World& world, std::unique_ptr<AudioDevice> device, SoundBank* bank = nullptr,
                bool waitForClips = false);
    ~AudioSystem() override;

    // Frame step 10: clips that became ready for waiting sources, spatial volumes and
    // pans, finished voices.
    void Render() override;

    bool isNull() const { return device_->isNull(); }
    AudioDevice& device() { return *device_; }
    SoundBank& bank() { return *bank_; }
    bool waitsForClips() const { return waitForClips_; }

    // 0-1, clamped; applies to every voice at once.
    void SetMasterVolume(float v);
    float masterVolume() const { return master_; }

    // The listener in use: the most recently enabled one still enabled (or null).
    AudioListener* activeListener() const { return listeners_.empty() ? nullptr : listeners_.back(); }
    int playingVoices() const { return device_->playingCount(); }

    // Used by the components.
    void Add(AudioListener& l);
    void Remove(AudioListener& l);
    void Add(AudioSource& s);
    void Remove(AudioSource& s);
    void AddWaiting(AudioSource& s);
    void RemoveWaiting(AudioSource& s);
    // Volume and pan of a source's voices at this moment (listener, distance, master).
    void Spatialize(const AudioSource& s, float& gain, float& pan) const;

private:
    World& world_;
    std::unique_ptr<AudioDevice> device_;
    SoundBank* bank_;
    bool waitForClips_;
    float master_ = 1;
    std::vector<AudioListener*> listeners_;
    std::vector<AudioSource*> sources_;
    std::vector<AudioSource*> waiting_; // enabled sources whose clip is still being made
};

class AudioListener : public Component {
public:
    void OnEnable() override;
    void OnDisable() override;
};

class AudioSource : public Component {
public:
    ClipPtr clip;
    float volume = 1;
    bool loop = false;
    bool playOnEnable = false; // starts the clip on each enable (music on a panel)
    bool spatial = false;      // attenuated and panned from the listener's position
    float minDistance = 4;     // full volume within this distance
    float maxDistance = 45;    // silent beyond

    // The clip from the audio system's sound bank. When the system waits for clips and
    // this one is not made yet, `clip` stays empty until it is (a frame's end after it is
    // ready, while the source is enabled), and a Play asked for meanwhile starts then.
    void SetClip(SoundId id);
    // Plays the source's own clip from the start (stopping its previous play).
    void Play();
    // Plays `clip` once, overlapping whatever else this source plays.
    void PlayOneShot(const ClipPtr& oneShot, float volumeScale = 1);
    void PlayOneShot(SoundId id, float volumeScale = 1);
    // Stops the own clip and every one-shot.
    void Stop();
    // The own clip is playing.
    bool isPlaying() const;
    // The clip set by SetClip is still being made (Play will start it once it is).
    bool waitingForClip() const { return pending_.has_value(); }
    // Voices of this source still playing (own clip and one-shots).
    int voiceCount() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class AudioSystem;
    struct Voice {
        VoiceId id;
        float scale;
    };
    AudioDevice* Device() const;
    void Refresh(AudioSystem& audio);
    // Takes the pending clip once the bank has it; true when it did.
    bool TakeReadyClip(AudioSystem& audio);

    VoiceId main_ = 0;
    std::optional<SoundId> pending_;
    bool playWhenReady_ = false;
    bool listening_ = false;                              // between OnEnable and OnDisable
    std::vector<Voice, pool::Allocator<Voice>> oneShots_; // sources come and go with their objects
};

struct AudioOptions {
    bool null = false;
    float masterVolume = 1;
    // Every clip is queued for the bank's worker threads at once and sources wait for
    // theirs, so start-up never waits for synthesis (the window). Otherwise a clip is made,
    // once per bank, when it is first set or played: windowless runs and tests, whose
    // voice bookkeeping must not depend on thread timing.
    bool backgroundSynthesis = true;
    SoundBank* bank = nullptr; // the shared bank when null
};

// Opens the sound device (SDL2_mixer; the dummy driver, then the null device, when no
// sound card answers) or the null device.
AudioSystem& InstallAudio(World& world, AudioOptions options = {});
AudioSystem* GetAudio(const World& world);
std::unique_ptr<AudioDevice> MakeNullAudioDevice();

} // namespace cagebreak
