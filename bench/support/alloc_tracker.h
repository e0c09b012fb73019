#pragma once
// Counts every heap allocation of the benchmark's process at malloc (so Bullet's and
// Detour's own allocators count too, not only operator new) and, on request, groups the
// allocations of marked spans by call stack: where a frame or a build still allocates.

#include <cstdint>

namespace alloc_tracker {

// Allocations of the whole process so far.
uint64_t Count();

// Whether the environment variable `name` asks for stacks, and how many to print
// (a number; set but not a number: 20; unset: 0).
int Wanted(const char* name);

// Loads the unwinder (its first use allocates); call before the first Record(true).
void Prime();

// While on, this thread's allocations are grouped by call stack.
void Record(bool on);

// Prints the `top` most frequent stacks recorded since the last print to stderr, with
// their count and their count divided by `per` (e.g. frames), and forgets them.
void Print(int top, double per, const char* unit);

} // namespace alloc_tracker
