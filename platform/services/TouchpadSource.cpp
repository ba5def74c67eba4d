#include "platform/services/TouchpadSource.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/FileWatcher.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

namespace platform {

namespace {

constexpr const char* kEventDevicePrefix = "event";
// A device that failed is not opened again before this, so a device that keeps failing cannot keep
// the loop busy reopening it.
constexpr double kReopenDelay = 1.0;

// An rfind at position 0 is a prefix test: "event3" matches and "mouse0" does not.
bool isEventDeviceName(const std::string& name) { return name.rfind(kEventDevicePrefix, 0) == 0; }

// The rule for a touchpad, over what a device reports: hasCode(type, code) and hasProperty(property).
template <typename HasCode, typename HasProperty>
bool isTouchpad(HasCode hasCode, HasProperty hasProperty) {
    const bool multitouch = hasCode(EV_ABS, ABS_MT_SLOT) && hasCode(EV_ABS, ABS_MT_POSITION_X) &&
                            hasCode(EV_ABS, ABS_MT_POSITION_Y);
    if (!multitouch || hasProperty(INPUT_PROP_DIRECT)) {
        return false;  // a touch screen reports where the finger is on the screen, not a gesture
    }
    // An indirect multitouch device counts only if it is marked as a pointer or button pad, or
    // reports the finger tool key.
    return hasProperty(INPUT_PROP_POINTER) || hasProperty(INPUT_PROP_BUTTONPAD) || hasCode(EV_KEY, BTN_TOOL_FINGER);
}

bool isTouchpad(const libevdev* dev) {
    return isTouchpad([dev](unsigned type, unsigned code) { return libevdev_has_event_code(dev, type, code) != 0; },
                      [dev](unsigned property) { return libevdev_has_property(dev, property) != 0; });
}

// A bitmask as the kernel shows it under sysfs: hexadecimal words of a long, the highest first.
// Kept lowest word first.
std::optional<std::vector<unsigned long>> readBitmask(const std::string& file) {
    // Any word that is not entirely hexadecimal makes the whole file unreadable, and so does an
    // empty or missing file. For example, "3 0" is read as [3, 0] and reversed to [0, 3], so with
    // 64-bit longs bits 64 and 65 are set.
    std::ifstream in(file);
    std::vector<unsigned long> words;
    for (std::string word; in >> word;) {
        unsigned long value = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
        if (error != std::errc() || end != word.data() + word.size()) {
            return std::nullopt;
        }
        words.push_back(value);
    }
    if (words.empty()) {
        return std::nullopt;
    }
    std::reverse(words.begin(), words.end());
    return words;
}

bool hasBit(const std::vector<unsigned long>& words, unsigned bit) {
    constexpr unsigned kWordBits = sizeof(unsigned long) * 8;
    const size_t index = bit / kWordBits;
    // A bit beyond the words read counts as unset.
    return index < words.size() && ((words[index] >> (bit % kWordBits)) & 1u) != 0;
}

AxisRange rangeOf(const libevdev* dev, unsigned int code) {
    const input_absinfo* info = libevdev_get_abs_info(dev, code);
    // An axis the device lacks gives 0..0, which normalise maps to 0.
    return info ? AxisRange{info->minimum, info->maximum} : AxisRange{};
}

uint64_t deviceNumber(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return 0;
    }
    // Mixes the device number with the inode, so a node recreated at the same path usually gets a
    // different number. Returns 0 when stat fails.
    return static_cast<uint64_t>(st.st_rdev) ^ (static_cast<uint64_t>(st.st_ino) << 20);
}

}  // namespace

struct TouchpadSource::Device {
    std::string path;
    int simulatedId = 0;
    int fd = -1;
    libevdev* dev = nullptr;
    FdSourceRef source;
    TouchFrameAssembler assembler;
    // True while libevdev hands over its resync events after SYN_DROPPED; readDevice then reads in
    // sync mode.
    bool syncing = false;

    Device(AxisRange x, AxisRange y, int slots, int currentSlot) : assembler(x, y, slots, currentSlot) {}
    ~Device() {
        // The source is cancelled before the libevdev handle is freed and the fd it reads from is
        // closed.
        if (source) {
            source->cancel();
        }
        if (dev) {
            libevdev_free(dev);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

TouchpadSource& TouchpadSource::shared() {
    // Never destroyed: devices are closed by their owners' removal, not at exit.
    static auto* source = new TouchpadSource();
    return *source;
}

TouchpadSource::TouchpadSource() = default;
TouchpadSource::~TouchpadSource() = default;

// Only the first listener starts watching and opening; later listeners share the devices already
// open.
uint64_t TouchpadSource::addListener(Listener listener) {
    const uint64_t token = nextToken_++;
    const bool first = listeners_.empty();
    listeners_[token] = std::move(listener);
    if (first) {
        startWatching();
        openTouchpads();
    }
    return token;
}

void TouchpadSource::removeListener(uint64_t token) {
    // erase returns 0 for an unknown token, so removing one twice changes nothing.
    if (listeners_.erase(token) && listeners_.empty()) {
        stopWatching();
        closeAll();
    }
}

void TouchpadSource::startWatching() {
    watcher_ = FileWatcher::watchFolder(directory_, [this](const FileWatcher::Event& event) {
        // Watcher events that arrive after the last listener has left are ignored.
        if (!isEventDeviceName(event.name) || listeners_.empty()) {
            return;
        }
        const std::string path = directory_ + "/" + event.name;
        if (event.kind == FileWatcher::EventKind::Deleted) {
            if (Device* device = deviceWithPath(path)) {
                loseDevice(*device);
            }
            return;
        }
        // A new node, or one whose permissions were just set: open it when it is a touchpad.
        if (!deviceWithPath(path)) {
            openDevice(path);
        }
    });
}

void TouchpadSource::stopWatching() { watcher_.reset(); }

// Destroying the Devices delivers no lift frames and no kDeviceLost.
void TouchpadSource::closeAll() { devices_.clear(); }

size_t TouchpadSource::openTouchpads() {
    for (const auto& [id, stand] : simulated_) {
        // A stand-in at a node is opened with the other nodes below.
        if (stand.path.empty() && !deviceWithSimulatedId(id)) {
            auto device = std::make_unique<Device>(stand.x, stand.y, stand.slots, 0);
            device->simulatedId = id;
            devices_.push_back(std::move(device));
        }
    }
    std::error_code error;
    // With an error_code, a missing or unreadable folder ends the scan without throwing.
    for (std::filesystem::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (isEventDeviceName(name) && !deviceWithPath(it->path().string())) {
            openDevice(it->path().string());
        }
    }
    // The count includes devices that were already open.
    return devices_.size();
}

bool TouchpadSource::openDevice(const std::string& path) {
    const uint64_t number = deviceNumber(path);
    if (isHeldBack(path, number)) {
        return false;
    }
    auto known = notTouchpads_.find(path);
    // A cached rejection holds only while the device number is the same, so a new device at the
    // same node is examined again.
    if (known != notTouchpads_.end() && known->second == number) {
        return false;
    }
    if (const int id = simulatedIdAt(path)) {
        const Simulated& stand = simulated_.at(id);
        auto device = std::make_unique<Device>(stand.x, stand.y, stand.slots, 0);
        device->simulatedId = id;
        device->path = path;
        devices_.push_back(std::move(device));
        return true;
    }
    const int fd = openNode(path);
    if (fd < 0) {
        return false;
    }
    libevdev* dev = nullptr;
    // A node libevdev cannot read, or one that is not a touchpad, is cached so it is not opened
    // again.
    if (libevdev_new_from_fd(fd, &dev) != 0 || !isTouchpad(dev)) {
        if (dev) {
            libevdev_free(dev);
        }
        ::close(fd);
        notTouchpads_[path] = number;
        return false;
    }
    // libevdev gives a negative slot count for a device without slots, and the assembler's maximum
    // is used then. The current slot is passed so that events before the first ABS_MT_SLOT reach
    // the right slot.
    const int slots = std::min(libevdev_get_num_slots(dev), TouchFrameAssembler::kMaxSlots);
    auto device = std::make_unique<Device>(rangeOf(dev, ABS_MT_POSITION_X), rangeOf(dev, ABS_MT_POSITION_Y),
                                           slots > 0 ? slots : TouchFrameAssembler::kMaxSlots,
                                           libevdev_get_current_slot(dev));
    device->path = path;
    device->fd = fd;
    device->dev = dev;
    Device* raw = device.get();
    // The raw pointer stays valid because loseDevice and the destructor cancel this source before
    // the Device goes away.
    device->source = RunLoop::main().addFdSource(fd, POLLIN, [this, raw](short revents) {
        if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
            loseDevice(*raw);
            return;
        }
        readDevice(*raw);
    });
    devices_.push_back(std::move(device));
    return true;
}

int TouchpadSource::openNode(const std::string& path) const {
    // A denied path fails with EACCES, just as a real node the user may not read.
    if (denied_.count(path)) {
        errno = EACCES;
        return -1;
    }
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

bool TouchpadSource::describedAsTouchpad(const std::string& name) const {
    // Without a description folder, every node that cannot be opened counts as a possible
    // touchpad.
    if (infoDirectory_.empty()) {
        return true;
    }
    const std::string base = infoDirectory_ + "/" + name + "/device/";
    const auto abs = readBitmask(base + "capabilities/abs");
    const auto properties = readBitmask(base + "properties");
    if (!abs || !properties) {
        return true;  // not described: it may be one
    }
    // A missing key bitmask means no key bits, so only the properties can qualify the device.
    const auto keys = readBitmask(base + "capabilities/key").value_or(std::vector<unsigned long>{});
    return isTouchpad(
        [&](unsigned type, unsigned code) { return hasBit(type == EV_ABS ? *abs : keys, code); },
        [&](unsigned property) { return hasBit(*properties, property); });
}

bool TouchpadSource::isHeldBack(const std::string& path, uint64_t number) const {
    auto held = heldBack_.find(path);
    // A hold applies only to the same device number; a replaced node is not held back.
    return held != heldBack_.end() && held->second.number == number;
}

int TouchpadSource::simulatedIdAt(const std::string& path) const {
    for (const auto& [id, stand] : simulated_) {
        if (!stand.path.empty() && stand.path == path) {
            return id;
        }
    }
    return 0;
}

TouchpadAccess TouchpadSource::access() {
    if (!devices_.empty()) {
        return TouchpadAccess::granted;
    }
    for (const auto& entry : simulated_) {
        if (entry.second.path.empty()) {
            return TouchpadAccess::granted;
        }
    }
    bool unreadableTouchpad = false;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
        const std::string path = it->path().string();
        const std::string name = it->path().filename().string();
        if (!isEventDeviceName(name)) {
            continue;
        }
        const uint64_t number = deviceNumber(path);
        if (isHeldBack(path, number)) {
            // A touchpad that failed a moment ago keeps its answer until it is opened again.
            return TouchpadAccess::granted;
        }
        auto known = notTouchpads_.find(path);
        if (known != notTouchpads_.end() && known->second == number) {
            continue;
        }
        if (simulatedIdAt(path)) {
            return TouchpadAccess::granted;
        }
        const int fd = openNode(path);
        if (fd < 0) {
            // ENOENT and ENODEV mean the node has gone rather than being refused. Otherwise, a
            // node whose description passes the rule makes the answer denied, unless a later node
            // is granted.
            if (errno != ENOENT && errno != ENODEV && describedAsTouchpad(name)) {
                unreadableTouchpad = true;
            }
            continue;
        }
        libevdev* dev = nullptr;
        const bool touchpad = libevdev_new_from_fd(fd, &dev) == 0 && isTouchpad(dev);
        if (dev) {
            libevdev_free(dev);
        }
        ::close(fd);
        if (touchpad) {
            return TouchpadAccess::granted;
        }
        // A readable node that is not a touchpad is cached, just as in openDevice.
        notTouchpads_[path] = number;
    }
    return unreadableTouchpad ? TouchpadAccess::denied : TouchpadAccess::noTouchpad;
}

void TouchpadSource::readDevice(Device& device) {
    // At most kMaxEventsPerWake events per wake; what remains stays readable and wakes the loop
    // again.
    for (size_t n = 0; n < kMaxEventsPerWake; ++n) {
        input_event ev{};
        const unsigned int flags = device.syncing ? LIBEVDEV_READ_FLAG_SYNC : LIBEVDEV_READ_FLAG_NORMAL;
        const int rc = libevdev_next_event(device.dev, flags, &ev);
        // In sync mode, EAGAIN means the resync is finished and normal reading resumes; in normal
        // mode it means nothing more is waiting.
        if (rc == -EAGAIN) {
            if (device.syncing) {
                device.syncing = false;
                continue;
            }
            return;
        }
        if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            // Events were dropped; libevdev hands over the difference to the device's state now.
            device.syncing = true;
        } else if (rc != LIBEVDEV_READ_STATUS_SUCCESS) {
            // Any other result is a read failure, and the device is lost.
            loseDevice(device);
            return;
        }
        // In sync mode each resync event comes with the SYNC status and is fed like any other; the
        // SYN_DROPPED event itself is ignored by the assembler.
        if (auto frame = device.assembler.feed({ev.type, ev.code, ev.value})) {
            deliverFrame(*frame);
        }
    }
}

void TouchpadSource::loseDevice(Device& device) {
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d.get() == &device; });
    // A device already lost is not found again, so a second error report does nothing.
    if (it == devices_.end()) {
        return;
    }
    // Out of the list first: a listener may reopen touchpads while it hears of the loss.
    std::unique_ptr<Device> lost = std::move(*it);
    devices_.erase(it);
    if (lost->source) {
        lost->source->cancel();
    }
    if (!lost->path.empty()) {
        // Held back for a moment, then opened again if it is still there. A node replaced meanwhile
        // is another device, opened as it comes.
        const std::string path = lost->path;
        // Each loss gets a new generation, so the timer of an earlier loss of the same path finds
        // a newer entry and does nothing.
        const uint64_t generation = ++holdGeneration_;
        heldBack_[path] = {deviceNumber(path), generation};
        RunLoop::main().postAfter(kReopenDelay, [this, path, generation] {
            auto held = heldBack_.find(path);
            if (held == heldBack_.end() || held->second.generation != generation) {
                return;
            }
            heldBack_.erase(held);
            if (!listeners_.empty() && !deviceWithPath(path)) {
                openDevice(path);
            }
        });
    }
    // `lost` is still alive here, so its assembler can lift the fingers before kDeviceLost is
    // delivered.
    if (auto frame = lost->assembler.liftAll()) {
        deliverFrame(*frame);
    }
    Event lostEvent;
    lostEvent.type = EventType::Gesture;
    lostEvent.timestamp = Clock::now();
    deliver(kDeviceLost, lostEvent);
}

void TouchpadSource::deliverFrame(const TouchFrame& frame) {
    Event event;
    event.type = EventType::Gesture;
    event.timestamp = Clock::now();
    event.phase = frame.phase;
    event.touches = frame.touches;
    deliver(kGestureEvent, event);
    // A frame with no touching fingers is followed by a gesture-ended event.
    if (frame.touchingCount() == 0) {
        Event ended;
        ended.type = static_cast<EventType>(kGestureEnded);
        ended.timestamp = event.timestamp;
        ended.phase = phase::kEnded;
        deliver(kGestureEnded, ended);
    }
}

// The tokens are copied first, and each listener is copied before it is called, so it stays alive
// even if it removes itself.
void TouchpadSource::deliver(uint32_t type, const Event& event) {
    // A listener may remove itself or others while it is told.
    std::vector<uint64_t> tokens;
    tokens.reserve(listeners_.size());
    for (const auto& entry : listeners_) {
        tokens.push_back(entry.first);
    }
    for (uint64_t token : tokens) {
        auto it = listeners_.find(token);
        if (it != listeners_.end()) {
            Listener listener = it->second;
            listener(type, event);
        }
    }
}

TouchpadSource::Device* TouchpadSource::deviceWithPath(const std::string& path) {
    for (const auto& device : devices_) {
        if (!device->path.empty() && device->path == path) {
            return device.get();
        }
    }
    return nullptr;
}

TouchpadSource::Device* TouchpadSource::deviceWithSimulatedId(int id) {
    for (const auto& device : devices_) {
        if (device->simulatedId == id) {
            return device.get();
        }
    }
    return nullptr;
}

int TouchpadSource::attachSimulatedForTesting(AxisRange x, AxisRange y, int slots, const std::string& path) {
    const int id = nextSimulatedId_++;
    simulated_[id] = {x, y, slots, path};
    notTouchpads_.erase(path);  // the node may have been looked at before it became the stand-in
    if (!listeners_.empty()) {
        openTouchpads();
    }
    return id;
}

void TouchpadSource::feedForTesting(int id, const std::vector<RawInputEvent>& events) {
    for (const auto& event : events) {
        // The device is looked up again for each event, because a listener may detach it during
        // delivery.
        Device* device = deviceWithSimulatedId(id);
        if (!device) {
            return;
        }
        if (auto frame = device->assembler.feed(event)) {
            deliverFrame(*frame);
        }
    }
}

void TouchpadSource::detachSimulatedForTesting(int id) {
    simulated_.erase(id);
    if (Device* device = deviceWithSimulatedId(id)) {
        loseDevice(*device);
    }
}

void TouchpadSource::failSimulatedForTesting(int id) {
    if (Device* device = deviceWithSimulatedId(id)) {
        loseDevice(*device);
    }
}

void TouchpadSource::denyAccessForTesting(const std::string& path) { denied_.insert(path); }

void TouchpadSource::setInputDirectoryForTesting(const std::string& directory, const std::string& infoDirectory) {
    directory_ = directory;
    infoDirectory_ = infoDirectory;
    notTouchpads_.clear();
    heldBack_.clear();
    denied_.clear();
    // The watcher is moved to the new folder only if one is watching now.
    if (watcher_) {
        startWatching();
    }
}

void TouchpadSource::resetForTesting() {
    // holdGeneration_ is kept; pending hold timers find heldBack_ empty and return.
    listeners_.clear();
    stopWatching();
    closeAll();
    simulated_.clear();
    notTouchpads_.clear();
    heldBack_.clear();
    denied_.clear();
    directory_ = kInputDirectory;
    infoDirectory_ = kDeviceInfoDirectory;
}

}  // namespace platform
