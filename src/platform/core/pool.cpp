#include "platform/core/pool.h"

#include <algorithm>
#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Free blocks are poisoned, so a use after free is still caught under the sanitizer.
#define CAGEBREAK_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define CAGEBREAK_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define CAGEBREAK_POISON(p, n) ((void)(p), (void)(n))
#define CAGEBREAK_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace cagebreak::pool {

namespace {
struct Free {
    Free* next;
};

constexpr std::size_t kClasses = kLargest / kStep + 1;

constexpr std::size_t ClassOf(std::size_t size) {
    return (size + kStep - 1) / kStep;
}

class Lists {
public:
    Lists() = default;
    Lists(const Lists&) = delete;
    Lists& operator=(const Lists&) = delete;
    ~Lists() {
        gone = true;
        for (std::size_t k = 0; k < kClasses; ++k) {
            Free*& head = heads_[k];
            while (head != nullptr) {
                CAGEBREAK_UNPOISON(head, k * kStep);
                Free* next = head->next;
                ::operator delete(static_cast<void*>(head));
                head = next;
            }
        }
    }

    // Set once this thread's lists are destroyed at thread exit: storage freed after that
    // (a static owner's) goes straight to the heap.
    static thread_local bool gone;

    void* Take(std::size_t k) {
        Count& n = counts_[k];
        if (++n.inUse > n.peak) {
            n.peak = n.inUse;
        }
        if (Free* f = heads_[k]; f != nullptr) {
            CAGEBREAK_UNPOISON(f, k * kStep);
            heads_[k] = f->next;
            --n.free;
            return f;
        }
        ++heapBlocks_;
        return ::operator new(k* kStep);
    }

    void Give(void* block, std::size_t k) noexcept {
        auto* f = static_cast<Free*>(block);
        f->next = heads_[k];
        heads_[k] = f;
        CAGEBREAK_POISON(f, k * kStep);
        Count& n = counts_[k];
        --n.inUse; // negative when other threads' blocks come back here
        ++n.free;
    }

    std::size_t KeepSpare() {
        std::size_t made = 0;
        for (std::size_t k = 1; k < kClasses; ++k) {
            Count& n = counts_[k];
            if (n.peak <= 0) {
                continue;
            }
            std::ptrdiff_t want = n.peak + n.peak / 4 + 1 - std::max<std::ptrdiff_t>(n.inUse, 0);
            for (; n.free < want; ++n.free, ++made) {
                auto* f = static_cast<Free*>(::operator new(k* kStep));
                f->next = heads_[k];
                heads_[k] = f;
                CAGEBREAK_POISON(f, k * kStep);
                ++heapBlocks_;
            }
        }
        return made;
    }

    std::size_t heapBlocks() const { return heapBlocks_; }

private:
    struct Count {
        std::ptrdiff_t inUse = 0; // taken here less given back here
        std::ptrdiff_t peak = 0;  // the most in use at once so far
        std::ptrdiff_t free = 0;  // blocks on the list
    };
    Free* heads_[kClasses] = {};
    Count counts_[kClasses] = {};
    std::size_t heapBlocks_ = 0;
};

thread_local bool Lists::gone = false;

Lists& ThisThread() {
    thread_local Lists lists;
    return lists;
}
} // namespace

void* Take(std::size_t size) {
    std::size_t k = ClassOf(size == 0 ? 1 : size);
    if (k >= kClasses) {
        return ::operator new(size);
    }
    // Rounded up even without lists: the block may be given back to another thread's.
    return Lists::gone ? ::operator new(k* kStep) : ThisThread().Take(k);
}

void Give(void* block, std::size_t size) noexcept {
    if (block == nullptr) {
        return;
    }
    std::size_t k = ClassOf(size == 0 ? 1 : size);
    if (k >= kClasses || Lists::gone) {
        ::operator delete(block);
        return;
    }
    ThisThread().Give(block, k);
}

std::size_t KeepSpare() {
    return Lists::gone ? 0 : ThisThread().KeepSpare();
}

std::size_t HeapBlocks() {
    return Lists::gone ? 0 : ThisThread().heapBlocks();
}

} // namespace cagebreak::pool
