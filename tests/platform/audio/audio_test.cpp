/*
 * Checks the audio system's bookkeeping on a null device, then measures the synthesized clips
 * sample by sample. The fixture installs the system into a World and steps that world by hand, so
 * playing time passes in frames and no test waits on a real clock. Sources and listeners are
 * components of objects in that world, and the tests read back voice counts, the active listener,
 * gain and pan. The synthesis tests need no world and call SynthesizeSound directly.
 */
#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cagebreak {
namespace {

class AudioTest : public ::testing::Test {
protected:
    // The options are the null device, master volume 1 and no background synthesis, so a clip is
    // ready as soon as it is asked for and no test has to wait for a worker.
    AudioTest() : audio(InstallAudio(world, AudioOptions{true, 1, false})) {
        tick = audio.bank().Get(SoundId::CountdownTick);
    }
    // One step is 1/60 s of world time, so 120 steps stand for two seconds.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            world.Frame(1.0 / 60);
        }
    }
    // Makes a new object on each call, so two calls give two separate sources even under the same
    // name.
    AudioSource& Source(const char* name = "Source") { return world.CreateObject(name).AddComponent<AudioSource>(); }
    // Must stay declared above audio: members are initialized in declaration order, and
    // InstallAudio needs a constructed world.
    World world;
    AudioSystem& audio;
    ClipPtr tick;
};

TEST_F(AudioTest, TheNullDeviceIsUsedAndKeepsTheSameBookkeeping) {
    EXPECT_TRUE(audio.isNull());
    AudioSource& s = Source();
    s.clip = tick;
    s.Play();
    EXPECT_TRUE(s.isPlaying());
    // Rounds the length up to whole frames and adds two to spare: a clip of 0.11 s is 6.6 frames,
    // so 7 + 2 = 9 are run.
    Frames(static_cast<int>(std::ceil(tick->duration() * 60)) + 2);
    EXPECT_FALSE(s.isPlaying()) << "a one-shot ends after its clip's length";
}

TEST_F(AudioTest, LoopsPlayUntilStoppedAndOneShotsOverlap) {
    AudioSource& music = Source("Music");
    music.SetClip(SoundId::CountdownTick);
    music.loop = true;
    music.Play();
    AudioSource& gun = Source("Gun");
    for (int i = 0; i < 3; ++i) {
        gun.PlayOneShot(SoundId::ShotRifle);
    }
    EXPECT_EQ(gun.voiceCount(), 3);
    // Four voices are the music's loop plus the three overlapping shots.
    EXPECT_EQ(audio.playingVoices(), 4);
    Frames(120); // two seconds: the one-shots are done, the loop is not
    EXPECT_TRUE(music.isPlaying());
    EXPECT_EQ(gun.voiceCount(), 0);
    // Gives the looping source a one-shot as well, so that Stop has both kinds of voice to end.
    music.PlayOneShot(SoundId::UiClick);
    music.Stop();
    EXPECT_FALSE(music.isPlaying());
    EXPECT_EQ(music.voiceCount(), 0) << "stop ends the own clip and the one-shots";
    EXPECT_EQ(audio.playingVoices(), 0);
}

TEST_F(AudioTest, PlayRestartsTheOwnClipInsteadOfStacking) {
    AudioSource& s = Source();
    s.clip = tick;
    s.Play();
    s.Play();
    EXPECT_EQ(s.voiceCount(), 1);
}

TEST_F(AudioTest, DeactivationFreezesAndDestructionStops) {
    AudioSource& s = Source();
    s.clip = audio.bank().Get(SoundId::FinalSecond);
    s.Play();
    // Ten frames are a sixth of a second, which leaves the clip in mid-play when its object goes
    // inactive.
    Frames(10);
    s.gameObject().SetActive(false);
    // Five seconds is twice the 2.5 s bound that the synthesis test sets for such clips, so a clip
    // that was not frozen would have ended here.
    Frames(300);
    EXPECT_TRUE(s.isPlaying()) << "frozen while inactive";
    s.gameObject().SetActive(true);
    Frames(120);
    EXPECT_FALSE(s.isPlaying()) << "then plays to its end";
    s.Play();
    EXPECT_EQ(audio.playingVoices(), 1);
    world.Destroy(s.gameObject());
    Frames(1);
    EXPECT_EQ(audio.playingVoices(), 0);
}

TEST_F(AudioTest, TheMostRecentlyEnabledListenerIsUsed) {
    AudioListener& home = world.CreateObject("Home").AddComponent<AudioListener>();
    AudioListener& shop = world.CreateObject("Shop").AddComponent<AudioListener>();
    EXPECT_EQ(audio.activeListener(), &shop);
    // Switching Home off and on makes it the latest enabled one, although it was created first.
    home.SetEnabled(false);
    home.SetEnabled(true);
    EXPECT_EQ(audio.activeListener(), &home);
    // Deactivating the object must take the listener out just as disabling the component does.
    home.gameObject().SetActive(false);
    EXPECT_EQ(audio.activeListener(), &shop) << "back to the one still enabled";
    shop.SetEnabled(false);
    EXPECT_EQ(audio.activeListener(), nullptr);
}

TEST_F(AudioTest, SpatialSourcesFadeWithDistanceFromTheListenerAndMasterVolumeScales) {
    GameObject& ears = world.CreateObject("Ears");
    ears.AddComponent<AudioListener>();
    AudioSource& s = Source();
    s.spatial = true;
    s.minDistance = 2;
    s.maxDistance = 12;
    struct Case {
        Vec3 at;
        float gain;
    };
    // Gain is full inside minDistance and zero beyond maxDistance. At distance 7 the linear share
    // is (12 - 7) / (12 - 2) = 0.5, and the expected 0.25 is its square.
    const Case cases[] = {{Vec3(0, 0, 1), 1}, {Vec3(0, 0, 7), 0.25f}, {Vec3(0, 0, 30), 0}};
    for (const Case& c : cases) {
        s.transform().SetPosition(c.at);
        float gain = 0, pan = 0;
        audio.Spatialize(s, gain, pan);
        EXPECT_NEAR(gain, c.gain, 1e-5f) << c.at.z;
    }
    s.transform().SetPosition(Vec3(5, 0, 0));
    float gain = 0, pan = 0;
    audio.Spatialize(s, gain, pan);
    EXPECT_GT(pan, 0.5f) << "a source on the right pans right";
    // A volume above 1 is clamped to 1, not stored as given.
    audio.SetMasterVolume(3);
    EXPECT_EQ(audio.masterVolume(), 1);
    audio.SetMasterVolume(0.5f);
    // Back inside minDistance the distance gain is 1, so the result shows the master volume alone.
    s.transform().SetPosition(Vec3(0, 0, 1));
    audio.Spatialize(s, gain, pan);
    EXPECT_NEAR(gain, 0.5f, 1e-5f);
}

// RMS of a clip's samples in [0, 1].
double Rms(const AudioClip& c, size_t from = 0, size_t count = SIZE_MAX) {
    double sum = 0;
    // Capped at the sample count, so with the default arguments the whole clip is measured.
    size_t end = std::min(c.samples.size(), from + count);
    for (size_t i = from; i < end; ++i) {
        // Scales a 16-bit sample to -1..1: -16384 becomes -0.5 and adds 0.25 to the sum.
        double v = c.samples[i] / 32768.0;
        sum += v * v;
    }
    // An empty range yields 0 instead of a division by zero.
    return end > from ? std::sqrt(sum / static_cast<double>(end - from)) : 0;
}

TEST(SoundSynthesis, EveryClipIsAudibleUnclippedAndOfASensibleLength) {
    // Relies on the ids running from 0 to Count without gaps.
    for (int i = 0; i < static_cast<int>(SoundId::Count); ++i) {
        auto id = static_cast<SoundId>(i);
        ClipPtr c = SynthesizeSound(id);
        ASSERT_TRUE(c) << SoundName(id);
        EXPECT_EQ(c->name, SoundName(id));
        EXPECT_EQ(c->channels, 2);
        EXPECT_EQ(c->sampleRate, 44100);
        EXPECT_GT(Rms(*c), 0.02) << SoundName(id) << " is nearly silent";
        int peak = 0;
        for (int16_t v : c->samples) {
            // Widened to int because the magnitude of -32768 does not fit in int16_t.
            peak = std::max(peak, std::abs(static_cast<int>(v)));
        }
        EXPECT_LT(peak, 32000) << SoundName(id) << " clips";
        bool music = id == SoundId::MusicHome || id == SoundId::MusicMatching || id == SoundId::MusicMatch;
        // The flame loops but is not music, so neither of the length bounds below applies to it.
        EXPECT_EQ(c->loopable, music || id == SoundId::Flame) << SoundName(id);
        if (music) {
            EXPECT_GT(c->duration(), 6.0) << SoundName(id);
            EXPECT_LT(c->duration(), 12.0) << SoundName(id);
        } else if (id != SoundId::Flame) {
            EXPECT_LT(c->duration(), 2.5) << SoundName(id);
        }
    }
}

TEST(SoundSynthesis, LoopsJoinWithoutAClickAndWeaponsSoundDifferent) {
    for (SoundId id : {SoundId::Flame, SoundId::MusicHome, SoundId::MusicMatching, SoundId::MusicMatch}) {
        ClipPtr c = SynthesizeSound(id);
        size_t n = c->samples.size();
        // The jump from the last frame to the first is no bigger than typical steps.
        double jump = std::abs(c->samples[0] - c->samples[n - 2]) / 32768.0;
        // Holds the largest step inside the clip, not an average. Samples are interleaved stereo,
        // so a stride of 2 compares one channel with itself.
        double typical = 0;
        for (size_t i = 2; i < n; i += 2) {
            typical = std::max(typical, std::abs(c->samples[i] - c->samples[i - 2]) / 32768.0);
        }
        EXPECT_LE(jump, typical) << SoundName(id);
    }
    std::vector<ClipPtr> shots;
    for (int w = 0; w < kShotVariants; ++w) {
        shots.push_back(SynthesizeSound(ShotSound(w)));
    }
    // Starting b at a + 1 compares each pair of shots once and never a shot with itself.
    for (size_t a = 0; a < shots.size(); ++a) {
        for (size_t b = a + 1; b < shots.size(); ++b) {
            EXPECT_TRUE(shots[a]->samples != shots[b]->samples) << a << " and " << b;
        }
    }
    // The variant index wraps round, so the first one past the end gives the first shot again.
    EXPECT_EQ(ShotSound(kShotVariants), ShotSound(0));
    EXPECT_EQ(SynthesizeSound(SoundId::Pickup)->samples, SynthesizeSound(SoundId::Pickup)->samples) << "deterministic";
}

} // namespace
} // namespace cagebreak
