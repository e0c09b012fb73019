// The SDL2_mixer device: one mixer channel per voice.

#include "platform/audio/audio.h"
#include "platform/core/log.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <unordered_map>

namespace cagebreak {

namespace {

constexpr int kChannels = 48;

struct ChunkFree {
    void operator()(Mix_Chunk* c) const { Mix_FreeChunk(c); }
};

class MixerDevice final : public AudioDevice {
public:
    MixerDevice() : channelVoice_(kChannels, 0) { Mix_AllocateChannels(kChannels); }
    ~MixerDevice() override {
        Mix_HaltChannel(-1);
        chunks_.clear(); // before the device closes
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool isNull() const override { return false; }

    VoiceId Play(const ClipPtr& clip, float volume, float pan, bool loop) override {
        Mix_Chunk* chunk = ChunkFor(clip);
        if (chunk == nullptr) {
            return 0;
        }
        int ch = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
        if (ch < 0 || ch >= kChannels) {
            return 0; // every channel busy: the sound is dropped
        }
        VoiceId id = next_++;
        channelVoice_[static_cast<size_t>(ch)] = id;
        voiceChannel_[id] = ch;
        Apply(ch, volume, pan);
        return id;
    }

    void Stop(VoiceId v) override {
        int ch = ChannelOf(v);
        if (ch >= 0) {
            Mix_HaltChannel(ch);
            channelVoice_[static_cast<size_t>(ch)] = 0;
        }
        voiceChannel_.erase(v);
    }

    bool IsPlaying(VoiceId v) const override { return ChannelOf(v) >= 0; }

    void SetVolume(VoiceId v, float volume, float pan) override {
        int ch = ChannelOf(v);
        if (ch >= 0) {
            Apply(ch, volume, pan);
        }
    }

    void SetPaused(VoiceId v, bool paused) override {
        int ch = ChannelOf(v);
        if (ch >= 0) {
            paused ? Mix_Pause(ch) : Mix_Resume(ch);
        }
    }

    int playingCount() const override { return Mix_Playing(-1); }

    void Update(double) override {
        for (auto it = voiceChannel_.begin(); it != voiceChannel_.end();) {
            it = ChannelOf(it->first) < 0 ? voiceChannel_.erase(it) : std::next(it);
        }
    }

private:
    int ChannelOf(VoiceId v) const {
        auto it = voiceChannel_.find(v);
        if (it == voiceChannel_.end()) {
            return -1;
        }
        int ch = it->second;
        // A channel reused by a later voice, or finished, no longer plays this one.
        if (channelVoice_[static_cast<size_t>(ch)] != v || Mix_Playing(ch) == 0) {
            return -1;
        }
        return ch;
    }

    static void Apply(int ch, float volume, float pan) {
        Mix_Volume(ch, static_cast<int>(std::lround(std::clamp(volume, 0.f, 1.f) * MIX_MAX_VOLUME)));
        float a = (std::clamp(pan, -1.f, 1.f) + 1) * 0.25f * std::numbers::pi_v<float>;
        auto side = [](float g) {
            return static_cast<Uint8>(std::clamp(g * std::numbers::sqrt2_v<float>, 0.f, 1.f) * 255.f);
        };
        Mix_SetPanning(ch, side(std::cos(a)), side(std::sin(a)));
    }

    Mix_Chunk* ChunkFor(const ClipPtr& clip) {
        if (!clip || clip->samples.empty()) {
            return nullptr;
        }
        auto it = chunks_.find(clip.get());
        if (it != chunks_.end()) {
            return it->second.chunk.get();
        }
        // The device was opened in exactly the clips' format, so the samples play as they
        // are; the chunk borrows them while the entry keeps the clip alive.
        auto* bytes = reinterpret_cast<Uint8*>(const_cast<int16_t*>(clip->samples.data()));
        Mix_Chunk* c = Mix_QuickLoad_RAW(bytes, static_cast<Uint32>(clip->samples.size() * sizeof(int16_t)));
        if (c == nullptr) {
            return nullptr;
        }
        Entry& e = chunks_[clip.get()];
        e.clip = clip;
        e.chunk.reset(c);
        return c;
    }

    struct Entry {
        ClipPtr clip;
        std::unique_ptr<Mix_Chunk, ChunkFree> chunk;
    };
    std::unordered_map<const AudioClip*, Entry> chunks_;
    std::vector<VoiceId> channelVoice_;
    std::unordered_map<VoiceId, int> voiceChannel_;
    VoiceId next_ = 1;
};

bool OpenMixer() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    // No format changes allowed: SDL converts, so clips stay 44.1 kHz 16-bit stereo.
    if (Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, 1024, nullptr, 0) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

// Whether anything could play sound here: a sound server's socket or an ALSA card. With
// neither, trying the real drivers only makes the sound library print its failures.
bool SoundOutputLikely() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        for (const char* socket : {"pulse/native", "pipewire-0"}) {
            if (fs::exists(fs::path(runtime) / socket, ec)) {
                return true;
            }
        }
    }
    if (std::getenv("PULSE_SERVER") != nullptr) {
        return true;
    }
    for (const auto& entry : fs::directory_iterator("/dev/snd", ec)) {
        if (entry.path().filename().string().rfind("pcm", 0) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

std::unique_ptr<AudioDevice> MakeMixerDevice() {
    // A driver the user chose is tried as it is.
    if (std::getenv("SDL_AUDIODRIVER") == nullptr && !SoundOutputLikely()) {
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        if (OpenMixer()) {
            log::Info("audio: no sound card; playing silently");
            return std::make_unique<MixerDevice>();
        }
        log::Warning(std::string("audio: the silent driver failed (") + SDL_GetError() + "); sound is off");
        return nullptr;
    }
    if (!OpenMixer()) {
        log::Warning(std::string("audio: no sound device (") + SDL_GetError() + "); trying the dummy driver");
        // The dummy driver consumes sound silently, so the mixer (and its timing) still runs.
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        if (!OpenMixer()) {
            log::Warning(std::string("audio: the dummy driver failed too (") + SDL_GetError() + "); sound is off");
            return nullptr;
        }
    }
    log::Info(std::string("audio: ") + (SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "?") + " driver");
    return std::make_unique<MixerDevice>();
}

} // namespace cagebreak
