#pragma once
// A move-only `void()` callable kept in place when it fits: a delayed call's capture (an
// object and one of its operations, 24 bytes) is over std::function's small buffer, and
// the delayed calls of a match are made and dropped all the time. Larger ones go to the
// heap.

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace cagebreak {

class InlineCall {
public:
    static constexpr std::size_t kCapacity = 48;

    InlineCall() = default;
    InlineCall(std::nullptr_t) {}
    template <typename F>
    requires(!std::is_same_v<std::decay_t<F>, InlineCall> && std::is_invocable_r_v<void, std::decay_t<F>&>)
        InlineCall(F&& f) {
        using D = std::decay_t<F>;
        if constexpr (kFitsInPlace<D>) {
            ::new (static_cast<void*>(buffer_)) D(std::forward<F>(f));
            ops_ = &kInPlaceOps<D>;
        } else {
            ::new (static_cast<void*>(buffer_)) D*(new D(std::forward<F>(f)));
            ops_ = &kOnHeapOps<D>;
        }
    }
    InlineCall(InlineCall&& other) noexcept { Take(other); }
    InlineCall& operator=(InlineCall&& other) noexcept {
        if (this != &other) {
            Reset();
            Take(other);
        }
        return *this;
    }
    InlineCall(const InlineCall&) = delete;
    InlineCall& operator=(const InlineCall&) = delete;
    ~InlineCall() { Reset(); }

    explicit operator bool() const { return ops_ != nullptr; }
    // Calling an empty one does nothing.
    void operator()() {
        if (ops_ != nullptr) {
            ops_->call(buffer_);
        }
    }
    // True when the callable is kept in place (no heap storage).
    bool inPlace() const { return ops_ != nullptr && ops_->inPlace; }

private:
    struct Ops {
        void (*call)(void* self);
        void (*move)(void* to, void* from) noexcept; // constructs at `to`, destroys `from`
        void (*destroy)(void* self) noexcept;
        bool inPlace;
    };

    template <typename D>
    static constexpr bool
        kFitsInPlace = sizeof(D) <= kCapacity &&
                       alignof(D) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<D>;

    template <typename D>
    static constexpr Ops kInPlaceOps{
        [](void* self) { (*std::launder(static_cast<D*>(self)))(); },
        [](void* to, void* from) noexcept {
            D* f = std::launder(static_cast<D*>(from));
            ::new (to) D(std::move(*f));
            f->~D();
        },
        [](void* self) noexcept { std::launder(static_cast<D*>(self))->~D(); },
        true,
    };
    template <typename D>
    static constexpr Ops kOnHeapOps{
        [](void* self) { (**std::launder(static_cast<D**>(self)))(); },
        [](void* to, void* from) noexcept { ::new (to) D*(*std::launder(static_cast<D**>(from))); },
        [](void* self) noexcept { delete *std::launder(static_cast<D**>(self)); },
        false,
    };

    void Take(InlineCall& other) noexcept {
        if (other.ops_ != nullptr) {
            other.ops_->move(buffer_, other.buffer_);
            ops_ = other.ops_;
            other.ops_ = nullptr;
        }
    }
    void Reset() noexcept {
        if (ops_ != nullptr) {
            ops_->destroy(buffer_);
            ops_ = nullptr;
        }
    }

    alignas(std::max_align_t) unsigned char buffer_[kCapacity];
    const Ops* ops_ = nullptr;
};

} // namespace cagebreak
