#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/runloop/ScopedTimer.h"

namespace platform {

class Painter;
class Window;

// The display of a machine without one: every time a window is ordered in, and every time the
// animations of a shown window have settled, a PNG of the window is written to a folder, named
// "window-<number>-<sequence>.png", and its path printed on standard output. The ordered-in picture
// is taken on the next turn of the run loop, once the call that showed the window has set it up.
class SnapshotDisplay {
public:
    static constexpr const char* kEnvironmentVariable = "VENNIC_SNAPSHOT_DIR";
    // How often a shown window is looked at for animations that have ended.
    static constexpr double kSettleCheckInterval = 1.0 / 60;

    // Installs the display when VENNIC_SNAPSHOT_DIR is set and not empty; returns whether it did.
    static bool installFromEnvironment();
    // Installs (or re-points) the display. Paths are printed to `out` (null: printed nowhere).
    static SnapshotDisplay& install(const std::string& directory, std::ostream* out);
    static void uninstall();
    // Null while not installed.
    static SnapshotDisplay* shared();

    // Writes a picture of `window` now; the path written, or empty when it could not be written.
    std::string snapshot(Window& window);

    const std::string& directory() const { return directory_; }
    const std::vector<std::string>& writtenPaths() const { return written_; }

    ~SnapshotDisplay();
    SnapshotDisplay(const SnapshotDisplay&) = delete;
    SnapshotDisplay& operator=(const SnapshotDisplay&) = delete;

private:
    SnapshotDisplay(std::string directory, std::ostream* out);

    struct Watched {
        std::weak_ptr<Window> window;
        int number = 0;
        bool animating = false;
    };

    void windowOrderedIn(Window& window);
    void checkSettled();
    Painter& painterFor(int windowNumber);
    void forgetWindow(int windowNumber);

    std::string directory_;
    std::ostream* out_;
    std::map<int, int> sequence_;
    std::map<int, std::unique_ptr<Painter>> painters_;
    std::vector<Watched> watched_;
    std::vector<std::string> written_;
    ScopedTimer timer_;
    bool reportedFolderError_ = false;
};

}  // namespace platform
