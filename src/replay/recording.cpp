/*
 * Turns a match recording into bytes and back, refusing damaged input with a message instead of
 * throwing. Writer appends fields to a growing buffer, and Reader takes them back in the same
 * order, so a field changed on one side must change on the other. Reader keeps its first error and
 * hands out zeros from then on, which lets ReadRecording run through many fields before it looks
 * at the error. The checksum at the end is compared after the structure has been read.
 */
#include "replay/recording.h"

#include "platform/core/fnv.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace cagebreak::replay {

namespace {

uint64_t Checksum(std::span<const std::byte> bytes) {
    return Fnv1a(bytes.data(), bytes.size());
}

class Writer {
public:
    void Bytes(const void* data, size_t n) {
        const auto* p = static_cast<const std::byte*>(data);
        out.insert(out.end(), p, p + n);
    }
    // Shifting an unsigned copy puts the low byte first on hosts of either byte order, and
    // negative values keep their bit pattern: a u16 of 0x0102 is written as 02 01.
    template <class T> void Int(T v) {
        using U = std::make_unsigned_t<T>;
        U u = static_cast<U>(v);
        for (size_t i = 0; i < sizeof(T); ++i) {
            out.push_back(static_cast<std::byte>((u >> (8 * i)) & 0xff));
        }
    }
    // Floats travel as their exact bits, so no rounding can creep into a replay.
    void F32(float v) { Int(std::bit_cast<uint32_t>(v)); }
    void F64(double v) { Int(std::bit_cast<uint64_t>(v)); }
    void Vec(Vec2 v) {
        F32(v.x);
        F32(v.y);
    }
    // A length byte (u8, or u16 when `wide`) and at most kMaxTextLength bytes.
    void Text(const std::string& s, bool wide) {
        // The cap of 255 is also the largest count a u8 holds, so the narrow form cannot wrap.
        size_t n = std::min(s.size(), kMaxTextLength);
        if (wide) {
            Int(static_cast<uint16_t>(n));
        } else {
            Int(static_cast<uint8_t>(n));
        }
        Bytes(s.data(), n);
    }

    std::vector<std::byte> out;
};

// Reads forward through the span; the first failure sticks, and reads after it yield zeros.
class Reader {
public:
    explicit Reader(std::span<const std::byte> bytes) : bytes_(bytes) {}

    size_t left() const { return bytes_.size() - at_; }
    size_t at() const { return at_; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // Later failures are often only a result of the first, so just the first message and its
    // position are kept.
    void Fail(const std::string& what) {
        if (error_.empty()) {
            error_ = what + " (at byte " + std::to_string(at_) + ")";
        }
    }
    // Marks the read of `what` as cut short when fewer than `n` bytes are left.
    bool Need(size_t n, const char* what) {
        if (failed()) {
            return false;
        }
        // Comparing with what is left, rather than adding n to the position, cannot overflow
        // however large n is.
        if (left() < n) {
            Fail(std::string("the file ends inside ") + what + ": truncated");
            return false;
        }
        return true;
    }
    // On failure the position stays where it was and the result is zero.
    template <class T> T Int(const char* what) {
        if (!Need(sizeof(T), what)) {
            return T{};
        }
        std::make_unsigned_t<T> u = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            u |= static_cast<std::make_unsigned_t<T>>(static_cast<uint8_t>(bytes_[at_ + i])) << (8 * i);
        }
        at_ += sizeof(T);
        return static_cast<T>(u);
    }
    // A finite number; NaN or infinity is damage.
    float F32(const char* what) {
        // A read that ran short gives zero bits, which are a finite 0, so the truncation message
        // stands.
        float v = std::bit_cast<float>(Int<uint32_t>(what));
        if (!std::isfinite(v)) {
            Fail(std::string(what) + " is not a finite number");
            return 0;
        }
        return v;
    }
    double F64(const char* what) {
        double v = std::bit_cast<double>(Int<uint64_t>(what));
        if (!std::isfinite(v)) {
            Fail(std::string(what) + " is not a finite number");
            return 0;
        }
        return v;
    }
    Vec2 Vec(const char* what) {
        // Two statements fix the order of x and y; as arguments of one call they could be
        // evaluated in either order.
        float x = F32(what);
        float y = F32(what);
        return Vec2(x, y);
    }
    std::string Text(size_t n, const char* what) {
        // Tested before Need, so an overlong length is reported as such and not as a truncated
        // file.
        if (n > kMaxTextLength) {
            Fail(std::string(what) + " is " + std::to_string(n) + " bytes long, more than " +
                 std::to_string(kMaxTextLength));
            return {};
        }
        if (!Need(n, what)) {
            return {};
        }
        std::string s(reinterpret_cast<const char*>(bytes_.data() + at_), n);
        at_ += n;
        return s;
    }

private:
    std::span<const std::byte> bytes_;
    size_t at_ = 0;
    std::string error_;
};

constexpr size_t kControlsBytes = 2 + 11 * 4;
// The smallest frame: length, wall clock and the parts byte.
constexpr size_t kMinFrameBytes = 8 + 8 + 1;
constexpr uint8_t kHasControls = 1 << 0;
constexpr uint8_t kHasClicks = 1 << 1;

void WriteControls(Writer& w, const Controls& c) {
    w.Int(c.buttons);
    w.Vec(c.keyAxes);
    w.F32(c.aimPoint.x);
    w.F32(c.aimPoint.y);
    w.F32(c.aimPoint.z);
    w.Vec(c.moveStick);
    w.Vec(c.aimStick);
    w.Vec(c.padLeft);
    w.Vec(c.padRight);
}

// A bad value does not stop the reading: Fail is recorded, the remaining fields come back as
// zeros, and the caller drops the result.
Controls ReadControls(Reader& r) {
    Controls c;
    c.buttons = r.Int<uint16_t>("a frame's buttons");
    if ((c.buttons & ~kAllButtons) != 0) {
        r.Fail("a frame's buttons have unknown bits set");
    }
    c.keyAxes = r.Vec("the key axes");
    float x = r.F32("the aim point");
    float y = r.F32("the aim point");
    float z = r.F32("the aim point");
    c.aimPoint = Vec3(x, y, z);
    c.moveStick = r.Vec("the moving stick");
    c.aimStick = r.Vec("the aiming stick");
    c.padLeft = r.Vec("the pad's left stick");
    c.padRight = r.Vec("the pad's right stick");
    // Stick and axis values live in [-1, 1]; anything far outside is damage.
    for (Vec2 v : {c.keyAxes, c.moveStick, c.aimStick, c.padLeft, c.padRight}) {
        // The slack above 1 lets 1.2 pass and stops 1.6. The aim point is left out because it is a
        // world position, not an axis.
        if (std::abs(v.x) > 1.5f || std::abs(v.y) > 1.5f) {
            r.Fail("a stick or axis value is out of range");
        }
    }
    return c;
}

} // namespace

// The header is built apart because its size is written ahead of it. Its fixed fields take 8 + 4 +
// 1 + 8 + 2 = 23 bytes, so a three-letter content version gives 26, and the longest text gives
// 278, well within a u16.
std::vector<std::byte> WriteRecording(const Recording& rec) {
    Writer header;
    header.Int(rec.seed);
    header.Int(rec.matchTime);
    header.Int(rec.settings);
    header.F64(rec.wallClockStart);
    header.Text(rec.contentVersion, true);

    Writer w;
    w.Bytes(kMagic, sizeof kMagic);
    w.Int(kFormatVersion);
    w.Int(static_cast<uint16_t>(header.out.size()));
    w.Bytes(header.out.data(), header.out.size());
    w.Int(static_cast<uint32_t>(rec.frames.size()));
    for (const Frame& f : rec.frames) {
        w.F64(f.length);
        w.F64(f.wallClock);
        // An empty click list leaves its bit clear and writes no count; ReadRecording refuses a
        // count of zero.
        uint8_t parts = (f.controls ? kHasControls : 0) | (f.clicks.empty() ? 0 : kHasClicks);
        w.Int(parts);
        if (f.controls) {
            WriteControls(w, *f.controls);
        }
        if (!f.clicks.empty()) {
            size_t n = std::min(f.clicks.size(), kMaxClicksPerFrame);
            w.Int(static_cast<uint8_t>(n));
            for (size_t i = 0; i < n; ++i) {
                w.Text(f.clicks[i], false);
            }
        }
    }
    // The sum is computed before Int appends it, so it covers everything up to but not including
    // itself.
    w.Int(Checksum(w.out));
    // A member of a local is not moved implicitly on return; without the move the whole buffer
    // would be copied.
    return std::move(w.out);
}

std::variant<Recording, ReadError> ReadRecording(std::span<const std::byte> bytes) {
    Reader r(bytes);
    Recording rec;
    // The size test comes first so that memcmp never reads past a short span.
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        return ReadError{"not a match recording (no CBRECORD mark at the start)"};
    }
    r.Text(sizeof kMagic, "the mark");
    uint16_t version = r.Int<uint16_t>("the format version");
    // Returns at once, since the fields that follow are only known for this version. A file cut
    // off here skips the test and reports truncation instead of version 0.
    if (!r.failed() && version != kFormatVersion) {
        return ReadError{"a recording of format version " + std::to_string(version) + "; this game reads version " +
                         std::to_string(kFormatVersion)};
    }
    uint16_t headerBytes = r.Int<uint16_t>("the header size");
    size_t headerStart = r.at();
    rec.seed = r.Int<uint64_t>("the seed");
    rec.matchTime = r.Int<int32_t>("the match time");
    if (!r.failed() && rec.matchTime != -1 && (rec.matchTime < 1 || rec.matchTime > 3600)) {
        r.Fail("the match time " + std::to_string(rec.matchTime) + " s is out of range");
    }
    rec.settings = r.Int<uint8_t>("the settings");
    if ((rec.settings & ~kAllSettings) != 0) {
        r.Fail("the settings have unknown bits set");
    }
    rec.wallClockStart = r.F64("the starting wall clock");
    uint16_t versionLength = r.Int<uint16_t>("the content version's length");
    rec.contentVersion = r.Text(versionLength, "the content version");
    // The size stored in the header must equal the bytes just consumed, text included, or the
    // frame count would be read from the wrong place.
    if (!r.failed() && r.at() - headerStart != headerBytes) {
        r.Fail("the header says it is " + std::to_string(headerBytes) + " bytes, but holds " +
               std::to_string(r.at() - headerStart));
    }
    uint32_t frames = r.Int<uint32_t>("the frame count");
    // The count is limited by the bytes left after setting aside 8 for the checksum: with 42 left,
    // 34 / 17 allows two frames. The inner min stops the subtraction wrapping when fewer than 8
    // remain. This must pass before reserve, or a damaged count could ask for a huge allocation.
    if (!r.failed() && (frames > kMaxFrames || frames > (r.left() - std::min<size_t>(r.left(), 8)) / kMinFrameBytes)) {
        r.Fail("the frame count " + std::to_string(frames) + " is more than the file can hold");
    }
    if (!r.failed()) {
        rec.frames.reserve(frames);
    }
    for (uint32_t i = 0; i < frames && !r.failed(); ++i) {
        Frame f;
        f.length = r.F64("a frame's length");
        if (!r.failed() && (f.length < 0 || f.length > 3600)) {
            r.Fail("frame " + std::to_string(i) + " lasts " + std::to_string(f.length) + " s");
        }
        f.wallClock = r.F64("a frame's wall clock");
        uint8_t parts = r.Int<uint8_t>("a frame's parts");
        if ((parts & ~(kHasControls | kHasClicks)) != 0) {
            r.Fail("frame " + std::to_string(i) + " has unknown parts");
        }
        if ((parts & kHasControls) != 0 && r.Need(kControlsBytes, "a frame's controls")) {
            f.controls = ReadControls(r);
        }
        if ((parts & kHasClicks) != 0) {
            uint8_t n = r.Int<uint8_t>("a frame's click count");
            // Also bounds the loop below, which does not run once this has failed.
            if (!r.failed() && (n == 0 || n > kMaxClicksPerFrame)) {
                r.Fail("frame " + std::to_string(i) + " has " + std::to_string(n) + " clicks");
            }
            for (uint8_t k = 0; k < n && !r.failed(); ++k) {
                uint8_t length = r.Int<uint8_t>("a click's length");
                f.clicks.push_back(r.Text(length, "a click's button path"));
            }
        }
        // A frame that failed partway is still added, but the error check after the loop discards
        // the whole recording.
        rec.frames.push_back(std::move(f));
    }
    // Taken before the checksum is read, so the sum is compared over exactly the bytes ahead of
    // it.
    size_t checked = r.at();
    uint64_t sum = r.Int<uint64_t>("the checksum");
    // One test covers every field above, because the first error sticks; nothing in rec may be
    // used before it.
    if (r.failed()) {
        return ReadError{r.error()};
    }
    if (r.left() != 0) {
        return ReadError{std::to_string(r.left()) + " bytes follow the end of the recording"};
    }
    // Catches damage that still parses, such as a flipped bit in a frame's wall clock that leaves
    // a finite number.
    if (sum != Checksum(bytes.first(checked))) {
        return ReadError{"the checksum does not match: the recording is damaged"};
    }
    return rec;
}

// Versions are compared as plain text with no notion of newer or older, so any difference refuses
// the replay.
std::optional<std::string> CheckContentVersion(const Recording& recording, const std::string& contentVersion) {
    if (recording.contentVersion == contentVersion) {
        return std::nullopt;
    }
    return "the recording was made with content version " + recording.contentVersion + ", this game has " +
           contentVersion + ": it cannot be replayed";
}

} // namespace cagebreak::replay
