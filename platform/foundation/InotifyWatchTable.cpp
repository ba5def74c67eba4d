/*
 * Keeps, for each watch descriptor, a queue of watches, oldest first. add() joins or opens the
 * newest watch, remove() says when the kernel watch must be dropped, receiversOf() sends events to
 * the oldest, and ignored() or overflowed() retire finished watches. A number leaves the map once
 * its queue empties, so no stored queue is ever empty.
 */
#include "platform/foundation/InotifyWatchTable.h"

#include <algorithm>
#include <iterator>

namespace platform {

void InotifyWatchTable::add(int wd, bool existing, Receiver receiver) {
    auto& queue = watches_[wd];
    // Only the newest watch can be Held, because opening a new one marks the one before it Ending.
    // A shared number whose newest watch is not Held therefore gets a fresh watch.
    if (existing && !queue.empty() && queue.back().state == State::Held) {
        queue.back().receivers.push_back(receiver);
        return;
    }
    // A new watch under a number still held here: the kernel let the old one go and its IN_IGNORED
    // is on the way, behind the events it still has for the old watch's receivers.
    if (!queue.empty()) queue.back().state = State::Ending;
    queue.push_back({State::Held, {receiver}});
}

bool InotifyWatchTable::remove(int wd, Receiver receiver) {
    const auto found = watches_.find(wd);
    if (found == watches_.end()) return false;
    for (auto& watch : found->second) {
        const auto at = std::find(watch.receivers.begin(), watch.receivers.end(), receiver);
        if (at == watch.receivers.end()) continue;
        watch.receivers.erase(at);
        // E.g. receivers 1 and 2 on descriptor 5: removing 1 returns false; removing 2 returns
        // true and marks the watch Ending.
        if (!watch.receivers.empty() || watch.state != State::Held) return false;
        watch.state = State::Ending;
        return true;
    }
    return false;
}

const std::vector<InotifyWatchTable::Receiver>& InotifyWatchTable::receiversOf(int wd) const {
    static const std::vector<Receiver> none;
    const auto found = watches_.find(wd);
    return found == watches_.end() ? none : found->second.front().receivers;
}

void InotifyWatchTable::ignored(int wd) {
    const auto found = watches_.find(wd);
    if (found == watches_.end()) return;
    found->second.pop_front();
    if (found->second.empty()) watches_.erase(found);
}

void InotifyWatchTable::overflowed() {
    for (auto it = watches_.begin(); it != watches_.end();) {
        std::erase_if(it->second, [](const Watch& watch) { return watch.state == State::Ending; });
        it = it->second.empty() ? watches_.erase(it) : std::next(it);
    }
}

std::size_t InotifyWatchTable::kernelWatchCount() const {
    std::size_t count = 0;
    for (const auto& [wd, queue] : watches_) {
        if (!queue.empty() && queue.back().state == State::Held) ++count;
    }
    return count;
}

}  // namespace platform
