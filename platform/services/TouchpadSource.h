#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/services/Accessibility.h"
#include "platform/services/TouchFrameAssembler.h"
#include "platform/ui/Event.h"

namespace platform {

class FileWatcher;

// The touches of every touchpad of the machine, read from its event device (/dev/input/event*) with
// libevdev on the main loop. A device counts as a touchpad when it reports multitouch slots with
// positions and is a pointer or button pad, not a touch screen.
//
// While someone listens, every readable touchpad is open and /dev/input is watched, so a touchpad
// plugged in later (or whose permissions change) is opened too. Listeners hear each report of a
// device as a gesture event (its touching and just-lifted fingers, normalised to 0...1), the end of
// a gesture (an empty event) when the last finger lifts, and `kDeviceLost` when a device fails or
// goes away, after the end of its gesture. With no listener left every device is closed.
//
// A device that fails is closed and held back for a moment before it is opened again; meanwhile it
// still counts as the readable touchpad it was.
//
// One wake of the loop reads at most kMaxEventsPerWake events of a device, so a device that floods
// cannot hold up the loop: the rest is read on the next turns. Main thread only.
class TouchpadSource {
public:
    static constexpr const char* kInputDirectory = "/dev/input";
    // Where the kernel describes each event device to every user, readable or not.
    static constexpr const char* kDeviceInfoDirectory = "/sys/class/input";
    static constexpr size_t kMaxEventsPerWake = 256;
    // What listeners are told: the event type numbers the gesture tap hands on.
    static constexpr uint32_t kGestureEvent = 29;
    static constexpr uint32_t kGestureEnded = 62;
    static constexpr uint32_t kDeviceLost = 0xFFFFFFFF;

    using Listener = std::function<void(uint32_t type, const Event& event)>;

    static TouchpadSource& shared();

    // The first listener opens the touchpads; removing the last closes them.
    uint64_t addListener(Listener listener);
    void removeListener(uint64_t token);

    // Opens every readable touchpad that is not open yet; how many are open afterwards.
    size_t openTouchpads();
    size_t openCount() const { return devices_.size(); }
    // Whether some touchpad's event device can be opened for reading now (an open one counts); if
    // not, whether the machine has a touchpad this user may not read, told by its description, or
    // none. A device whose description cannot be read may be a touchpad.
    TouchpadAccess access();
    bool canReadATouchpad() { return access() == TouchpadAccess::granted; }

    // A stand-in touchpad with the given axes that behaves like a plugged-in device; tests feed it
    // raw events. Detaching it is a device removal. With a `path`, it is the device of that node in
    // the input directory, opened and held back as that node (the node must exist).
    int attachSimulatedForTesting(AxisRange x, AxisRange y, int slots = TouchFrameAssembler::kMaxSlots,
                                  const std::string& path = {});
    void feedForTesting(int id, const std::vector<RawInputEvent>& events);
    void detachSimulatedForTesting(int id);
    // The stand-in's device fails as on a read error; it stays plugged in.
    void failSimulatedForTesting(int id);
    // Where event devices are looked for (default /dev/input) and where they are described (none:
    // no device can be told apart).
    void setInputDirectoryForTesting(const std::string& directory, const std::string& infoDirectory = {});
    // Opening the node at `path` fails as for a user without access.
    void denyAccessForTesting(const std::string& path);
    // Closes everything, forgets listeners and stand-ins, and looks in /dev/input again.
    void resetForTesting();

    TouchpadSource(const TouchpadSource&) = delete;
    TouchpadSource& operator=(const TouchpadSource&) = delete;

private:
    struct Device;

    TouchpadSource();
    ~TouchpadSource();

    void startWatching();
    void stopWatching();
    void closeAll();
    bool openDevice(const std::string& path);
    int openNode(const std::string& path) const;
    bool describedAsTouchpad(const std::string& name) const;
    bool isHeldBack(const std::string& path, uint64_t number) const;
    int simulatedIdAt(const std::string& path) const;
    void readDevice(Device& device);
    void loseDevice(Device& device);
    void deliverFrame(const TouchFrame& frame);
    void deliver(uint32_t type, const Event& event);
    Device* deviceWithPath(const std::string& path);
    Device* deviceWithSimulatedId(int id);

    std::string directory_ = kInputDirectory;
    std::string infoDirectory_ = kDeviceInfoDirectory;
    std::map<uint64_t, Listener> listeners_;
    uint64_t nextToken_ = 1;
    std::vector<std::unique_ptr<Device>> devices_;
    // Stand-ins that are plugged in, by id, with their axes.
    struct Simulated {
        AxisRange x;
        AxisRange y;
        int slots;
        std::string path;
    };
    std::map<int, Simulated> simulated_;
    int nextSimulatedId_ = 1;
    std::unique_ptr<FileWatcher> watcher_;
    // Devices already looked at that are not touchpads, by path, with the device number they had.
    std::map<std::string, uint64_t> notTouchpads_;
    // Devices that failed, by path, until they are opened again.
    struct HeldBack {
        uint64_t number;
        uint64_t generation;
    };
    std::map<std::string, HeldBack> heldBack_;
    uint64_t holdGeneration_ = 0;
    std::set<std::string> denied_;
};

}  // namespace platform
