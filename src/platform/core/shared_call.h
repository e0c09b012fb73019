#pragma once
// A callable whose copies share one immutable target: copying is a reference count, never
// an allocation. Templates are copied into components every time a shot or effect is
// built, and their builders capture more than std::function keeps inline.

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace cagebreak {

template <typename Signature> class SharedCall;

template <typename R, typename... Args> class SharedCall<R(Args...)> {
public:
    SharedCall() = default;
    SharedCall(std::nullptr_t) {}
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, SharedCall> &&
                                                      std::is_invocable_r_v<R, std::decay_t<F>&, Args...>>>
    SharedCall(F&& f) {
        std::function<R(Args...)> call(std::forward<F>(f));
        if (call) {
            call_ = std::make_shared<const std::function<R(Args...)>>(std::move(call));
        }
    }

    R operator()(Args... args) const { return (*call_)(std::forward<Args>(args)...); }
    explicit operator bool() const { return call_ != nullptr; }

private:
    std::shared_ptr<const std::function<R(Args...)>> call_;
};

} // namespace cagebreak
