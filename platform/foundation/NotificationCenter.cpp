/*
 * Observers live in a mutex-guarded vector and are matched by name and object when a notification
 * is delivered. On an Immediate centre, post() delivers at once on the main thread; otherwise it
 * queues a copy on the main run loop. deliver() gathers the matching blocks under the lock and
 * calls them after releasing it.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <memory>

#include "platform/runloop/RunLoop.h"

namespace platform {

std::optional<bool> NotificationValue::boolValue() const {
    if (const bool* b = std::get_if<bool>(&value_)) {
        return *b;
    }
    return std::nullopt;
}

std::optional<double> NotificationValue::numberValue() const {
    // Ints are stored as doubles, so every number answers here and a bool never does.
    if (const double* d = std::get_if<double>(&value_)) {
        return *d;
    }
    return std::nullopt;
}

const NotificationValue* Notification::value(const std::string& key) const {
    auto it = userInfo.find(key);
    return it == userInfo.end() ? nullptr : &it->second;
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

ObserverToken NotificationCenter::addObserver(const std::string& name, const void* object, Block block) {
    // An empty block is not stored. The default token returned has id 0, which nextId_ (starting
    // at 1) never hands out, so removing that token matches nothing.
    if (!block) {
        return {};
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t id = nextId_++;
    observers_.push_back({id, name, object, std::make_shared<Block>(std::move(block))});
    return {id};
}

void NotificationCenter::removeObserver(ObserverToken token) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(observers_, [&](const Observer& o) { return o.id == token.id; });
}

void NotificationCenter::removeObservers(const std::string& name, const void* object) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(observers_,
                  [&](const Observer& o) { return o.object == object && (name.empty() || o.name == name); });
}

size_t NotificationCenter::observerCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return observers_.size();
}

bool NotificationCenter::isRegistered(uint64_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(observers_.begin(), observers_.end(), [id](const Observer& o) { return o.id == id; });
}

void NotificationCenter::post(const std::string& name, const void* object, UserInfo userInfo) {
    post(Notification{name, object, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    if (delivery_ == Delivery::Immediate && RunLoop::isMainThread()) {
        deliver(notification);
        return;
    }
    RunLoop::main().post([this, notification] { deliver(notification); });
}

void NotificationCenter::deliver(const Notification& n) {
    std::vector<std::pair<uint64_t, std::shared_ptr<Block>>> matching;
    {
        // The mutex is not recursive, so blocks run after it is released; that lets them add,
        // remove or post. The shared_ptr keeps a block alive even if its observer is removed
        // meanwhile.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Observer& o : observers_) {
            if ((o.name.empty() || o.name == n.name) && (o.object == nullptr || o.object == n.object)) {
                matching.emplace_back(o.id, o.block);
            }
        }
    }
    for (auto& [id, block] : matching) {
        // Checked again before each call, so an observer removed by an earlier block in this
        // delivery is skipped.
        if (isRegistered(id)) {
            (*block)(n);
        }
    }
}

}  // namespace platform
