#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// One userInfo value: null, a bool, a number or text. A bool is never a number.
class NotificationValue {
public:
    NotificationValue() = default;  // null
    NotificationValue(std::nullptr_t) {}
    NotificationValue(bool value) : value_(value) {}
    NotificationValue(int value) : value_(static_cast<double>(value)) {}
    NotificationValue(int64_t value) : value_(static_cast<double>(value)) {}
    NotificationValue(double value) : value_(value) {}
    NotificationValue(std::string value) : value_(std::move(value)) {}
    NotificationValue(const char* value) : value_(std::string(value ? value : "")) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
    std::optional<bool> boolValue() const;
    std::optional<double> numberValue() const;
    const std::string* stringValue() const { return std::get_if<std::string>(&value_); }

    bool operator==(const NotificationValue&) const = default;

private:
    std::variant<std::monostate, bool, double, std::string> value_;
};

using UserInfo = std::map<std::string, NotificationValue>;

struct Notification {
    std::string name;
    // Compared by identity only, never dereferenced by the centre.
    const void* object = nullptr;
    UserInfo userInfo;

    // The value under `key`, or nothing when absent.
    const NotificationValue* value(const std::string& key) const;
};

// Identifies one observer registration; removing it twice, or removing a default token, does nothing.
struct ObserverToken {
    uint64_t id = 0;
    bool isValid() const { return id != 0; }
    bool operator==(const ObserverToken&) const = default;
};

// Observers registered by name (empty: every name) and object (null: any sender). Posting on the main
// thread delivers to every matching observer before post() returns, in the order they were added; a
// post from another thread, or on a centre made with `Delivery::NextTurn`, is delivered on a later turn
// of the main loop (so a centre must outlive the deliveries it has queued; the shared ones always do).
// An observer removed during a delivery is not called after its removal.
class NotificationCenter {
public:
    enum class Delivery { Immediate, NextTurn };
    using Block = std::function<void(const Notification&)>;

    explicit NotificationCenter(Delivery delivery = Delivery::Immediate) : delivery_(delivery) {}

    static NotificationCenter& defaultCenter();

    ObserverToken addObserver(const std::string& name, const void* object, Block block);
    void removeObserver(ObserverToken token);
    // Every observer registered for this name (empty: all) and this exact object.
    void removeObservers(const std::string& name, const void* object);

    void post(const std::string& name, const void* object = nullptr, UserInfo userInfo = {});
    void post(const Notification& notification);

    size_t observerCount() const;

    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

private:
    struct Observer {
        uint64_t id;
        std::string name;
        const void* object;
        std::shared_ptr<Block> block;
    };

    void deliver(const Notification& notification);
    bool isRegistered(uint64_t id) const;

    Delivery delivery_;
    mutable std::mutex mutex_;
    std::vector<Observer> observers_;
    uint64_t nextId_ = 1;
};

}  // namespace platform
