/*
 * Keeps one object's running animations as records in an Impl held through a shared_ptr. Each
 * record's end is scheduled as a delayed work item on the main run loop, and that item reaches the
 * Impl only through a weak pointer, so a track destroyed first simply drops the callback. A record
 * ends once, either by finishing or by being destroyed. Ending cancels its work item, releases the
 * completion groups it retained, and posts its onStop. add, remove and removeAll compare the
 * track's state before and after so they can tell the owner when it turns active or idle. apply
 * turns each record's clock time into values for its key paths.
 */
#include "platform/ui/AnimationTrack.h"

#include <algorithm>
#include <cmath>

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Transaction.h"

namespace platform {

namespace {

bool holdsBefore(FillMode mode) { return mode == FillMode::Backwards || mode == FillMode::Both; }
bool holdsAfter(FillMode mode) { return mode == FillMode::Forwards || mode == FillMode::Both; }

// One added animation: its own copy, its start on the clock, its resolved duration, and the
// completion groups it holds until it ends.
struct Record {
    unsigned long long id = 0;
    std::string key;
    std::shared_ptr<Animation> animation;
    double start = 0;
    double duration = 0;
    std::vector<std::shared_ptr<CompletionGroup>> groups;
    WorkItemRef endItem;
    bool ended = false;

    Record() = default;
    // Copying is deleted so that each record's hold on its groups is released by exactly one
    // object.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    // Destroying a record that has not ended ends it as not finished, so removal by any path
    // counts as a stop.
    ~Record() { end(false); }

    void end(bool finished) {
        // A finished record that stays on the track ends once at finish; the flag keeps its
        // destruction from ending it again.
        if (ended) {
            return;
        }
        ended = true;
        if (endItem) {
            endItem->cancel();
        }
        for (auto& group : groups) {
            group->release();
        }
        groups.clear();
        if (animation && animation->onStop) {
            // onStop is copied into the posted task, so it runs on a later turn even if the
            // animation is gone by then, and never inside the code that ended it.
            RunLoop::main().post([onStop = animation->onStop, finished] { onStop(finished); });
        }
    }
};

}  // namespace

struct AnimationTrack::Impl {
    std::vector<std::unique_ptr<Record>> records;
    unsigned long long nextId = 1;
    std::function<void(bool)> onActivityChanged;

    // Run by the end work item. The id may already be gone if the record was removed or replaced
    // in the meantime, and then nothing happens.
    void finish(unsigned long long id) {
        auto it = std::find_if(records.begin(), records.end(), [id](const auto& r) { return r->id == id; });
        if (it == records.end()) {
            return;
        }
        (*it)->end(true);
        // A record that asked to stay remains after finishing, and apply keeps writing its end
        // value when its fill mode holds after.
        if ((*it)->animation->removedOnCompletion) {
            records.erase(it);
            // The track held this record before the erase, so only a change to empty can be
            // reported.
            if (records.empty()) tellActivity(true);
        }
    }

    // Tells the owner when the track became empty or not, compared with `wasActive`.
    void tellActivity(bool wasActive) const {
        const bool active = !records.empty();
        if (active != wasActive && onActivityChanged) onActivityChanged(active);
    }
};

AnimationTrack::AnimationTrack() = default;

AnimationTrack::~AnimationTrack() {
    // A finishing animation may hold the records a moment longer; the owner is gone by then.
    if (impl_) impl_->onActivityChanged = nullptr;
}

void AnimationTrack::setOnActivityChanged(std::function<void(bool active)> onChanged) {
    // The Impl is created by whichever comes first, this call or add.
    if (!impl_) impl_ = std::make_shared<Impl>();
    impl_->onActivityChanged = std::move(onChanged);
}

void AnimationTrack::add(const Animation& animation, const std::string& key, const Lookup& presentation) {
    auto copy = animation.clone();
    // Only a basic animation takes its missing start value from the presentation, and only when a
    // lookup is given; the lookup may itself return nothing.
    if (auto* basic = dynamic_cast<BasicAnimation*>(copy.get()); basic && !basic->fromValue && presentation) {
        basic->fromValue = presentation(basic->keyPath);
    }
    // A missing duration takes the transaction's. Non-finite or negative values become 0, and the
    // resolved value is stored on the copy so that a group's members and apply read the same
    // duration.
    double duration = copy->duration.value_or(Transaction::animationDuration());
    if (!std::isfinite(duration) || duration < 0) {
        duration = 0;
    }
    copy->duration = duration;
    if (!copy->timingFunction) {
        copy->timingFunction = Transaction::animationTimingFunction();
    }
    const double now = Clock::now();
    // Only a positive, finite begin time is an absolute clock time; 0, negative or non-finite
    // values start now.
    const double start = copy->beginTime > 0 && std::isfinite(copy->beginTime) ? copy->beginTime : now;

    if (!impl_) {
        impl_ = std::make_shared<Impl>();
    }
    // Measured before the replacement, so replacing the only animation reports neither idle nor
    // active.
    const bool wasActive = !impl_->records.empty();
    // An empty key never replaces anything, so any number of unkeyed animations can run together.
    if (!key.empty()) {
        // The replaced record is destroyed here, which ends it and posts its onStop with false
        // before the new record is stored.
        removeQuietly(key);
    }
    auto record = std::make_unique<Record>();
    record->id = impl_->nextId++;
    record->key = key;
    record->animation = std::move(copy);
    record->start = start;
    record->duration = duration;
    // Holds every group open at this moment; they are released when this record ends.
    record->groups = Transaction::retainOpenGroups();
    std::weak_ptr<Impl> weakImpl = impl_;
    // The end fires at start + duration, or at once if that time has already passed. Example: now
    // 10, start 10 and duration 0.25 fire after 0.25 s.
    record->endItem = RunLoop::main().postAfter(std::max(0.0, start + duration - now), [weakImpl, id = record->id] {
        if (auto impl = weakImpl.lock()) {
            impl->finish(id);
        }
    });
    impl_->records.push_back(std::move(record));
    impl_->tellActivity(wasActive);
}

void AnimationTrack::remove(const std::string& key) {
    if (!impl_) {
        return;
    }
    const bool wasActive = !impl_->records.empty();
    removeQuietly(key);
    impl_->tellActivity(wasActive);
}

void AnimationTrack::removeQuietly(const std::string& key) {
    auto& records = impl_->records;
    // Take the record out before it ends, so nothing run by its ending can see it half removed.
    auto it = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r->key == key; });
    if (it != records.end()) {
        std::unique_ptr<Record> removed = std::move(*it);
        records.erase(it);
    }
}

void AnimationTrack::removeAll() {
    if (!impl_) {
        return;
    }
    const bool wasActive = !impl_->records.empty();
    // The records are moved out first so the track is already empty while each record ends; they
    // are destroyed at the end of this function, after the owner has been told.
    auto removed = std::move(impl_->records);
    // Clearing leaves the moved-from vector in a known empty state.
    impl_->records.clear();
    impl_->tellActivity(wasActive);
}

std::shared_ptr<const Animation> AnimationTrack::animationForKey(const std::string& key) const {
    // An unkeyed animation cannot be looked up: an empty key returns nothing even when unkeyed
    // records exist.
    if (!impl_ || key.empty()) {
        return nullptr;
    }
    for (const auto& record : impl_->records) {
        if (record->key == key) {
            return record->animation;
        }
    }
    return nullptr;
}

std::vector<std::string> AnimationTrack::keys() const {
    std::vector<std::string> result;
    if (impl_) {
        for (const auto& record : impl_->records) {
            if (!record->key.empty()) {
                result.push_back(record->key);
            }
        }
    }
    return result;
}

bool AnimationTrack::empty() const { return !impl_ || impl_->records.empty(); }

void AnimationTrack::apply(const Lookup& model, const Store& store) const {
    if (!impl_ || impl_->records.empty()) {
        return;
    }
    const double now = Clock::now();
    for (const auto& record : impl_->records) {
        const Animation& animation = *record->animation;
        // Before its start a record shows only under a backwards fill. From its full duration on,
        // it shows only under a forwards fill; because the test is >=, a Removed animation already
        // shows the model value at exactly its end.
        double local = now - record->start;
        if (local < 0) {
            if (!holdsBefore(animation.fillMode)) {
                continue;
            }
            local = 0;
        } else if (local >= record->duration) {
            if (!holdsAfter(animation.fillMode)) {
                continue;
            }
            local = record->duration;
        }
        for (const auto& path : animation.keyPaths()) {
            // A key path the object does not have is skipped.
            auto modelValue = model(path);
            if (!modelValue) {
                continue;
            }
            auto value = animation.valueAt(path, local, record->duration, *modelValue);
            // A value of a different kind from the model's is dropped rather than stored.
            if (value && value->index() == modelValue->index()) {
                store(path, *value);
            }
        }
    }
}

}  // namespace platform
