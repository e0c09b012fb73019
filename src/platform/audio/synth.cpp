// Sound synthesis: small DSP building blocks (oscillators, envelopes, filters, a room
// reverb) and one recipe per clip. Everything renders into a float stereo buffer that
// is normalised and converted to 16-bit at the end.

#include "platform/audio/clips.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace cagebreak {

namespace {

// Turns a sound id into a finished stereo clip by computing each sample, with no audio files
// involved. SynthesizeSound picks a recipe; the recipe creates a Buffer, adds voices into it frame
// by frame, usually adds reverb and end fades, and hands it to Finish for scaling and conversion.
// Music takes another route, through FinishLoop, which makes the end run into the start.
// Oscillators, filters and noise sources are locals with fixed seeds, so a recipe yields the same
// samples on each call and several can run on different threads at once.
constexpr int kRate = 44100;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2 * kPi;

// Left and right channels as separate float arrays of equal length. `l` must stay declared before
// `r`, because `r` takes its size from it. The length is rounded down and then one frame is added,
// so 1.0 s gives 44101 frames; the loop code drops that extra frame.
struct Buffer {
    std::vector<float> l, r;
    explicit Buffer(double seconds) : l(static_cast<size_t>(seconds * kRate) + 1, 0.f), r(l.size(), 0.f) {}
    size_t size() const { return l.size(); }
    // Adds `v` at frame `i` panned (-1 left, +1 right) at equal power.
    void Add(size_t i, float v, float pan = 0) {
        // Voices may ring past the end of the buffer: late frames are dropped here, so recipes
        // need not trim their notes.
        if (i >= l.size()) {
            return;
        }
        // Maps pan -1..1 to an angle of 0..pi/2. At centre the angle is pi/4, where cosine and
        // sine times sqrt2 are both 1, so an unpanned sound keeps its level. Hard left gives about
        // 1.41 on the left and 0 on the right.
        float a = (std::clamp(pan, -1.f, 1.f) + 1) * 0.25f * kPi;
        l[i] += v * std::cos(a) * std::numbers::sqrt2_v<float>;
        r[i] += v * std::sin(a) * std::numbers::sqrt2_v<float>;
    }
};

// Rounds down and treats negative times as 0, since converting a negative double to size_t is
// undefined.
size_t Frame(double seconds) {
    return static_cast<size_t>(std::max(0.0, seconds) * kRate);
}

// A xorshift generator giving white noise between -1 and 1. A zero state would stay zero under the
// shifts, so seed 0 is replaced by 1. Voices that should not sound identical need different seeds.
class Noise {
public:
    explicit Noise(uint32_t seed) : s_(seed ? seed : 1) {}
    float Next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return static_cast<float>(s_) / 2147483648.f - 1.f;
    }

private:
    uint32_t s_;
};

// Note 69 is 440 Hz and 12 steps double it, so 81 gives 880 Hz. Fractions are allowed; Pad uses
// them to detune by hundredths of a semitone.
float MidiHz(float note) {
    return 440.f * std::pow(2.f, (note - 69.f) / 12.f);
}

// Attack, then exponential decay with time constant `decay`.
float Env(float t, float attack, float decay) {
    if (t < 0) {
        return 0;
    }
    // An attack of 0 is allowed: this test then fails even at t = 0, so the division is not
    // reached and the level starts at 1. After the peak the level is 1/e one `decay` later and
    // about 0.0025 after six, which is why several voices render `decay * 6` seconds.
    if (t < attack) {
        return t / attack;
    }
    return std::exp(-(t - attack) / decay);
}

// Attack, hold to `length`, then release.
float Gate(float t, float attack, float length, float release) {
    if (t < 0) {
        return 0;
    }
    // The attack ramp and the release are multiplied, so a note shorter than its attack releases
    // from the level it had reached while the ramp goes on, with no jump at `length`.
    float a = attack > 0 ? std::min(t / attack, 1.f) : 1.f;
    if (t > length) {
        a *= std::exp(-(t - length) / std::max(release, 1e-3f));
    }
    return a;
}

// Smooths the jump in a saw or square over one sample on each side of it, which reduces aliasing.
// `t` is the distance past the jump in cycles and `dt` the cycle fraction per sample. For Saw, the
// raw value is near 1 just before the wrap and -1 just after; the corrections there approach 1 and
// -1, and subtracting them brings both sides to 0.
float PolyBlep(float t, float dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

// `phase` counts cycles, not radians. Each waveform call returns the current sample and then moves
// one frame on, so an Osc needs exactly one call per output frame; calling two waveforms on the
// same one would double its pitch. Sweeps are smooth because a new frequency changes the step and
// leaves the phase alone.
struct Osc {
    float phase = 0;
    float Sine(float hz) {
        float v = std::sin(kTwoPi * phase);
        Advance(hz);
        return v;
    }
    float Saw(float hz) {
        float dt = hz / kRate;
        float v = 2 * phase - 1 - PolyBlep(phase, dt);
        Advance(hz);
        return v;
    }
    float Square(float hz, float width = 0.5f) {
        float dt = hz / kRate;
        // The wave jumps up at phase 0 and down at `width`, so it needs two corrections of
        // opposite sign. The second shifts the phase so that the falling edge sits at 0: with
        // width 0.3 and phase 0.3, fmod(1.0, 1) is 0.
        float v = (phase < width ? 1.f : -1.f) + PolyBlep(phase, dt) - PolyBlep(std::fmod(phase + 1 - width, 1.f), dt);
        Advance(hz);
        return v;
    }
    float Triangle(float hz) {
        float v = 4 * std::abs(phase - 0.5f) - 1;
        Advance(hz);
        return v;
    }
    void Advance(float hz) {
        phase += hz / kRate;
        // Wrapping each step keeps the phase in 0..1, as PolyBlep expects, and stops float
        // precision from fading over a long note.
        phase -= std::floor(phase);
    }
};

// Zero-delay-feedback state-variable filter: low, band and high outputs at once.
struct Svf {
    // `ic1` and `ic2` carry the filter's memory from sample to sample, so each voice needs its own
    // Svf, fed in time order. The three outputs hold the result of the latest Run.
    float ic1 = 0, ic2 = 0;
    float low = 0, band = 0, high = 0;
    void Run(float x, float hz, float q) {
        // The tangent grows without bound towards half the sample rate. The clamp stops at 19845
        // Hz, so recipes can sweep the cutoff freely.
        float g = std::tan(kPi * std::clamp(hz, 10.f, kRate * 0.45f) / kRate);
        float k = 1 / std::max(q, 0.1f);
        float a1 = 1 / (1 + g * (g + k));
        float a2 = g * a1;
        float a3 = g * a2;
        float v3 = x - ic2;
        float v1 = a1 * ic1 + a2 * v3;
        float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        low = v2;
        band = v1;
        // `q` sets the resonance: at the cutoff the band output has a gain of `q`, so a high value
        // makes the band louder as well as narrower.
        high = x - k * v1 - v2;
    }
};

// A small stereo room: four combs and two all-passes per side (Schroeder).
class Reverb {
public:
    // `size` scales the delay lengths: at 1 the shortest comb is 1116 frames, about 25 ms, and at
    // 0.6 it is 669. The right side's base lengths are 23 frames longer, so the two sides echo
    // differently and a mono input spreads out. The size must leave each line at least one frame,
    // since Process takes positions modulo the line length.
    explicit Reverb(float size = 1, float damping = 0.3f) : damp_(damping) {
        const std::array<int, 4> combs = {1116, 1188, 1277, 1356};
        const std::array<int, 2> passes = {556, 441};
        for (int side = 0; side < 2; ++side) {
            for (size_t i = 0; i < 4; ++i) {
                comb_[side][i].assign(static_cast<size_t>(static_cast<float>(combs[i] + side * 23) * size), 0.f);
            }
            for (size_t i = 0; i < 2; ++i) {
                pass_[side][i].assign(static_cast<size_t>(static_cast<float>(passes[i] + side * 23) * size), 0.f);
            }
        }
    }
    // Mixes `wet` of reverb into the buffer, in place.
    void Process(Buffer& b, float wet, float feedback = 0.8f) {
        for (size_t i = 0; i < b.size(); ++i) {
            // Both sides are fed the same mono mix, read before either channel of this frame is
            // overwritten. The delay lines keep their contents between calls, so each clip uses a
            // fresh Reverb.
            float in = (b.l[i] + b.r[i]) * 0.5f;
            for (int side = 0; side < 2; ++side) {
                float out = 0;
                for (size_t c = 0; c < 4; ++c) {
                    auto& line = comb_[side][c];
                    size_t& p = combPos_[side][c];
                    float y = line[p];
                    // A one-pole low-pass inside the feedback path: each trip round the comb loses
                    // some treble, as echoes in a room do. Its gain is at most 1, so a `feedback`
                    // below 1 makes the tail die away; at 1 or more it could build up.
                    store_[side][c] = y * (1 - damp_) + store_[side][c] * damp_;
                    line[p] = in + store_[side][c] * feedback;
                    p = (p + 1) % line.size();
                    out += y;
                }
                // The two short lines run in series on the sum of the combs, each one breaking the
                // echoes into a denser pattern.
                for (size_t a = 0; a < 2; ++a) {
                    auto& line = pass_[side][a];
                    size_t& p = passPos_[side][a];
                    float buf = line[p];
                    float y = -out + buf;
                    line[p] = out + buf * 0.5f;
                    p = (p + 1) % line.size();
                    out = y;
                }
                (side == 0 ? b.l[i] : b.r[i]) += out * wet * 0.25f;
            }
        }
    }

private:
    float damp_;
    std::array<std::array<std::vector<float>, 4>, 2> comb_;
    std::array<std::array<std::vector<float>, 2>, 2> pass_;
    std::array<std::array<size_t, 4>, 2> combPos_{};
    std::array<std::array<size_t, 2>, 2> passPos_{};
    std::array<std::array<float, 4>, 2> store_{};
};

// Scales the loudest sample of either channel to `peak`, so gains inside a recipe set only the
// balance between its parts, and loudness between clips is set by `peak`. A peak of 0.85 becomes
// 27852. The output interleaves left and right at 44.1 kHz, the layout MixerDevice plays without
// conversion.
ClipPtr Finish(const char* name, Buffer& b, float peak = 0.85f, bool loopable = false) {
    // Starting above zero keeps the division below defined for a silent buffer, which then stays
    // silent.
    float m = 1e-6f;
    for (size_t i = 0; i < b.size(); ++i) {
        m = std::max({m, std::abs(b.l[i]), std::abs(b.r[i])});
    }
    float gain = peak / m;
    auto clip = std::make_shared<AudioClip>();
    clip->name = name;
    clip->loopable = loopable;
    clip->samples.resize(b.size() * 2);
    for (size_t i = 0; i < b.size(); ++i) {
        clip->samples[2 * i] = static_cast<int16_t>(std::lround(std::clamp(b.l[i] * gain, -1.f, 1.f) * 32767.f));
        clip->samples[2 * i + 1] = static_cast<int16_t>(std::lround(std::clamp(b.r[i] * gain, -1.f, 1.f) * 32767.f));
    }
    return clip;
}

// Short fades at both ends so one-shots never click.
void Declick(Buffer& b, double fadeIn = 0.002, double fadeOut = 0.01) {
    // A fade of zero frames is fine: the loop below does not run, so nothing is divided by zero.
    // With the defaults the ramps are 88 and 441 frames, and the first and last frames become
    // exactly 0. Loops must skip this step, or each pass would dip at the seam.
    size_t in = Frame(fadeIn);
    size_t out = Frame(fadeOut);
    for (size_t i = 0; i < std::min(in, b.size()); ++i) {
        float k = static_cast<float>(i) / static_cast<float>(in);
        b.l[i] *= k;
        b.r[i] *= k;
    }
    for (size_t i = 0; i < std::min(out, b.size()); ++i) {
        float k = static_cast<float>(i) / static_cast<float>(out);
        b.l[b.size() - 1 - i] *= k;
        b.r[b.size() - 1 - i] *= k;
    }
}

// --- Drum and instrument voices (used by one-shots and music) -------------------------------

void Kick(Buffer& b, double at, float gain, float pan = 0) {
    Osc o;
    size_t s = Frame(at);
    for (size_t i = 0; i < Frame(0.45); ++i) {
        float t = static_cast<float>(i) / kRate;
        // The pitch drops from 140 Hz to 45 Hz within a few hundredths of a second, which gives
        // the thump. A 4 ms linear click is added for the beater, and tanh rounds off the sum
        // before the gain is applied.
        float hz = 45 + 95 * std::exp(-t / 0.035f);
        float v = o.Sine(hz) * Env(t, 0.002f, 0.16f) + (t < 0.004f ? 0.4f * (1 - t / 0.004f) : 0.f);
        b.Add(s + i, std::tanh(v * 1.6f) * gain, pan);
    }
}

// Filtered noise for the wires plus a short sine near 190 Hz for the drum skin. The caller gives
// each hit its own seed so that repeated hits differ.
void Snare(Buffer& b, double at, float gain, uint32_t seed, float pan = 0) {
    Noise n(seed);
    Osc o;
    Svf f;
    size_t s = Frame(at);
    for (size_t i = 0; i < Frame(0.3); ++i) {
        float t = static_cast<float>(i) / kRate;
        f.Run(n.Next(), 2200, 0.8f);
        float v = f.band * Env(t, 0.001f, 0.07f) * 1.6f + o.Sine(190 - 30 * t) * Env(t, 0.001f, 0.04f) * 0.7f;
        b.Add(s + i, v * gain, pan);
    }
}

void Hat(Buffer& b, double at, float gain, bool open, uint32_t seed, float pan = 0) {
    Noise n(seed);
    Svf f;
    size_t s = Frame(at);
    float decay = open ? 0.12f : 0.025f;
    for (size_t i = 0; i < Frame(decay * 6); ++i) {
        float t = static_cast<float>(i) / kRate;
        f.Run(n.Next(), 8000, 0.7f);
        b.Add(s + i, f.high * Env(t, 0.0005f, decay) * gain, pan);
    }
}

// `length` is when the release begins; the note is rendered for 0.15 s more so that it can fade.
// The filter opens to roughly 1180 Hz at the start and settles to 280 Hz, giving a plucked edge,
// while a sine one octave down carries the weight.
void Bass(Buffer& b, double at, double length, float note, float gain) {
    Osc o1, o2;
    Svf f;
    float hz = MidiHz(note);
    size_t s = Frame(at);
    for (size_t i = 0; i < Frame(length + 0.15); ++i) {
        float t = static_cast<float>(i) / kRate;
        float env = Gate(t, 0.005f, static_cast<float>(length), 0.04f);
        f.Run(o1.Saw(hz) * 0.6f + o2.Sine(hz * 0.5f) * 0.8f, 280 + 900 * Env(t, 0.002f, 0.09f), 1.1f);
        b.Add(s + i, f.low * env * gain);
    }
}

void Pad(Buffer& b, double at, double length, const std::vector<float>& notes, float gain) {
    size_t s = Frame(at);
    int voice = 0;
    for (float note : notes) {
        // Each note is played twice, 9 cents flat on the left and 8 cents sharp on the right, so
        // the pair beats slowly and sounds wide. A chord of three notes makes six voices, and the
        // different starting phases keep their waves from lining up.
        for (float detune : {-0.09f, 0.08f}) {
            Osc o;
            o.phase = 0.37f * static_cast<float>(voice);
            Svf f;
            float hz = MidiHz(note + detune);
            float pan = detune < 0 ? -0.5f : 0.5f;
            for (size_t i = 0; i < Frame(length + 0.6); ++i) {
                float t = static_cast<float>(i) / kRate;
                float env = Gate(t, 0.35f, static_cast<float>(length), 0.3f);
                f.Run(o.Saw(hz), 900 + 300 * std::sin(t * 1.3f), 0.7f);
                b.Add(s + i, f.low * env * gain, pan);
            }
            ++voice;
        }
    }
}

void Pluck(Buffer& b, double at, float note, float gain, float pan = 0, float decay = 0.25f) {
    Osc o;
    Svf f;
    float hz = MidiHz(note);
    size_t s = Frame(at);
    for (size_t i = 0; i < Frame(decay * 5); ++i) {
        float t = static_cast<float>(i) / kRate;
        f.Run(o.Square(hz, 0.3f), 400 + 4000 * Env(t, 0.001f, decay * 0.4f), 1.2f);
        b.Add(s + i, f.low * Env(t, 0.002f, decay) * gain, pan);
    }
}

void Lead(Buffer& b, double at, double length, float note, float gain, float pan = 0) {
    Osc o1, o2, lfo;
    Svf f;
    float hz = MidiHz(note);
    size_t s = Frame(at);
    for (size_t i = 0; i < Frame(length + 0.2); ++i) {
        float t = static_cast<float>(i) / kRate;
        // The vibrato fades in over the first third of a second, so short riff notes stay nearly
        // straight and held ones waver by up to 0.6%, about 10 cents.
        float vib = 1 + 0.006f * lfo.Sine(5.5f) * std::min(t * 3, 1.f);
        float env = Gate(t, 0.01f, static_cast<float>(length), 0.08f);
        f.Run(o1.Square(hz * vib) * 0.6f + o2.Saw(hz * vib * 1.005f) * 0.4f, 1800 + 1200 * Env(t, 0.005f, 0.15f), 1.0f);
        b.Add(s + i, f.low * env * gain, pan);
    }
}

void Chime(Buffer& b, double at, float note, float gain, float decay, float pan = 0) {
    Osc o1, o2, o3;
    float hz = MidiHz(note);
    size_t s = Frame(at);
    for (size_t i = 0; i < Frame(decay * 6); ++i) {
        float t = static_cast<float>(i) / kRate;
        // The upper partials sit slightly off whole multiples and die two and four times faster
        // than the base tone, which makes it sound like a struck bell that mellows as it rings.
        float v = o1.Sine(hz) * Env(t, 0.002f, decay) + o2.Sine(hz * 2.01f) * 0.4f * Env(t, 0.001f, decay * 0.5f) +
                  o3.Sine(hz * 3.97f) * 0.15f * Env(t, 0.001f, decay * 0.25f);
        b.Add(s + i, v * gain, pan);
    }
}

// --- One-shots --------------------------------------------------------------------------------

ClipPtr ShotBlaster() {
    Buffer b(0.32);
    Osc o, sub;
    Noise n(11);
    Svf f;
    for (size_t i = 0; i < b.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // The zap is this fall from 1480 Hz to 180 Hz. The sub oscillator follows at half the
        // pitch, so both parts glide together.
        float hz = 180 + 1300 * std::exp(-t / 0.045f);
        f.Run(o.Square(hz, 0.4f) * 0.7f + n.Next() * 0.3f * Env(t, 0.0005f, 0.01f), 2500 + 4000 * Env(t, 0, 0.05f),
              1.5f);
        float v = f.low * Env(t, 0.001f, 0.08f) + sub.Sine(hz * 0.5f) * 0.4f * Env(t, 0.001f, 0.05f);
        b.Add(i, v);
    }
    Reverb(0.6f).Process(b, 0.25f, 0.7f);
    Declick(b);
    return Finish("shot_blaster", b);
}

ClipPtr ShotRifle() {
    Buffer b(0.45);
    Noise n(23);
    Svf f, g;
    Osc thump;
    for (size_t i = 0; i < b.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // One noise sample feeds both filters: the high output makes the sharp crack and the band
        // output the longer body. Drawing twice would give two unrelated noises.
        float x = n.Next();
        f.Run(x, 1800 + 2500 * Env(t, 0, 0.03f), 0.9f);
        g.Run(x, 6000, 0.7f);
        float crack = g.high * Env(t, 0.0003f, 0.012f) * 1.2f;
        float body = f.band * Env(t, 0.001f, 0.07f) * 1.4f;
        float low = thump.Sine(70 + 60 * std::exp(-t / 0.02f)) * Env(t, 0.001f, 0.06f) * 0.9f;
        b.Add(i, std::tanh((crack + body + low) * 1.5f));
    }
    Reverb(0.9f).Process(b, 0.35f, 0.78f);
    Declick(b);
    return Finish("shot_rifle", b);
}

ClipPtr ShotShotgun() {
    Buffer b(0.7);
    Noise n(37);
    Svf f;
    Osc boom;
    for (size_t i = 0; i < b.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        f.Run(n.Next(), 600 + 3500 * Env(t, 0, 0.06f), 0.6f);
        float blast = f.low * Env(t, 0.0005f, 0.14f) * 1.5f;
        float low = boom.Sine(40 + 80 * std::exp(-t / 0.05f)) * Env(t, 0.001f, 0.12f) * 1.1f;
        // A second, softer crack: the pellets leaving the barrel.
        float tail = t > 0.015f ? f.band * Env(t - 0.015f, 0.001f, 0.05f) * 0.6f : 0.f;
        b.Add(i, std::tanh((blast + low + tail) * 1.8f));
    }
    Reverb(1.1f).Process(b, 0.4f, 0.8f);
    Declick(b);
    return Finish("shot_shotgun", b);
}

ClipPtr ShotLaser() {
    Buffer b(0.4);
    Osc car, mod, lfo;
    for (size_t i = 0; i < b.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float hz = 500 + 2200 * std::exp(-t / 0.06f);
        float m = mod.Sine(hz * 1.5f) * 3.0f * Env(t, 0.001f, 0.08f);
        // Phase modulation: the modulator is added to the carrier's phase inside the sine, so the
        // phase is read directly and advanced by hand below. Calling Sine here would advance it a
        // second time. The depth starts near 3 radians and decays, so the tone goes from harsh to
        // plain.
        float v = std::sin(kTwoPi * car.phase + m) * Env(t, 0.002f, 0.11f);
        car.Advance(hz * (1 + 0.02f * lfo.Sine(40)));
        b.Add(i, v * 0.8f, 0.15f * std::sin(t * 30));
    }
    Reverb(0.7f).Process(b, 0.3f, 0.75f);
    Declick(b);
    return Finish("shot_laser", b);
}

ClipPtr ShotLauncher() {
    Buffer b(0.9);
    Noise n(41);
    Svf f;
    Osc rumble, pop;
    for (size_t i = 0; i < b.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        f.Run(n.Next(), 300 + 2500 * std::min(t / 0.5f, 1.f), 2.0f);
        float whoosh = f.band * Gate(t, 0.04f, 0.35f, 0.15f) * 1.2f;
        float thud = pop.Sine(90 * std::exp(-t / 0.1f) + 40) * Env(t, 0.001f, 0.09f);
        float low = rumble.Sine(55) * Gate(t, 0.02f, 0.3f, 0.2f) * 0.35f;
        // The pan drifts from -0.15 to 0.15 over the 0.9 s clip, so the shot seems to move away to
        // the right.
        b.Add(i, std::tanh((whoosh + thud + low) * 1.3f), 0.3f * (t / 0.9f) - 0.15f);
    }
    Reverb(1.2f).Process(b, 0.35f, 0.8f);
    Declick(b);
    return Finish("shot_launcher", b);
}

ClipPtr ShotPistol() {
    Buffer b(0.25);
    Noise n(53);
    Svf f;
    Osc o;
    for (size_t i = 0; i < b.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        f.Run(n.Next(), 3000, 1.2f);
        float v =
            f.band * Env(t, 0.0003f, 0.025f) * 1.5f + o.Square(320 - 200 * t, 0.5f) * Env(t, 0.001f, 0.02f) * 0.4f;
        b.Add(i, std::tanh(v * 1.4f));
    }
    Reverb(0.6f).Process(b, 0.3f, 0.7f);
    Declick(b);
    return Finish("shot_pistol", b);
}

ClipPtr Flame() {
    // A one-second loop: rendered over two seconds, the second cycle crossfaded onto the
    // first so the end flows into the start.
    const double len = 1.0;
    Buffer raw(len * 2);
    Noise n(61), pops(67);
    Svf f, g, c;
    Osc lfo;
    float crackle = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float x = n.Next();
        f.Run(x, 700 + 350 * lfo.Sine(2.0f) + 200 * std::sin(t * 11.0f), 0.7f);
        g.Run(x, 3500, 1.0f);
        // Crackles: rare impulses ringing through a bright filter.
        if (pops.Next() > 0.9992f) {
            crackle = 1;
        }
        crackle *= 0.993f;
        c.Run(x * crackle, 5000, 1.5f);
        raw.Add(i, f.low * 1.3f + g.band * 0.25f + c.band * 1.5f, 0.2f * std::sin(t * 3.1f));
    }
    Buffer b(len);
    size_t n1 = b.size() - 1; // exactly one second: the buffer holds one extra frame
    b.l.resize(n1);
    b.r.resize(n1);
    for (size_t i = 0; i < n1; ++i) {
        float k = static_cast<float>(i) / static_cast<float>(n1);
        // The output starts as raw frame n1 and ends as nearly pure raw frame n1 - 1. Those two
        // are neighbours in the raw noise, so jumping from the last frame back to the first
        // continues the same signal.
        b.l[i] = raw.l[i + n1] * (1 - k) + raw.l[i] * k;
        b.r[i] = raw.r[i + n1] * (1 - k) + raw.r[i] * k;
    }
    return Finish("flame", b, 0.7f, true);
}

// `variant` counts from 0 while the clip name counts from 1, matching SoundName. Each variant has
// its own seed and filter tone (500, 620, 740, 860 Hz), and even and odd ones lean to opposite
// sides, like two feet.
ClipPtr Footstep(int variant) {
    Buffer b(0.16);
    Noise n(71 + static_cast<uint32_t>(variant) * 13);
    Svf f, g;
    float tone = 500 + 120 * static_cast<float>(variant);
    for (size_t i = 0; i < b.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float x = n.Next();
        f.Run(x, tone, 1.4f);
        g.Run(x, 2800 + 400 * static_cast<float>(variant), 1.0f);
        float v = f.band * Env(t, 0.002f, 0.03f) * 1.5f + g.band * Env(t, 0.001f, 0.008f) * 0.5f;
        b.Add(i, v, variant % 2 == 0 ? -0.1f : 0.1f);
    }
    Declick(b);
    return Finish(("footstep_" + std::to_string(variant + 1)).c_str(), b, 0.6f);
}

ClipPtr CountdownTick() {
    Buffer b(0.25);
    Chime(b, 0, 84, 0.6f, 0.04f);
    Chime(b, 0, 96, 0.3f, 0.02f);
    Declick(b);
    return Finish("countdown_tick", b, 0.7f);
}

ClipPtr FinalSecond() {
    Buffer b(1.3);
    // These chimes would ring for up to 2.1 s, longer than the 1.3 s buffer. Add drops the excess
    // and Declick fades the cut.
    Chime(b, 0, 88, 0.6f, 0.3f, -0.1f);
    Chime(b, 0, 95, 0.4f, 0.25f, 0.1f);
    Chime(b, 0, 76, 0.5f, 0.35f);
    Reverb(1.0f).Process(b, 0.35f, 0.8f);
    Declick(b);
    return Finish("final_second", b, 0.8f);
}

ClipPtr MatchStart() {
    Buffer b(2.2);
    const float notes[4] = {72, 76, 79, 84};
    for (int i = 0; i < 4; ++i) {
        // Four rising notes start 0.11 s apart, the last at 0.33 s, leading to the chord and kick
        // at 0.46 s. Move those times together.
        Lead(b, 0.11 * i, 0.1, notes[i], 0.35f, -0.3f + 0.2f * static_cast<float>(i));
    }
    // The final chord, held like a horn section.
    for (float nn : {72.f, 76.f, 79.f, 84.f}) {
        Lead(b, 0.46, 0.8, nn, 0.22f, (nn - 78) / 10);
    }
    Kick(b, 0.46, 0.8f);
    Noise n(83);
    Svf f;
    for (size_t i = 0; i < Frame(0.5); ++i) {
        float t = static_cast<float>(i) / kRate;
        // A noise riser sweeps from 500 to 5500 Hz and is released at 0.45 s, just before the
        // chord lands.
        f.Run(n.Next(), 500 + 5000 * t / 0.5f, 2.0f);
        b.Add(i, f.band * Gate(t, 0.3f, 0.45f, 0.03f) * 0.5f);
    }
    Reverb(1.2f).Process(b, 0.45f, 0.82f);
    Declick(b);
    return Finish("match_start", b, 0.85f);
}

ClipPtr Pickup() {
    Buffer b(0.7);
    Chime(b, 0, 88, 0.5f, 0.08f, -0.2f);
    Chime(b, 0.07, 95, 0.5f, 0.15f, 0.2f);
    Chime(b, 0.12, 100, 0.25f, 0.12f);
    Reverb(0.8f).Process(b, 0.35f, 0.78f);
    Declick(b);
    return Finish("pickup", b, 0.75f);
}

ClipPtr CageOpen() {
    Buffer b(1.2);
    // Inharmonic partials of struck steel bars, a noise hit and a low thud.
    const float partials[6] = {220, 563, 921, 1340, 1873, 2510};
    const float decays[6] = {0.5f, 0.35f, 0.28f, 0.2f, 0.14f, 0.1f};
    for (int p = 0; p < 6; ++p) {
        Osc o;
        for (size_t i = 0; i < b.size(); ++i) {
            float t = static_cast<float>(i) / kRate;
            // Higher partials are quieter as well as shorter: the weight goes from 0.6 for the
            // first to about 0.18 for the sixth. Alternate partials go left and right.
            b.Add(i, o.Sine(partials[p]) * Env(t, 0.001f, decays[p]) * (0.5f / static_cast<float>(p + 1) + 0.1f),
                  p % 2 == 0 ? -0.3f : 0.3f);
        }
    }
    Noise n(97);
    Svf f;
    Osc thud;
    for (size_t i = 0; i < Frame(0.3); ++i) {
        float t = static_cast<float>(i) / kRate;
        f.Run(n.Next(), 2500, 0.8f);
        b.Add(i, f.band * Env(t, 0.0005f, 0.02f) * 1.2f + thud.Sine(70) * Env(t, 0.001f, 0.08f) * 0.8f);
    }
    // The latch: a second, lighter strike.
    for (int p = 2; p < 5; ++p) {
        Osc o;
        size_t s = Frame(0.18);
        for (size_t i = 0; i + s < b.size(); ++i) {
            float t = static_cast<float>(i) / kRate;
            b.Add(s + i, o.Sine(partials[p] * 1.12f) * Env(t, 0.001f, decays[p] * 0.6f) * 0.15f);
        }
    }
    Reverb(1.1f).Process(b, 0.4f, 0.8f);
    Declick(b);
    return Finish("cage_open", b, 0.8f);
}

ClipPtr Confetti() {
    Buffer b(1.6);
    // One noise source runs through all four pops, so each gets a different stretch of noise
    // without a seed of its own.
    Noise n(101);
    // Party poppers: a few bright pops.
    const double pops[4] = {0.0, 0.05, 0.13, 0.2};
    for (int k = 0; k < 4; ++k) {
        Svf f;
        size_t s = Frame(pops[k]);
        for (size_t i = 0; i < Frame(0.08); ++i) {
            float t = static_cast<float>(i) / kRate;
            f.Run(n.Next(), 1800 + 500 * static_cast<float>(k), 1.2f);
            b.Add(s + i, f.band * Env(t, 0.0005f, 0.015f) * 1.4f, -0.6f + 0.4f * static_cast<float>(k));
        }
    }
    // A rising glitter of chimes.
    Noise jitter(103);
    for (int k = 0; k < 14; ++k) {
        // The steps run 0, 5, 10, 15, 3, 8, 13, 1 and so on: short climbs that fall back, with no
        // step repeated in the 14 chimes. The jitter moves each by up to a semitone, and a second
        // draw sets its pan, so the order of the two draws affects the result.
        float note = 84 + static_cast<float>((k * 5) % 17) + jitter.Next();
        Chime(b, 0.12 + 0.06 * k, note, 0.18f, 0.08f, jitter.Next() * 0.8f);
    }
    Reverb(1.0f).Process(b, 0.4f, 0.8f);
    Declick(b);
    return Finish("confetti", b, 0.8f);
}

ClipPtr UiClick() {
    Buffer b(0.08);
    Osc o;
    Noise n(107);
    for (size_t i = 0; i < b.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // The falling pitch stays positive because the clip is short: at 0.08 s it is still 1020
        // Hz. A longer buffer would need another slope.
        float v = o.Sine(1500 - 6000 * t) * Env(t, 0.0005f, 0.012f) + n.Next() * Env(t, 0.0002f, 0.002f) * 0.3f;
        b.Add(i, v);
    }
    // The usual 2 ms fade-in would swallow most of the noise burst, whose own decay is 2 ms.
    Declick(b, 0.0005, 0.01);
    return Finish("ui_click", b, 0.6f);
}

// --- Music loops --------------------------------------------------------------------------------

struct Song {
    float bpm;
    int bars;
    // There must be at least `bars` chords, as the music recipes index by bar. Each needs four
    // notes: entry 0 drives the bass and entries 1 to 3 the pad.
    std::vector<std::vector<float>> chords; // one per bar, root first
};

// Renders events past the loop end into a longer buffer, folds the tail onto the start,
// and runs the reverb over two cycles so its tail wraps too: the loop joins seamlessly.
ClipPtr FinishLoop(const char* name, Buffer& long_, double loopSeconds, float reverbWet) {
    Buffer loop(loopSeconds);
    size_t n = loop.size() - 1; // the buffer holds one extra frame
    for (size_t i = 0; i < long_.size(); ++i) {
        // Anything after the loop point is added to the start. In a 9.6 s loop, a note tail at 9.7
        // s lands at 0.1 s, where it would sound on the next pass.
        loop.l[i % n] += long_.l[i];
        loop.r[i % n] += long_.r[i];
    }
    loop.l.resize(n);
    loop.r.resize(n);
    // The first pass starts with empty delay lines, so it lacks the reverb left over from a
    // previous pass. The second has it, and that is the one copied out.
    Buffer twice(2.0 * static_cast<double>(n) / kRate);
    for (size_t i = 0; i < twice.size(); ++i) {
        twice.l[i] = loop.l[i % n];
        twice.r[i] = loop.r[i % n];
    }
    Reverb(1.2f, 0.4f).Process(twice, reverbWet, 0.8f);
    for (size_t i = 0; i < n; ++i) {
        loop.l[i] = twice.l[n + i];
        loop.r[i] = twice.r[n + i];
    }
    return Finish(name, loop, 0.8f, true);
}

ClipPtr MusicHome() {
    // Relaxed and warm: I-V-vi-IV, soft drums, a plucked arpeggio.
    Song s{100, 4, {{48, 60, 64, 67}, {43, 59, 62, 67}, {45, 60, 64, 69}, {41, 60, 65, 69}}};
    // At 100 beats per minute a beat is 0.6 s, a bar 2.4 s and the loop about 9.6 s. The two extra
    // seconds in the buffer hold the tails of the last notes until FinishLoop folds them back.
    double beat = 60.0 / s.bpm;
    double bar = beat * 4;
    double loop = bar * s.bars;
    Buffer b(loop + 2);
    for (int i = 0; i < s.bars; ++i) {
        const auto& c = s.chords[static_cast<size_t>(i)];
        double t0 = bar * i;
        Pad(b, t0, bar - 0.2, {c[1], c[2], c[3]}, 0.06f);
        Bass(b, t0, beat * 1.5, c[0], 0.35f);
        Bass(b, t0 + beat * 2, beat * 0.9, c[0], 0.3f);
        Bass(b, t0 + beat * 3, beat * 0.9, c[0] + 7, 0.25f);
        const float arp[8] = {c[1] + 12, c[2] + 12, c[3] + 12, c[2] + 12, c[1] + 24, c[3] + 12, c[2] + 12, c[3] + 12};
        for (int k = 0; k < 8; ++k) {
            Pluck(b, t0 + beat * 0.5 * k, arp[k], 0.16f, k % 2 == 0 ? -0.35f : 0.35f, 0.22f);
        }
        for (int k = 0; k < 4; ++k) {
            if (k % 2 == 0) {
                Kick(b, t0 + beat * k, 0.45f);
            } else {
                // The seed depends on bar and beat, so no two snare hits in the loop use the same
                // noise. The hats do the same from another base.
                Snare(b, t0 + beat * k, 0.18f, 200u + static_cast<uint32_t>(i * 4 + k));
            }
        }
        for (int k = 0; k < 8; ++k) {
            Hat(b, t0 + beat * 0.5 * k, k % 2 == 1 ? 0.12f : 0.07f, false, 300u + static_cast<uint32_t>(i * 8 + k),
                0.3f);
        }
    }
    return FinishLoop("music_home", b, loop, 0.3f);
}

ClipPtr MusicMatching() {
    // Anticipation: minor, pulsing eighth-note bass, ticking sixteenths.
    Song s{120, 4, {{45, 57, 60, 64}, {41, 57, 60, 65}, {38, 57, 62, 65}, {40, 56, 59, 64}}};
    double beat = 60.0 / s.bpm;
    double bar = beat * 4;
    double loop = bar * s.bars;
    Buffer b(loop + 2);
    for (int i = 0; i < s.bars; ++i) {
        const auto& c = s.chords[static_cast<size_t>(i)];
        double t0 = bar * i;
        Pad(b, t0, bar - 0.1, {c[1], c[2], c[3]}, 0.05f);
        for (int k = 0; k < 8; ++k) {
            // Eight bass notes a bar, each shorter than its half beat so that they pulse; the
            // fourth and eighth jump up an octave.
            Bass(b, t0 + beat * 0.5 * k, beat * 0.35, c[0] + (k % 4 == 3 ? 12.f : 0.f), 0.3f);
        }
        for (int k = 0; k < 16; ++k) {
            Hat(b, t0 + beat * 0.25 * k, k % 4 == 2 ? 0.12f : 0.05f, false, 400u + static_cast<uint32_t>(i * 16 + k),
                -0.25f);
        }
        for (int k = 0; k < 4; ++k) {
            Kick(b, t0 + beat * k, 0.4f);
        }
        // Single notes one and a half and three and a half beats in, between the kicks, on
        // opposite sides.
        Pluck(b, t0 + beat * 1.5, c[3] + 12, 0.14f, 0.4f, 0.3f);
        Pluck(b, t0 + beat * 3.5, c[2] + 12, 0.12f, -0.4f, 0.3f);
    }
    return FinishLoop("music_matching", b, loop, 0.25f);
}

ClipPtr MusicMatch() {
    // Driving: four on the floor, backbeat, octave bass, a lead riff.
    Song s{128, 4, {{45, 57, 60, 64}, {41, 57, 60, 65}, {48, 55, 60, 64}, {43, 55, 59, 62}}};
    double beat = 60.0 / s.bpm;
    double bar = beat * 4;
    double loop = bar * s.bars;
    Buffer b(loop + 2);
    const float riff[8] = {0, 3, 7, 12, 10, 7, 3, 5};
    for (int i = 0; i < s.bars; ++i) {
        const auto& c = s.chords[static_cast<size_t>(i)];
        double t0 = bar * i;
        Pad(b, t0, bar - 0.1, {c[1], c[2], c[3]}, 0.035f);
        for (int k = 0; k < 8; ++k) {
            Bass(b, t0 + beat * 0.5 * k, beat * 0.3, c[0] + (k % 2 == 1 ? 12.f : 0.f), 0.32f);
        }
        for (int k = 0; k < 4; ++k) {
            Kick(b, t0 + beat * k, 0.6f);
            if (k % 2 == 1) {
                Snare(b, t0 + beat * k, 0.35f, 500u + static_cast<uint32_t>(i * 4 + k));
            }
            Hat(b, t0 + beat * (k + 0.5), 0.12f, true, 600u + static_cast<uint32_t>(i * 4 + k), 0.3f);
        }
        for (int k = 0; k < 16; ++k) {
            // A quiet closed hat on each sixteenth, panned left against the open off-beat hats on
            // the right.
            Hat(b, t0 + beat * 0.25 * k, 0.04f, false, 700u + static_cast<uint32_t>(i * 16 + k), -0.3f);
        }
        // The riff plays in the second and fourth bars, leaving the others open. It is built on
        // note 69 whatever the chord, and drops two semitones in the last bar.
        if (i % 2 == 1) {
            for (int k = 0; k < 8; ++k) {
                Lead(b, t0 + beat * 0.5 * k, beat * 0.35, 69 + riff[k] + (i == 3 ? -2.f : 0.f), 0.09f, 0.15f);
            }
        }
    }
    return FinishLoop("music_match", b, loop, 0.22f);
}

} // namespace

SoundId ShotSound(int index) {
    // In C++ the remainder of a negative number is zero or negative, so the count is added and the
    // remainder taken again: -1 gives the last variant. The cast below needs the shot ids to be
    // consecutive, starting at ShotBlaster.
    int i = ((index % kShotVariants) + kShotVariants) % kShotVariants;
    return static_cast<SoundId>(static_cast<int>(SoundId::ShotBlaster) + i);
}

SoundId FootstepSound(int index) {
    int i = ((index % kFootstepVariants) + kFootstepVariants) % kFootstepVariants;
    return static_cast<SoundId>(static_cast<int>(SoundId::Footstep1) + i);
}

const char* SoundName(SoundId id) {
    // The order must follow the SoundId values, and the names should match those the recipes pass
    // to Finish. The assertion below checks the count, so two swapped entries would still compile.
    static const char* names[] = {
        "shot_blaster", "shot_rifle", "shot_shotgun", "shot_laser", "shot_launcher",  "shot_pistol",    "flame",
        "footstep_1",   "footstep_2", "footstep_3",   "footstep_4", "countdown_tick", "final_second",   "match_start",
        "pickup",       "cage_open",  "confetti",     "ui_click",   "music_home",     "music_matching", "music_match"};
    static_assert(sizeof(names) / sizeof(names[0]) == static_cast<size_t>(SoundId::Count));
    int i = static_cast<int>(id);
    return i >= 0 && i < static_cast<int>(SoundId::Count) ? names[i] : "unknown";
}

// Makes a new clip on each call; SoundBank does the caching. A new id needs a case here and an
// entry in SoundName. PrefetchAll queues the ids below MusicHome by number and the music by name,
// so where an id is placed in the enum decides whether it is made ahead of time.
ClipPtr SynthesizeSound(SoundId id) {
    switch (id) {
    case SoundId::ShotBlaster:
        return ShotBlaster();
    case SoundId::ShotRifle:
        return ShotRifle();
    case SoundId::ShotShotgun:
        return ShotShotgun();
    case SoundId::ShotLaser:
        return ShotLaser();
    case SoundId::ShotLauncher:
        return ShotLauncher();
    case SoundId::ShotPistol:
        return ShotPistol();
    case SoundId::Flame:
        return Flame();
    case SoundId::Footstep1:
        return Footstep(0);
    case SoundId::Footstep2:
        return Footstep(1);
    case SoundId::Footstep3:
        return Footstep(2);
    case SoundId::Footstep4:
        return Footstep(3);
    case SoundId::CountdownTick:
        return CountdownTick();
    case SoundId::FinalSecond:
        return FinalSecond();
    case SoundId::MatchStart:
        return MatchStart();
    case SoundId::Pickup:
        return Pickup();
    case SoundId::CageOpen:
        return CageOpen();
    case SoundId::Confetti:
        return Confetti();
    case SoundId::UiClick:
        return UiClick();
    case SoundId::MusicHome:
        return MusicHome();
    case SoundId::MusicMatching:
        return MusicMatching();
    case SoundId::MusicMatch:
        return MusicMatch();
    case SoundId::Count:
        break;
    }
    // Reached for Count or a value outside the enum. Running out of memory is reported by an
    // exception instead, which SoundBank uses to mark the slot empty again.
    return nullptr;
}

} // namespace cagebreak
