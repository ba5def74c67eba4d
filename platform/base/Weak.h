#pragma once

#include <concepts>
#include <memory>
#include <utility>

namespace platform {

// `self` as a weak pointer of its own type, for a class that reaches itself through
// std::enable_shared_from_this of a base (a view, a window). Empty when no shared pointer owns it.
template <typename T>
std::weak_ptr<T> weakFrom(T& self) {
    return std::static_pointer_cast<T>(self.weak_from_this().lock());
}

// Wraps `fn` so it holds `owner` weakly and does nothing once the owner is gone. `fn` gets the owner
// first, then the callback's own arguments: weakly(self, [](Tile& t) { t.refresh(); }). The wrapper
// takes only the arguments `fn` takes, so an overload set (a timer's block with or without the timer)
// picks the right one.
template <typename T, typename F>
auto weakly(const std::weak_ptr<T>& owner, F fn) {
    return [weak = owner, fn = std::move(fn)](auto&&... args)
               requires std::invocable<const F&, T&, decltype(args)...>
    {
        if (auto strong = weak.lock()) {
            fn(*strong, std::forward<decltype(args)>(args)...);
        }
    };
}

template <typename T, typename F>
auto weakly(const std::shared_ptr<T>& owner, F fn) {
    return weakly(std::weak_ptr<T>(owner), std::move(fn));
}

}  // namespace platform
