#pragma once

#include <optional>

#include "platform/base/Geometry.h"

namespace platform {

class View;
class Window;

// A live display that shows the layer's windows (the X11 backend). The window list stays the
// model; the backend only hears of its changes and mirrors them. Without one installed the layer
// runs headless, as in tests. Main thread only.
class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;

    // Ordered in, or brought to the front while already in.
    virtual void windowOrderedIn(Window& window) {}
    virtual void windowOrderedOut(Window& window) {}
    // Frame, level or title changed.
    virtual void windowChanged(Window& window) {}
    virtual void windowBecameKey(Window& window) {}
    // Closed for good; the object may live on.
    virtual void windowClosed(Window& window) {}
    // The object is being destroyed: forget everything about it.
    virtual void windowDestroyed(Window* window) {}
    // The pointer position in global screen coordinates, read from the display.
    virtual std::optional<Point> pointerLocation() { return std::nullopt; }
    virtual void beep() {}
    // Draws `content`, the content view of a window about to be made at `frame` (global
    // coordinates), once into nothing kept, the way that window's frames will draw it: what a first
    // frame costs the first time (fonts, decoded pictures, blurs kept by what they show, the desktop
    // picture under the window, the buffers a borderless window's frames are drawn into) is then
    // paid before anyone waits for the window.
    virtual void prepareContent(View& content, const Rect& frame) {}

    // Null while none is installed. The caller keeps ownership.
    static DisplayBackend* current();
    static void install(DisplayBackend* backend);
};

}  // namespace platform
