// The sound bank: clips made on workers are the ones made directly, each clip is made once
// however many ask at once, every world shares the process's bank, and a source whose
// clip is still being made waits for it instead of playing nothing or half a clip.

#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace cagebreak {
namespace {

constexpr int kClips = static_cast<int>(SoundId::Count);

uint64_t Checksum(const AudioClip& c) {
    uint64_t h = 14695981039346656037ull; // FNV-1a
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (int16_t s : c.samples) {
        mix(static_cast<uint16_t>(s));
    }
    for (char ch : c.name) {
        mix(static_cast<unsigned char>(ch));
    }
    mix(static_cast<uint64_t>(c.sampleRate));
    mix(static_cast<uint64_t>(c.channels));
    mix(c.loopable ? 1 : 0);
    return h;
}

TEST(SoundBank, ClipsMadeOnWorkersAreTheOnesMadeDirectly) {
    SoundBank bank(3);
    bank.PrefetchAll();
    bank.WaitForWorkers();
    EXPECT_EQ(bank.synthesized(), kClips);
    for (int i = 0; i < kClips; ++i) {
        auto id = static_cast<SoundId>(i);
        ClipPtr made = bank.TryGet(id); // nobody but the workers asked for it
        ASSERT_TRUE(made) << SoundName(id);
        EXPECT_EQ(Checksum(*made), Checksum(*SynthesizeSound(id))) << SoundName(id);
        EXPECT_EQ(bank.Get(id), made) << SoundName(id) << " is kept";
    }
    EXPECT_EQ(bank.synthesized(), kClips) << "nothing was made twice";
}

TEST(SoundBank, EachClipIsMadeOnceHoweverManyAskAtOnce) {
    SoundBank bank(0); // no workers: only the callers of Get make clips
    bank.Request(SoundId::UiClick);
    EXPECT_EQ(bank.TryGet(SoundId::UiClick), nullptr) << "queued is not made";
    std::vector<ClipPtr> got(8);
    std::vector<std::thread> callers;
    for (size_t i = 0; i < got.size(); ++i) {
        // The long loop keeps the first maker busy while the others arrive and wait.
        callers.emplace_back([&bank, &got, i] { got[i] = bank.Get(i % 2 ? SoundId::MusicMatch : SoundId::UiClick); });
    }
    for (std::thread& t : callers) {
        t.join();
    }
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(got[i]);
        EXPECT_EQ(got[i].get(), got[i % 2].get()) << i;
    }
    EXPECT_EQ(bank.synthesized(), 2);

    bank.Reset();
    EXPECT_EQ(bank.TryGet(SoundId::MusicMatch), nullptr);
    EXPECT_EQ(bank.synthesized(), 0);
    EXPECT_GT(got[1]->frames(), 0u) << "clips handed out stay valid";
    EXPECT_NE(bank.Get(SoundId::MusicMatch), got[1]) << "made again after the reset";
}

TEST(SoundBank, EveryWorldSharesTheProcessBankSoANewMatchMakesNoClipAgain) {
    SoundBank::Shared().Reset();
    ClipPtr first;
    for (int match = 0; match < 3; ++match) {
        World world;
        AudioSystem& audio =
            InstallAudio(world, AudioOptions{.null = true, .masterVolume = 1, .backgroundSynthesis = false});
        EXPECT_EQ(&audio.bank(), &SoundBank::Shared());
        AudioSource& music = world.CreateObject("Music").AddComponent<AudioSource>();
        music.SetClip(SoundId::MusicMatch);
        ASSERT_TRUE(music.clip) << "made on use windowless";
        if (match == 0) {
            first = music.clip;
        }
        EXPECT_EQ(music.clip, first) << match;
    }
    EXPECT_EQ(SoundBank::Shared().synthesized(), 1);
}

// A world whose sources wait for clips, over a bank without workers: the test decides
// when a clip is made, as a worker finishing it would.
class WaitingSource : public ::testing::Test {
protected:
    WaitingSource()
        : audio(InstallAudio(
              world, AudioOptions{.null = true, .masterVolume = 1, .backgroundSynthesis = true, .bank = &bank})) {}
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            world.Frame(1.0 / 60);
        }
    }
    AudioSource& Source() { return world.CreateObject("Music").AddComponent<AudioSource>(); }
    SoundBank bank{0};
    World world;
    AudioSystem& audio;
};

TEST_F(WaitingSource, StartsOnceItsClipIsMadeAndOnlyIfStillWanted) {
    struct Case {
        const char* name;
        bool play;         // Play asked for while the clip is being made
        bool stop;         // then Stop
        bool inactive;     // its object inactive when the clip is made, active again after
        bool playOnEnable; // set after the source's first enable
        bool playing;      // at the end
    };
    const Case cases[] = {
        {"asked to play", true, false, false, false, true},
        {"stopped before it was made", true, true, false, false, false},
        {"never asked", false, false, false, false, false},
        {"asked, inactive when it was made", true, false, true, false, true},
        {"plays on its next enable", false, false, true, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        bank.Reset();
        AudioSource& s = Source();
        s.loop = true;
        s.playOnEnable = k.playOnEnable;
        s.SetClip(SoundId::CountdownTick);
        EXPECT_TRUE(s.waitingForClip());
        if (k.play) {
            s.Play();
        }
        if (k.stop) {
            s.Stop();
        }
        Frames(3);
        EXPECT_FALSE(s.clip) << "nothing half made is handed out";
        EXPECT_EQ(audio.playingVoices(), 0);
        if (k.inactive) {
            s.gameObject().SetActive(false);
        }
        ClipPtr made = bank.Get(SoundId::CountdownTick);
        Frames(2);
        if (k.inactive) {
            EXPECT_EQ(audio.playingVoices(), 0) << "not while inactive";
            s.gameObject().SetActive(true);
            Frames(1);
        }
        EXPECT_EQ(s.clip, made);
        EXPECT_FALSE(s.waitingForClip());
        EXPECT_EQ(s.isPlaying(), k.playing);
        world.Destroy(s.gameObject());
        Frames(1);
    }
}

TEST_F(WaitingSource, OneShotsAreMadeWhenPlayedAndAForgottenSourceIsNotTouched) {
    AudioSource& gun = Source();
    gun.PlayOneShot(SoundId::ShotRifle);
    EXPECT_EQ(gun.voiceCount(), 1) << "a shot is needed now: made on demand";
    EXPECT_EQ(bank.synthesized(), 1);

    AudioSource& gone = Source();
    gone.SetClip(SoundId::MusicMatching);
    gone.Play();
    world.Destroy(gone.gameObject());
    Frames(1);
    bank.Get(SoundId::MusicMatching);
    Frames(2); // the system no longer holds the destroyed source (the sanitiser build would see it)
    EXPECT_EQ(audio.playingVoices(), gun.voiceCount()) << "only the shot";
}

} // namespace
} // namespace cagebreak
