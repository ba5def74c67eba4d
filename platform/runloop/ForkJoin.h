#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// Runs `work` once for every index below `count`, on the calling thread and up to `maxThreads` - 1
// others, and returns when every call has returned. A thread is added only for every
// `itemsPerThread` items, so that a short list is not slowed by starting threads. The calls may
// run in any order and side by side: `work` writes its result into a slot of its own index, and
// the caller reads the slots, in order, after the return.
void forEachInParallel(std::size_t count, std::size_t maxThreads, std::size_t itemsPerThread,
                       const std::function<void(std::size_t)>& work);

}  // namespace platform
