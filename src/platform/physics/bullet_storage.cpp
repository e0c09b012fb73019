// Bullet's storage from the engine's per-thread lists by size: a shot's shapes, body and
// collision object, and the arrays Bullet grows, are made and freed all the time.

#include "platform/core/pool.h"
#include "platform/core/world.h"
#include "platform/physics/bullet_records.h"

#include <LinearMath/btAlignedAllocator.h>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace cagebreak::physics_detail {

namespace {
// Before each block handed to Bullet: the pool block's size and the distance back to
// its start, so the free call (which is told no size) can give it back.
struct Header {
    std::size_t total;
    std::size_t offset;
};
constexpr std::size_t kHeader = sizeof(Header);
static_assert(kHeader == 16, "a 16-byte header keeps 16-byte alignment");

void* AllocAligned(size_t size, int alignment) {
    std::size_t align = alignment > 16 ? static_cast<std::size_t>(alignment) : 16;
    std::size_t total = size + kHeader + (align - 16);
    auto* raw = static_cast<unsigned char*>(pool::Take(total));
    auto start = reinterpret_cast<std::uintptr_t>(raw) + kHeader;
    start = (start + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
    auto* user = reinterpret_cast<unsigned char*>(start);
    Header h{total, static_cast<std::size_t>(user - raw)};
    std::memcpy(user - kHeader, &h, kHeader);
    return user;
}

void FreeAligned(void* block) {
    if (block == nullptr) {
        return;
    }
    auto* user = static_cast<unsigned char*>(block);
    Header h{};
    std::memcpy(&h, user - kHeader, kHeader);
    pool::Give(user - h.offset, h.total);
}

void* Alloc(size_t size) {
    return AllocAligned(size, 16);
}
} // namespace

void InstallBulletStorage() {
    // Once per process, before the first Bullet object: a block must go back to the
    // allocator that made it.
    static std::once_flag once;
    std::call_once(once, [] {
        btAlignedAllocSetCustom(&Alloc, &FreeAligned);
        btAlignedAllocSetCustomAligned(&AllocAligned, &FreeAligned);
    });
}

} // namespace cagebreak::physics_detail
