/*
 * Plays sounds for objects in a world. AudioSource components start voices on an AudioDevice and
 * remember their ids, while AudioSystem holds the device, the clip bank and plain pointers to
 * listeners, sources and sources still waiting for a clip. Each Render hands over clips that
 * became ready, advances the device, then lets every listed source forget ended voices and update
 * gain and pan. Components find the system through GetAudio, so InstallAudio has to run before
 * they can make a sound.
 */
#include "platform/audio/audio.h"

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/pool.h"

#include <algorithm>
#include <map>
#include <utility>

namespace cagebreak {

std::unique_ptr<AudioDevice> MakeMixerDevice(); // mixer_device.cpp; null when none opens

namespace {

// Keeps the same voice bookkeeping as a real device, on the real time it is given.
class NullDevice final : public AudioDevice {
public:
    bool isNull() const override { return true; }
    // Volume and pan are ignored, as nothing is heard. A null clip or a full table gives 0, the id
    // for no voice.
    VoiceId Play(const ClipPtr& clip, float, float, bool loop) override {
        if (!clip || voices_.size() >= kVoices) {
            return 0;
        }
        // Ids count up from 1 and are not reused, so the id of an ended voice can't reach a newer
        // one.
        VoiceId id = next_++;
        voices_[id] = Voice{clip->duration(), loop, false};
        return id;
    }
    void Stop(VoiceId v) override { voices_.erase(v); }
    bool IsPlaying(VoiceId v) const override { return voices_.count(v) > 0; }
    void SetVolume(VoiceId, float, float) override {}
    void SetPaused(VoiceId v, bool paused) override {
        auto it = voices_.find(v);
        if (it != voices_.end()) {
            it->second.paused = paused;
        }
    }
    int playingCount() const override { return static_cast<int>(voices_.size()); }
    // Only unpaused, unlooped voices lose time. A 0.5 second clip updated by 0.2 each time has
    // 0.3, then 0.1 left, and is erased on the third call.
    void Update(double realDt) override {
        for (auto it = voices_.begin(); it != voices_.end();) {
            Voice& v = it->second;
            if (!v.paused && !v.loop) {
                v.remaining -= realDt;
            }
            it = v.remaining <= 0 && !v.loop ? voices_.erase(it) : std::next(it);
        }
    }

private:
    static constexpr size_t kVoices = 48; // as many as the mixer's channels
    struct Voice {
        double remaining;
        bool loop;
        bool paused;
    };
    // Nodes on the per-thread lists: one-shot sounds start and end every frame.
    std::map<VoiceId, Voice, std::less<>, pool::Allocator<std::pair<const VoiceId, Voice>>> voices_;
    VoiceId next_ = 1;
};

} // namespace

std::unique_ptr<AudioDevice> MakeNullAudioDevice() {
    return std::make_unique<NullDevice>();
}

// Neither device_ nor bank_ is ever null after this: a missing device becomes the null one, and a
// missing bank the shared one.
AudioSystem::AudioSystem(World& world, std::unique_ptr<AudioDevice> device, SoundBank* bank, bool waitForClips)
    : world_(world), device_(device ? std::move(device) : MakeNullAudioDevice()),
      bank_(bank != nullptr ? bank : &SoundBank::Shared()), waitForClips_(waitForClips) {}

AudioSystem::~AudioSystem() = default;

void AudioSystem::SetMasterVolume(float v) {
    // Voices already playing take the new value at the next Render, when Spatialize multiplies it
    // in again.
    master_ = std::clamp(v, 0.f, 1.f);
}

void AudioSystem::Add(AudioListener& l) {
    // Removing first moves a listener that is added again to the back, where activeListener looks.
    Remove(l);
    listeners_.push_back(&l);
}
void AudioSystem::Remove(AudioListener& l) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &l), listeners_.end());
}
void AudioSystem::Add(AudioSource& s) {
    if (std::find(sources_.begin(), sources_.end(), &s) == sources_.end()) {
        sources_.push_back(&s);
    }
}
void AudioSystem::Remove(AudioSource& s) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), &s), sources_.end());
}
void AudioSystem::AddWaiting(AudioSource& s) {
    if (std::find(waiting_.begin(), waiting_.end(), &s) == waiting_.end()) {
        waiting_.push_back(&s);
    }
}
void AudioSystem::RemoveWaiting(AudioSource& s) {
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), &s), waiting_.end());
}

// Without a listener, or for a source that isn't spatial, this is just volume times master,
// centred. Otherwise gain falls with the square of the remaining range: with distances 4 and 45, a
// source 24.5 away has k = 0.5 and keeps a quarter of its gain.
void AudioSystem::Spatialize(const AudioSource& s, float& gain, float& pan) const {
    gain = std::clamp(s.volume, 0.f, 1.f) * master_;
    pan = 0;
    AudioListener* l = activeListener();
    if (!s.spatial || l == nullptr) {
        return;
    }
    Vec3 d = s.transform().position() - l->transform().position();
    float dist = Magnitude(d);
    // The floor avoids dividing by zero when both distances are equal, and a negative range when
    // they are swapped.
    float range = std::max(s.maxDistance - s.minDistance, 1e-3f);
    float k = 1 - std::clamp((dist - s.minDistance) / range, 0.f, 1.f);
    gain *= k * k;
    // At almost no distance there is no direction to normalize, so the pan stays centred.
    if (dist > 1e-3f) {
        pan = 0.8f * glm::dot(d / dist, l->transform().right());
    }
}

void AudioSystem::Render() {
    if (!waiting_.empty()) {
        // Taken out first: a source that plays its clip now may change the lists.
        std::vector<AudioSource*> ready;
        std::erase_if(waiting_, [&](AudioSource* s) {
            bool taken = s->TakeReadyClip(*this);
            if (taken) {
                ready.push_back(s);
            }
            return taken;
        });
        for (AudioSource* s : ready) {
            if (std::exchange(s->playWhenReady_, false)) {
                s->Play();
            }
        }
    }
    // Unscaled time keeps voices running at real speed whatever the game's time scale. The device
    // goes first, so voices that end now are forgotten by their sources in this same frame.
    device_->Update(world_.time().unscaledDeltaTime);
    // Refresh must not add or remove sources, as this loop is walking the list.
    for (AudioSource* s : sources_) {
        s->Refresh(*this);
    }
}

// --- Components ------------------------------------------------------------------------------

void AudioListener::OnEnable() {
    if (AudioSystem* a = GetAudio(world())) {
        a->Add(*this);
    }
}
void AudioListener::OnDisable() {
    if (AudioSystem* a = GetAudio(world())) {
        a->Remove(*this);
    }
}

AudioDevice* AudioSource::Device() const {
    AudioSystem* a = GetAudio(world());
    return a != nullptr ? &a->device() : nullptr;
}

// Changes only which clip the next Play uses; a voice already playing keeps its old one.
void AudioSource::SetClip(SoundId id) {
    AudioSystem* a = GetAudio(world());
    if (a == nullptr) {
        return;
    }
    if (!a->waitsForClips()) {
        clip = a->bank().Get(id);
        pending_.reset();
        return;
    }
    // An unfinished clip leaves `clip` null on purpose, so that a following Play waits instead of
    // starting the previous sound.
    clip = a->bank().TryGet(id);
    if (clip) {
        pending_.reset();
        a->RemoveWaiting(*this);
        return;
    }
    pending_ = id;
    a->bank().Request(id);
    // A disabled source isn't listed; OnEnable looks at pending_ again.
    if (listening_) {
        a->AddWaiting(*this);
    }
}

bool AudioSource::TakeReadyClip(AudioSystem& audio) {
    // True here also means there is nothing to wait for, so Render drops the source from its
    // waiting list.
    if (!pending_) {
        return true;
    }
    ClipPtr ready = audio.bank().TryGet(*pending_);
    if (!ready) {
        return false;
    }
    // A clip assigned directly in the meantime wins over the pending one.
    if (!clip) {
        clip = std::move(ready);
    }
    pending_.reset();
    return true;
}

void AudioSource::Play() {
    AudioSystem* a = GetAudio(world());
    if (a == nullptr) {
        return;
    }
    if (!clip && pending_) {
        // Music may start a moment late, never with a clip half made.
        playWhenReady_ = true;
        return;
    }
    if (!clip) {
        return;
    }
    // Only the own voice restarts; one-shots play on.
    if (main_ != 0) {
        a->device().Stop(main_);
    }
    float gain = 0;
    float pan = 0;
    a->Spatialize(*this, gain, pan);
    // main_ becomes 0 when no voice is free, which reads as not playing.
    main_ = a->device().Play(clip, gain, pan, loop);
    a->Add(*this);
}

void AudioSource::PlayOneShot(const ClipPtr& oneShot, float volumeScale) {
    AudioSystem* a = GetAudio(world());
    if (a == nullptr || !oneShot) {
        return;
    }
    float gain = 0;
    float pan = 0;
    a->Spatialize(*this, gain, pan);
    float scale = std::clamp(volumeScale, 0.f, 1.f);
    // The scale is kept with the voice because Refresh recomputes the gain: a source gain of 0.5
    // with a scale of 0.5 must stay at 0.25.
    if (VoiceId v = a->device().Play(oneShot, gain * scale, pan, false)) {
        oneShots_.push_back(Voice{v, scale});
    }
    a->Add(*this);
}

void AudioSource::PlayOneShot(SoundId id, float volumeScale) {
    if (AudioSystem* a = GetAudio(world())) {
        // Get makes the clip on this thread or waits for it, even in a system whose sources
        // otherwise wait for theirs, so a first use can stall the frame.
        PlayOneShot(a->bank().Get(id), volumeScale);
    }
}

void AudioSource::Stop() {
    if (AudioDevice* d = Device()) {
        if (main_ != 0) {
            d->Stop(main_);
        }
        for (const Voice& v : oneShots_) {
            d->Stop(v.id);
        }
    }
    // Ids are dropped even when no device is left. A Play still waiting is cancelled too, but
    // pending_ stays, so the clip arrives without starting.
    main_ = 0;
    oneShots_.clear();
    playWhenReady_ = false;
}

bool AudioSource::isPlaying() const {
    AudioDevice* d = Device();
    // The device is asked because main_ keeps the id of an ended voice until the next Refresh.
    return d != nullptr && main_ != 0 && d->IsPlaying(main_);
}

int AudioSource::voiceCount() const {
    AudioDevice* d = Device();
    if (d == nullptr) {
        return 0;
    }
    int n = main_ != 0 && d->IsPlaying(main_) ? 1 : 0;
    for (const Voice& v : oneShots_) {
        n += d->IsPlaying(v.id) ? 1 : 0;
    }
    return n;
}

void AudioSource::Refresh(AudioSystem& audio) {
    AudioDevice& d = audio.device();
    // Ended voices go first, so the volumes below are set only on live ones.
    std::erase_if(oneShots_, [&](const Voice& v) { return !d.IsPlaying(v.id); });
    if (main_ != 0 && !d.IsPlaying(main_)) {
        main_ = 0;
    }
    float gain = 0;
    float pan = 0;
    audio.Spatialize(*this, gain, pan);
    if (main_ != 0) {
        d.SetVolume(main_, gain, pan);
    }
    for (const Voice& v : oneShots_) {
        d.SetVolume(v.id, gain * v.scale, pan);
    }
}

void AudioSource::OnEnable() {
    AudioSystem* a = GetAudio(world());
    if (a == nullptr) {
        return;
    }
    listening_ = true;
    a->Add(*this);
    // If the clip isn't ready, playWhenReady_ stays set for Render to act on. With playOnEnable
    // the flag is only cleared, since the Play at the end would start the clip a second time.
    if (pending_ && !TakeReadyClip(*a)) {
        a->AddWaiting(*this);
    } else if (std::exchange(playWhenReady_, false) && !playOnEnable) {
        Play(); // asked for while disabled and still waiting
    }
    // Voices frozen by a deactivation carry on.
    if (main_ != 0) {
        a->device().SetPaused(main_, false);
    }
    for (const Voice& v : oneShots_) {
        a->device().SetPaused(v.id, false);
    }
    // This comes after the resume: Play stops the thawed own voice and starts afresh, while
    // one-shots carry on from where they froze.
    if (playOnEnable) {
        Play();
    }
}

// Voices are paused, not stopped, and their ids, pending_ and playWhenReady_ are kept, so OnEnable
// can pick up where this left off.
void AudioSource::OnDisable() {
    listening_ = false;
    AudioSystem* a = GetAudio(world());
    if (a == nullptr) {
        return;
    }
    a->RemoveWaiting(*this);
    if (main_ != 0) {
        a->device().SetPaused(main_, true);
    }
    for (const Voice& v : oneShots_) {
        a->device().SetPaused(v.id, true);
    }
    a->Remove(*this);
}

void AudioSource::OnDestroy() {
    // Disabling only paused the voices, so they must be stopped here or they would keep their
    // places on the device.
    Stop();
    if (AudioSystem* a = GetAudio(world())) {
        a->RemoveWaiting(*this);
    }
}

// A world gets one audio system: a second call returns the first and ignores its options, volume
// included.
AudioSystem& InstallAudio(World& world, AudioOptions options) {
    if (AudioSystem* a = world.GetSystem<AudioSystem>()) {
        return *a;
    }
    std::unique_ptr<AudioDevice> device;
    if (!options.null) {
        device = MakeMixerDevice();
    }
    if (!device) {
        device = MakeNullAudioDevice();
    }
    // The same flag makes sources wait and queues the clips below. Waiting relies on a bank with
    // worker threads, since TryGet never makes a clip itself.
    AudioSystem& a = world.AddSystem<AudioSystem>(world, std::move(device), options.bank, options.backgroundSynthesis);
    a.SetMasterVolume(options.masterVolume);
    if (options.backgroundSynthesis) {
        a.bank().PrefetchAll();
    }
    return a;
}

AudioSystem* GetAudio(const World& world) {
    return world.GetSystem<AudioSystem>();
}

} // namespace cagebreak
