#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/Transaction.h"

namespace platform {

// One open transaction or animation group; shared by Transaction and AnimationContext only.
struct TransactionFrame {
    std::optional<double> duration;
    std::optional<TimingFunction> timing;
    std::optional<bool> disableActions;
    std::function<void()> completion;
    std::shared_ptr<CompletionGroup> group = std::make_shared<CompletionGroup>();
    bool isAnimationGroup = false;

    // The innermost open animation group, or null.
    static TransactionFrame* innermostAnimationGroup();
};

}  // namespace platform
