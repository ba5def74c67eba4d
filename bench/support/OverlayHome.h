#pragma once

#include <memory>
#include <string>

#include "bench/support/BundleTree.h"

class VNOverlayWindow;

namespace vnbench {

// A home of its own for a benchmark of the overlay: the system root, HOME and the XDG folders point
// into a temporary folder with `apps` generated bundles, the desktop picture is a generated
// wallpaper, and the first-show guide counts as seen. With `folderMembers`, the grid opens with a
// folder of that many of the applications. Everything goes away with the object.
class OverlayHome {
public:
    OverlayHome(int apps, const std::string& name, int folderMembers = 0);
    ~OverlayHome();
    OverlayHome(const OverlayHome&) = delete;
    OverlayHome& operator=(const OverlayHome&) = delete;

    const std::string& base() const { return base_; }

    // The overlay window of the primary screen, shown and settled, its tiles with icons (distinct
    // over two pages, then the same again) and names of every length; null when no window could be made.
    static std::shared_ptr<VNOverlayWindow> showOverlay();

private:
    BundleTree tree_;
    std::string base_;
};

}  // namespace vnbench
