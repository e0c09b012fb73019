/*
 * Captures a match frame by frame and later drives a world from what was captured. On both sides
 * the wall clock sets the pace: the recorder's clock appends a frame that the control and click
 * hooks then fill in, and the replayer's clock moves an index that its hooks read through
 * Current(). So the order of calls is fixed: MakeClock before the World is built, Attach once the
 * arena is set up, then the frames. Clocks and hooks point back into the recorder or replayer,
 * which must outlive the world.
 */
#include "app/match_replay.h"

#include "app/autoplay.h"
#include "app/options.h"
#include "app/pad_pilot.h"
#include "hud/player_controls.h"
#include "match/arena_manager.h"
#include "platform/core/clock.h"
#include "platform/core/fnv.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"
#include "scenes/arena_session.h"
#include "scenes/hero_table.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace cagebreak::app {

namespace {

// Each button of the controls and its bit in a recording, one table for both ways.
struct ButtonBit {
    bool PlayerControls::*field;
    uint16_t bit;
};
// Both conversions loop over this table, so a new button needs only a row here, with a bit no
// other row uses.
constexpr ButtonBit kButtonBits[] = {
    {&PlayerControls::touchMode, replay::kTouchMode},   {&PlayerControls::rightDown, replay::kRightDown},
    {&PlayerControls::rightHeld, replay::kRightHeld},   {&PlayerControls::rightUp, replay::kRightUp},
    {&PlayerControls::aimHit, replay::kAimHit},         {&PlayerControls::leftFire, replay::kLeftFire},
    {&PlayerControls::itemKey, replay::kItemKey},       {&PlayerControls::rollKey, replay::kRollKey},
    {&PlayerControls::rescueKey, replay::kRescueKey},   {&PlayerControls::aimStickHeld, replay::kAimStickHeld},
    {&PlayerControls::aimStickUp, replay::kAimStickUp}, {&PlayerControls::padConnected, replay::kPadConnected},
    {&PlayerControls::padRoll, replay::kPadRoll},       {&PlayerControls::padItem, replay::kPadItem},
    {&PlayerControls::padRescue, replay::kPadRescue},
};

// The axes, sticks and points are copied by hand here and again in FromRecord; a field added to
// one must be added to the other or it is lost on the way.
replay::Controls ToRecord(const PlayerControls& c) {
    replay::Controls r;
    for (const ButtonBit& b : kButtonBits) {
        if (c.*b.field) {
            r.buttons = static_cast<uint16_t>(r.buttons | b.bit);
        }
    }
    r.keyAxes = c.keyAxes;
    r.aimPoint = c.aimPoint;
    r.moveStick = c.moveStick;
    r.aimStick = c.aimStick;
    r.padLeft = c.padLeft;
    r.padRight = c.padRight;
    return r;
}

PlayerControls FromRecord(const replay::Controls& r) {
    PlayerControls c;
    for (const ButtonBit& b : kButtonBits) {
        // Assigns false as well as true, so the result doesn't depend on the defaults
        // PlayerControls gives these buttons.
        c.*b.field = (r.buttons & b.bit) != 0;
    }
    c.keyAxes = r.keyAxes;
    c.aimPoint = r.aimPoint;
    c.moveStick = r.moveStick;
    c.aimStick = r.aimStick;
    c.padLeft = r.padLeft;
    c.padRight = r.padRight;
    return c;
}

// Only a file that cannot be opened gives nullopt; an empty one gives an empty string.
// ContentVersion hashes the two cases differently.
std::optional<std::string> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first shown button at the end of `path` under `o`, matching names segment by segment.
Button* FindButton(GameObject& o, const std::string& path, size_t from) {
    // For "Root/Child/Button" the calls start at 0, 5 and 11; the last finds no slash, takes the
    // rest as the name and looks for the Button there.
    size_t slash = path.find('/', from);
    std::string name = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (o.name() != name || !o.activeInHierarchy()) {
        return nullptr;
    }
    if (slash == std::string::npos) {
        return o.GetComponent<Button>();
    }
    // A same-named child without a match does not end the search: its siblings are tried in order,
    // and the first button found wins.
    for (GameObject* c : o.children()) {
        if (Button* b = FindButton(*c, path, slash + 1)) {
            return b;
        }
    }
    return nullptr;
}

// The match time plus a minute of slack, in frames: 120 seconds at 1/60 gives about 10800. It
// keeps a match that never shows its results from looping forever.
int64_t FrameLimit(const ArenaManager& am, double frame) {
    return static_cast<int64_t>((am.timeOfMatch + 60) / frame);
}

} // namespace

std::string ContentVersion() {
    uint64_t h = kFnvBasis;
    for (const char* table : {"/heroes.json", "/robots.json"}) {
        // Each table's hash seeds the next, so the order of the two names is part of the version.
        // A missing table is hashed as its own text, which sets it apart from an empty one.
        h = Fnv1a(ReadWhole(ContentDir() + table).value_or(std::string("missing ") + table), h);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%s+%016llx", CAGEBREAK_VERSION, static_cast<unsigned long long>(h));
    return text;
}

// Climbs to the root, putting each parent's name in front. FindButton reads the path the other
// way, so the two must agree on the separator.
std::string ObjectPath(const GameObject& o) {
    std::string path = o.name();
    for (const GameObject* p = o.parent(); p != nullptr; p = p->parent()) {
        path = p->name() + "/" + path;
    }
    return path;
}

// --- Recording -------------------------------------------------------------------------------

class MatchRecorder::Clock final : public WallClock {
public:
    Clock(std::unique_ptr<WallClock> source, replay::Recording& rec) : source_(std::move(source)), rec_(rec) {
        // Reads the source once before any frame exists, so that setup code already gets a valid
        // time and the replayer's clock can start from the same value.
        now_ = source_->NowSeconds();
        rec_.wallClockStart = now_;
    }
    double NowSeconds() const override { return now_; }
    void AdvanceFrame(double unscaledDt) override {
        // The source has to move first; the reading taken after it is the one that the new frame
        // stores and NowSeconds returns until the next advance.
        source_->AdvanceFrame(unscaledDt);
        now_ = source_->NowSeconds();
        replay::Frame f;
        f.length = unscaledDt;
        f.wallClock = now_;
        rec_.frames.push_back(std::move(f));
    }

private:
    std::unique_ptr<WallClock> source_;
    replay::Recording& rec_;
    double now_ = 0;
};

MatchRecorder::MatchRecorder(replay::Recording header) : recording_(std::move(header)) {
    // The header may come with frames; they are dropped so that the first advance of the clock
    // creates the first frame.
    recording_.frames.clear();
}

MatchRecorder::~MatchRecorder() = default;

std::unique_ptr<WallClock> MatchRecorder::MakeClock(std::unique_ptr<WallClock> source) {
    return std::make_unique<Clock>(std::move(source), recording_);
}

void MatchRecorder::Attach(World& world) {
    world.AddSystem<PlayerControlsTap>().consume = [this](PlayerControls& c) {
        // Controls read before the clock's first advance have no frame to go to and are skipped. A
        // second read in one frame replaces the first.
        if (!recording_.frames.empty()) {
            recording_.frames.back().controls = ToRecord(c);
        }
    };
    if (UiSystem* ui = GetUi(world)) {
        ui->onButtonClick = [this](Button& b) {
            // The same guard as for the controls: a click during setup belongs to no frame.
            if (recording_.frames.empty()) {
                return;
            }
            replay::Frame& f = recording_.frames.back();
            if (f.clicks.size() < replay::kMaxClicksPerFrame) {
                f.clicks.push_back(ObjectPath(b.gameObject()));
            } else {
                log::Warning("record: more than 16 clicks in one frame; the rest are not kept");
            }
        };
    }
}

std::optional<std::string> MatchRecorder::Save(const std::string& path) const {
    std::vector<std::byte> bytes = replay::WriteRecording(recording_);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return "cannot write the recording to '" + path + "'";
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the last bytes, so a full disk may show up only here; the stream is tested
    // again afterwards for that reason.
    out.close();
    if (!out) {
        return "cannot write the recording to '" + path + "'";
    }
    return std::nullopt;
}

// --- Replay -------------------------------------------------------------------------------------

class MatchReplayer::Clock final : public WallClock {
public:
    explicit Clock(MatchReplayer& owner) : owner_(owner), now_(owner.recording_.wallClockStart) {}
    double NowSeconds() const override { return now_; }
    void AdvanceFrame(double) override {
        // Runs before the frame's input and controls are handled, so that Current() already names
        // the frame being played. Past the last frame the index still grows, but the time stays at
        // its last value.
        ++owner_.frame_;
        if (const replay::Frame* f = owner_.Current()) {
            now_ = f->wallClock;
        }
    }

private:
    MatchReplayer& owner_;
    double now_;
};

// Presses the frame's recorded buttons at its input step, where the pointer's clicks came.
class MatchReplayer::Presser final : public InputSource {
public:
    Presser(MatchReplayer& owner, World& world) : owner_(owner), world_(world) {}
    void Poll(InputSystem&, uint64_t) override {
        const replay::Frame* f = owner_.Current();
        if (f == nullptr) {
            return;
        }
        // Clicks are replayed in recorded order, and each path is looked up only after the
        // previous click has run. Pressing happens outside the walk over the roots, as a click may
        // change the objects.
        for (const std::string& path : f->clicks) {
            Button* found = nullptr;
            for (GameObject* root : world_.Roots()) {
                if ((found = FindButton(*root, path, 0)) != nullptr) {
                    break;
                }
            }
            if (found == nullptr) {
                // A missing button is counted and passed over, so the replay runs on and the
                // caller learns of it through mismatches().
                ++owner_.mismatches_;
                log::Warning("replay: the button " + path + " is not on screen");
                continue;
            }
            found->Click();
        }
    }

private:
    MatchReplayer& owner_;
    World& world_;
};

MatchReplayer::MatchReplayer(replay::Recording recording) : recording_(std::move(recording)) {}

MatchReplayer::~MatchReplayer() = default;

std::variant<replay::Recording, std::string> MatchReplayer::Load(const std::string& path) {
    std::optional<std::string> bytes = ReadWhole(path);
    if (!bytes) {
        return "cannot read the recording '" + path + "'";
    }
    // The span only views the string's characters, so `bytes` has to stay alive through the read.
    auto read = replay::ReadRecording(std::as_bytes(std::span(bytes->data(), bytes->size())));
    if (auto* error = std::get_if<replay::ReadError>(&read)) {
        return "'" + path + "' cannot be replayed: " + error->message;
    }
    replay::Recording rec = std::move(std::get<replay::Recording>(read));
    // Comes after the parse because the version is inside the file. Other hero or robot tables
    // would make the same input lead to a different match.
    if (auto refused = replay::CheckContentVersion(rec, ContentVersion())) {
        return "'" + path + "': " + *refused;
    }
    return rec;
}

const replay::Frame* MatchReplayer::Current() const {
    // The index is 1-based: 0 means the clock has not advanced yet, and with 3 frames the values 1
    // to 3 give entries 0 to 2 while 4 gives null.
    if (frame_ == 0 || frame_ > recording_.frames.size()) {
        return nullptr;
    }
    return &recording_.frames[frame_ - 1];
}

double MatchReplayer::FrameLength(size_t index) const {
    return index < recording_.frames.size() ? recording_.frames[index].length : 1.0 / 60.0;
}

std::unique_ptr<WallClock> MatchReplayer::MakeClock() {
    return std::make_unique<Clock>(*this);
}

void MatchReplayer::Attach(World& world) {
    world.AddSystem<PlayerControlsTap>().consume = [this](PlayerControls& c) {
        const replay::Frame* f = Current();
        if (f == nullptr || !f->controls) {
            ++mismatches_;
            // Neutral controls take the place of the live ones, so that a real key or mouse cannot
            // steer a match that has left its recording.
            c = PlayerControls{};
            return;
        }
        c = FromRecord(*f->controls);
    };
    if (UiSystem* ui = GetUi(world)) {
        ui->ignorePointers = true;
    }
    if (InputSystem* input = GetInput(world)) {
        // The input system is handed a reference, while the replayer owns the presser and must
        // therefore outlive the world's last poll.
        presser_ = std::make_unique<Presser>(*this, world);
        input->AddSource(*presser_);
    }
}

// --- Windowless runs ------------------------------------------------------------------------------

namespace {} // namespace

void PrintMatchEnd(World& world, const std::string& head) {
    std::cout << head << "\n" << ResultTableText();
    char hash[40];
    std::snprintf(hash, sizeof hash, "state hash %016llx\n", static_cast<unsigned long long>(MatchStateHash(world)));
    std::cout << hash << std::flush;
}

ArenaRunSettings RecordedSettings(const replay::Recording& rec) {
    ArenaRunSettings s;
    // RecordingHeader stores -1 when no match time was given; the arena's own default then stays
    // in place.
    if (rec.matchTime > 0) {
        s.matchTime = rec.matchTime;
    }
    s.autoConfirm = (rec.settings & replay::kAutoConfirm) != 0;
    s.colorBlind = (rec.settings & replay::kColorBlind) != 0;
    return s;
}

// With the unattended player auto-confirm is off even if asked for, since that player confirms the
// screens itself. Otherwise a windowless run, a screenshot or the option itself turns it on.
replay::Recording RecordingHeader(const Options& opt) {
    replay::Recording rec;
    rec.seed = opt.seed;
    rec.matchTime = opt.matchTime.value_or(-1);
    // Nobody presses anything in a run without the unattended player or a window.
    bool autoConfirm = !opt.autoplay && (opt.headless || opt.autoConfirm || !opt.screenshot.empty());
    rec.settings =
        static_cast<uint8_t>((autoConfirm ? replay::kAutoConfirm : 0) | (opt.colorBlind ? replay::kColorBlind : 0));
    rec.contentVersion = ContentVersion();
    return rec;
}

void AddArenaAutoplay(World& world, uint64_t seed) {
    auto& player = world.CreateObject("Autoplayer").AddComponent<Autoplayer>();
    player.seed = seed;
    world.CreateObject("PadPilot").AddComponent<PadPilot>().seed = seed;
}

// Returns 0 on success and 1 on failure. The recorder is declared before the world and so
// destroyed after it, which the clock and hooks need.
int RunArenaRecordHeadless(const Options& opt) {
    MatchRecorder recorder(RecordingHeader(opt));
    WorldOptions wo;
    wo.seed = opt.seed;
    wo.wallClock = recorder.MakeClock(std::make_unique<VirtualWallClock>());
    World world(std::move(wo));
    // Taken from the header rather than from the options, so that this run and its replay build
    // the arena through the same function and the same values.
    ArenaRunSettings settings = RecordedSettings(recorder.recording());
    settings.navCacheDir = NavCacheDir();
    if (!SetUpArenaTest(world, settings)) {
        std::cerr << "cagebreak: the content tables could not be read (see the log)\n";
        return 1;
    }
    recorder.Attach(world);
    if (opt.autoplay) {
        AddArenaAutoplay(world, opt.seed);
    }
    ArenaManager* am = ArenaManager::Instance();
    if (am == nullptr) {
        std::cerr << "cagebreak: the arena has no director\n";
        return 1;
    }
    constexpr double kFrame = 1.0 / 60.0;
    int64_t limit = FrameLimit(*am, kFrame);
    int64_t frames = 0;
    for (; frames < limit && !am->resultsShown(); ++frames) {
        world.Frame(kFrame);
    }
    if (!am->resultsShown()) {
        std::cerr << "cagebreak: the match did not reach its results in time\n";
        return 1;
    }
    // Without a file name the match is still played and its table and hash printed. Saving comes
    // before printing, so a failed write gives no result table.
    if (!opt.record.empty()) {
        if (auto error = recorder.Save(opt.record)) {
            std::cerr << "cagebreak: " << *error << "\n";
            return 1;
        }
    }
    PrintMatchEnd(world,
                  "recorded " + std::to_string(frames) + " frames" + (opt.record.empty() ? "" : " to " + opt.record));
    return 0;
}

// Returns 2 when the recording cannot be loaded, 1 when the arena cannot be set up and 3 when the
// match ran but did not follow the recording.
int RunReplayHeadless(const Options& opt) {
    auto loaded = MatchReplayer::Load(opt.replay);
    if (auto* error = std::get_if<std::string>(&loaded)) {
        std::cerr << "cagebreak: " << *error << "\n";
        return 2;
    }
    MatchReplayer replayer(std::move(std::get<replay::Recording>(loaded)));
    WorldOptions wo;
    wo.seed = replayer.recording().seed;
    wo.wallClock = replayer.MakeClock();
    World world(std::move(wo));
    ArenaRunSettings settings = RecordedSettings(replayer.recording());
    settings.navCacheDir = NavCacheDir();
    if (!SetUpArenaTest(world, settings)) {
        std::cerr << "cagebreak: the content tables could not be read (see the log)\n";
        return 1;
    }
    replayer.Attach(world);
    // Entry i holds the length passed in before the clock advances to frame i + 1, so the loop
    // counter and the replayer's index stay in step.
    for (size_t i = 0; i < replayer.frameCount(); ++i) {
        world.Frame(replayer.FrameLength(i));
    }
    PrintMatchEnd(world, "replayed " + std::to_string(replayer.frameCount()) + " frames of " + opt.replay);
    // Checked after the results are printed, so that the table and hash of a diverged replay can
    // still be compared with the recorded ones.
    if (replayer.mismatches() > 0) {
        std::cerr << "cagebreak: the replay went its own way in " << replayer.mismatches() << " frames\n";
        return 3;
    }
    return 0;
}

} // namespace cagebreak::app
