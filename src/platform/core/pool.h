#pragma once
// Per-thread lists of freed blocks by size class, for storage that a steady frame makes
// and frees over and over (scene objects and components, routine frames, Bullet's
// objects). A block is rounded up to its class, so it may go back to any thread's lists;
// blocks above the largest class go to the heap each time. Blocks are aligned for any
// ordinary type (as operator new's are).

#include <cstddef>
#include <vector>

namespace cagebreak::pool {

inline constexpr std::size_t kStep = 32;
inline constexpr std::size_t kLargest = 32768; // a full particle list of an effect fits

// `size` bytes (at least one), from this thread's list of its class or the heap.
void* Take(std::size_t size);
// Gives back a block of Take(size); `size` must be the one it was taken with.
void Give(void* block, std::size_t size) noexcept;

// Tops up this thread's lists so that each class serves a quarter more blocks than it
// ever had in use at once (and one) without the heap: called between matches, it keeps a
// match's new high, a few more shots or bodies alive than ever before, off the heap in
// the middle of play. Returns the blocks it took from the heap.
std::size_t KeepSpare();

// Blocks this thread has taken from the heap for its lists and not given back to it
// (those lent out plus those kept free).
std::size_t HeapBlocks();

// A standard allocator on these lists, for node containers whose nodes a steady frame
// makes and frees (one block per node; arrays larger than the largest class use the heap).
template <typename T> struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <typename U> Allocator(const Allocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(Take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { Give(p, n * sizeof(T)); }
    template <typename U> friend bool operator==(const Allocator&, const Allocator<U>&) { return true; }
};

// A vector on these lists, for lists that objects made every frame fill from empty.
template <typename T> using Vector = std::vector<T, Allocator<T>>;

// Class-level storage on these lists: `CAGEBREAK_POOLED` in a class's public part.
#define CAGEBREAK_POOLED                                                                                               \
    static void* operator new(std::size_t size) {                                                                      \
        return ::cagebreak::pool::Take(size);                                                                          \
    }                                                                                                                  \
    static void operator delete(void* p, std::size_t size) noexcept {                                                  \
        ::cagebreak::pool::Give(p, size);                                                                              \
    }

} // namespace cagebreak::pool
