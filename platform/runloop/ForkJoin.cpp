/*
 * Runs work on each index below count on the calling thread plus helpers, all claiming indices
 * from one atomic counter, then joins the helpers.
 */
#include "platform/runloop/ForkJoin.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

void forEachInParallel(std::size_t count, std::size_t maxThreads, std::size_t itemsPerThread,
                       const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    auto drain = [&] {
        for (std::size_t k = next++; k < count; k = next++) work(k);
    };
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    // E.g. 100 items, 30 per thread, at most 8 threads on 4 cores: min(3, 8, 4) = 3, so two
    // helpers; fewer items than itemsPerThread gives none.
    const std::size_t wanted = std::min({count / std::max<std::size_t>(itemsPerThread, 1), maxThreads, processors});
    std::vector<std::thread> helpers;
    helpers.reserve(wanted > 1 ? wanted - 1 : 0);
    for (std::size_t i = 1; i < wanted; ++i) {
        try {
            helpers.emplace_back(drain);
        } catch (const std::system_error&) {
            break;  // no thread to be had: the calling thread does the rest
        }
    }
    drain();
    for (auto& helper : helpers) helper.join();
}

}  // namespace platform
