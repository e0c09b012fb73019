/*
 * Counts the program's heap allocations by defining the malloc family itself, and on request
 * groups them by call stack. Each allocating function reports to Note and then forwards to glibc's
 * own entry point. Note raises a process-wide total, and on a thread that has switched recording
 * on it also files the stack in a fixed table. Callers read Count before and after the code they
 * measure. For stacks they call Prime, switch Record on around that code, and finish with Print,
 * which also empties the table.
 */
#include "support/alloc_tracker.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace alloc_tracker {
namespace {

std::atomic<uint64_t> g_allocations{0};

constexpr int kDepth = 14;
// Must be a power of two: Note uses kSlots - 1 as a bit mask to wrap its index.
constexpr size_t kSlots = 1 << 13;
// One distinct call stack. A count of 0 marks the slot as free.
struct Site {
    uint64_t hash = 0;
    uint64_t count = 0;
    int depth = 0;
    void* frames[kDepth] = {};
};
// A static array, so that filing a stack needs no heap. It has no lock, so only one thread at a
// time may have recording on.
Site g_sites[kSlots];
thread_local bool t_on = false;
// Set while a stack is being taken. Should backtrace allocate, the nested Note still counts but
// returns before it could recurse.
thread_local bool t_busy = false;

void Note() {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (!t_on || t_busy) {
        return;
    }
    t_busy = true;
    void* frames[kDepth + 2];
    int n = backtrace(frames, kDepth + 2);
    int skip = std::min(n, 2); // this function and the malloc wrapper
    uint64_t h = 1469598103934665603ull;
    // Folds in the return addresses in order, so the same functions called in another order give
    // another hash.
    for (int i = skip; i < n; ++i) {
        h = (h ^ reinterpret_cast<uintptr_t>(frames[i])) * 1099511628211ull;
    }
    // Linear probing from the hash's slot, wrapping from the last slot to 0. Stacks are told apart
    // by hash alone. If all slots hold other stacks, this one is left out of the table but is
    // still in the total.
    for (size_t i = h & (kSlots - 1), probes = 0; probes < kSlots; i = (i + 1) & (kSlots - 1), ++probes) {
        Site& s = g_sites[i];
        if (s.count == 0) {
            s.hash = h;
            s.depth = n - skip;
            std::memcpy(s.frames, frames + skip, sizeof(void*) * static_cast<size_t>(s.depth));
        }
        if (s.hash == h) {
            ++s.count;
            break;
        }
    }
    t_busy = false;
}

std::string Symbolize(void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return "?";
    }
    char command[1024];
    // A return address points behind its call, so one byte less lands inside the call and gives
    // its line. Subtracting the load base turns it into an offset within the module.
    auto offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase) - 1;
    std::snprintf(command, sizeof command, "addr2line -C -f -i -s -e '%s' 0x%zx 2>/dev/null", info.dli_fname,
                  static_cast<size_t>(offset));
    std::string out;
    if (FILE* p = popen(command, "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, p) != nullptr) {
            line[std::strcspn(line, "\n")] = 0;
            // Joins the output lines, inlined callers included: "Foo" and "a.cpp:12" become "Foo
            // at a.cpp:12".
            out += (out.empty() ? "" : " at ") + std::string(line);
        }
        pclose(p);
    }
    return out.empty() ? "?" : out;
}

// Every lookup starts a process and stacks share many frames, so each address is resolved once.
std::string Symbol(void* address) {
    static std::map<void*, std::string> known;
    auto [it, added] = known.try_emplace(address);
    if (added) {
        it->second = Symbolize(address);
    }
    return it->second;
}

} // namespace

uint64_t Count() {
    return g_allocations.load(std::memory_order_relaxed);
}

// Unset gives 0, which callers take as off. "5" gives 5; "0", "-3" or text without a leading
// number gives 20.
int Wanted(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) {
        return 0;
    }
    int n = std::atoi(v);
    return n > 0 ? n : 20;
}

// The first backtrace may load a library and allocate. Doing it early keeps that out of the
// measured counts.
void Prime() {
    void* f[2];
    backtrace(f, 2);
}

void Record(bool on) {
    t_on = on;
}

void Print(int top, double per, const char* unit) {
    bool was = t_on;
    // The vector and strings below allocate too; recording them would change the table while it is
    // being read.
    t_on = false;
    std::vector<const Site*> sites;
    for (const Site& s : g_sites) {
        if (s.count > 0) {
            sites.push_back(&s);
        }
    }
    std::sort(sites.begin(), sites.end(), [](const Site* a, const Site* b) { return a->count > b->count; });
    for (int i = 0; i < top && i < static_cast<int>(sites.size()); ++i) {
        std::fprintf(stderr, "%.2f allocations a %s (%llu in all):\n", static_cast<double>(sites[i]->count) / per, unit,
                     static_cast<unsigned long long>(sites[i]->count));
        for (int k = 0; k < sites[i]->depth; ++k) {
            std::fprintf(stderr, "    %s\n", Symbol(sites[i]->frames[k]).c_str());
        }
    }
    // Frees every slot, so the next Print covers only what is recorded from here on.
    for (Site& s : g_sites) {
        s = Site{};
    }
    t_on = was;
}

} // namespace alloc_tracker

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

// Forwarding to malloc by name would call this function again without end, hence the __libc_ entry
// points.
void* malloc(size_t n) {
    alloc_tracker::Note();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    alloc_tracker::Note();
    return __libc_calloc(n, size);
}
// Counts as one allocation whether the block grows, shrinks or moves.
void* realloc(void* p, size_t n) {
    alloc_tracker::Note();
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) {
    alloc_tracker::Note();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    alloc_tracker::Note();
    *out = __libc_memalign(alignment, n);
    return *out != nullptr ? 0 : 12; // ENOMEM
}
void* aligned_alloc(size_t alignment, size_t n) {
    alloc_tracker::Note();
    return __libc_memalign(alignment, n);
}
// Not counted, but defined so that blocks go back to the same allocator that the functions above
// take them from.
void free(void* p) {
    __libc_free(p);
}
}
