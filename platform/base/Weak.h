#pragma once

#include <memory>
#include <utility>

namespace platform {

// Wraps `fn` so it holds `owner` weakly and does nothing once the owner is gone. `fn` gets the owner
// first, then the callback's own arguments: weakly(self, [](Tile& t) { t.refresh(); }).
template <typename T, typename F>
auto weakly(const std::shared_ptr<T>& owner, F fn) {
    return [weak = std::weak_ptr<T>(owner), fn = std::move(fn)](auto&&... args) {
        if (auto strong = weak.lock()) {
            fn(*strong, std::forward<decltype(args)>(args)...);
        }
    };
}

template <typename T, typename F>
auto weakly(const std::weak_ptr<T>& owner, F fn) {
    return [weak = owner, fn = std::move(fn)](auto&&... args) {
        if (auto strong = weak.lock()) {
            fn(*strong, std::forward<decltype(args)>(args)...);
        }
    };
}

}  // namespace platform
