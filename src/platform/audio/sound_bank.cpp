// The process-wide clip cache: each clip is made once, on a worker or by whoever needs it
// first, and everyone else shares the same immutable samples.

#include "platform/audio/clips.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace cagebreak {

namespace {

constexpr size_t kClips = static_cast<size_t>(SoundId::Count);

enum class SlotState { Empty, Making, Ready };

struct Slot {
    SlotState state = SlotState::Empty;
    ClipPtr clip;
};

} // namespace

struct SoundBank::State {
    int maxWorkers = 0;
    mutable std::mutex mutex;
    std::condition_variable changed; // a slot became ready or empty again, or a worker left
    std::array<Slot, kClips> slots;
    std::deque<size_t> queue;
    std::vector<std::thread> threads;
    int running = 0; // workers that have not yet left
    int making = 0;  // slots being made, by workers or by callers of Get
    int synthesized = 0;
    bool stopping = false;

    // Under the lock: starts workers for queued clips when none are running. A worker
    // leaves only once the queue is empty, so while one runs it will also take new items.
    void StartWorkers(SoundBank& bank) {
        if (running > 0 || stopping || queue.empty() || maxWorkers == 0) {
            return;
        }
        // Threads that have left have nothing more to do than return; join before reuse.
        for (std::thread& t : threads) {
            t.join();
        }
        threads.clear();
        int n = std::min<int>(maxWorkers, static_cast<int>(queue.size()));
        running = n;
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([&bank] { bank.Work(); });
        }
    }
};

SoundBank::SoundBank(int workers) : state_(std::make_unique<State>()) {
    state_->maxWorkers = std::max(workers, 0);
}

SoundBank::~SoundBank() {
    StopWorkers();
}

SoundBank& SoundBank::Shared() {
    static SoundBank bank;
    return bank;
}

int SoundBank::DefaultWorkers() {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 3);
}

ClipPtr SoundBank::Get(SoundId id) {
    size_t i = static_cast<size_t>(id);
    if (i >= kClips) {
        return nullptr;
    }
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.slots[i].state != SlotState::Making; });
    if (s.slots[i].state == SlotState::Ready) {
        return s.slots[i].clip;
    }
    s.slots[i].state = SlotState::Making;
    ++s.making;
    lock.unlock();
    ClipPtr clip;
    try {
        clip = SynthesizeSound(id);
    } catch (...) {
        lock.lock();
        s.slots[i].state = SlotState::Empty;
        --s.making;
        s.changed.notify_all();
        throw;
    }
    lock.lock();
    s.slots[i] = Slot{SlotState::Ready, clip};
    --s.making;
    ++s.synthesized;
    s.changed.notify_all();
    return clip;
}

ClipPtr SoundBank::TryGet(SoundId id) const {
    size_t i = static_cast<size_t>(id);
    if (i >= kClips) {
        return nullptr;
    }
    std::lock_guard lock(state_->mutex);
    return state_->slots[i].state == SlotState::Ready ? state_->slots[i].clip : nullptr;
}

void SoundBank::PrefetchAll() {
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    // Longest first, so the music loops (each many times any effect) start at once, side
    // by side, and the short clips fill in behind them.
    for (SoundId id : {SoundId::MusicMatch, SoundId::MusicMatching, SoundId::MusicHome}) {
        s.queue.push_back(static_cast<size_t>(id));
    }
    for (size_t i = 0; i < static_cast<size_t>(SoundId::MusicHome); ++i) {
        s.queue.push_back(i);
    }
    // Items made (or being made) are skipped when taken, so no need to filter here.
    s.StartWorkers(*this);
}

void SoundBank::Request(SoundId id) {
    size_t i = static_cast<size_t>(id);
    if (i >= kClips) {
        return;
    }
    State& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.slots[i].state != SlotState::Empty) {
        return;
    }
    s.queue.push_front(i);
    s.StartWorkers(*this);
}

void SoundBank::Work() {
#ifdef __linux__
    // Background work: the main thread (and the GL driver's threads drawing its first
    // frames) go first when the cores are busy. On Linux the nice value is per thread.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
#endif
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    while (!s.stopping && !s.queue.empty()) {
        size_t i = s.queue.front();
        s.queue.pop_front();
        if (s.slots[i].state != SlotState::Empty) {
            continue;
        }
        s.slots[i].state = SlotState::Making;
        ++s.making;
        lock.unlock();
        ClipPtr clip;
        try {
            clip = SynthesizeSound(static_cast<SoundId>(i));
        } catch (const std::bad_alloc&) {
            // Left empty: whoever needs it makes it on demand (and reports the failure).
        }
        lock.lock();
        --s.making;
        if (clip) {
            s.slots[i] = Slot{SlotState::Ready, std::move(clip)};
            ++s.synthesized;
        } else {
            s.slots[i].state = SlotState::Empty;
        }
        s.changed.notify_all();
    }
    --s.running;
    s.changed.notify_all();
}

void SoundBank::WaitForWorkers() {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.running == 0; });
}

void SoundBank::StopWorkers() {
    State& s = *state_;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
        s.queue.clear();
        threads.swap(s.threads);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::unique_lock lock(s.mutex);
    // A caller of Get on another thread may still be making one.
    s.changed.wait(lock, [&] { return s.making == 0; });
    s.stopping = false;
}

void SoundBank::Reset() {
    StopWorkers();
    std::lock_guard lock(state_->mutex);
    state_->slots = {};
    state_->synthesized = 0;
}

int SoundBank::synthesized() const {
    std::lock_guard lock(state_->mutex);
    return state_->synthesized;
}

} // namespace cagebreak
