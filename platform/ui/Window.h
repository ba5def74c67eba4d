#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/ui/AnimationTrack.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"

namespace platform {

class View;
class Window;

// Style mask bits, as the launcher's rules number them.
namespace windowstyle {
constexpr uint64_t kBorderless = 0;
constexpr uint64_t kTitled = 1u << 0;
constexpr uint64_t kClosable = 1u << 1;
constexpr uint64_t kMiniaturizable = 1u << 2;
constexpr uint64_t kResizable = 1u << 3;
constexpr uint64_t kNonactivatingPanel = 1u << 7;
constexpr uint64_t kFullSizeContentView = 1u << 15;
}  // namespace windowstyle

// Window levels: higher levels stay in front of lower ones.
namespace windowlevel {
constexpr int kNormal = 0;
constexpr int kFloating = 3;
constexpr int kStatusBar = 25;
constexpr int kPopUpMenu = 101;
}  // namespace windowlevel

namespace collectionbehavior {
constexpr uint64_t kCanJoinAllSpaces = 1u << 0;
constexpr uint64_t kFullScreenAuxiliary = 1u << 8;
}  // namespace collectionbehavior

// Animates a window's alpha and frame inside an animation group; sets them at once outside one.
class WindowAnimator {
public:
    explicit WindowAnimator(Window& window) : window_(window) {}
    void setAlpha(double alpha);
    void setFrame(const Rect& frame);

private:
    Window& window_;
};

// A top-level window. Every live window is listed (Application::windows()) in creation order;
// ordered-in windows are also kept front to back for the display (orderedWindows()). A window is
// held by std::shared_ptr; closing hides it for good but does not free it. Main thread only.
class Window : public Responder, public std::enable_shared_from_this<Window> {
public:
    Window(const Rect& contentRect, uint64_t styleMask);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Every live window, in creation order.
    static std::vector<std::shared_ptr<Window>> allWindows();
    // Ordered-in windows, front to back: higher levels first, then the most recently ordered front.
    static std::vector<std::shared_ptr<Window>> orderedWindows();
    static std::shared_ptr<Window> keyWindow();

    uint64_t styleMask() const { return styleMask_; }
    void setStyleMask(uint64_t mask) { styleMask_ = mask; }
    virtual bool isPanel() const { return false; }
    int windowNumber() const { return windowNumber_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title);

    int level() const { return level_; }
    void setLevel(int level);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(Color color) { backgroundColor_ = color; }
    bool hasShadow() const { return hasShadow_; }
    void setHasShadow(bool shadow) { hasShadow_ = shadow; }
    uint64_t collectionBehavior() const { return collectionBehavior_; }
    void setCollectionBehavior(uint64_t behavior) { collectionBehavior_ = behavior; }
    bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
    void setIgnoresMouseEvents(bool ignores) { ignoresMouseEvents_ = ignores; }
    bool acceptsMouseMovedEvents() const { return acceptsMouseMovedEvents_; }
    void setAcceptsMouseMovedEvents(bool accepts) { acceptsMouseMovedEvents_ = accepts; }
    // Title bar presentation, for a backend that draws or asks for one: whether the title text shows,
    // whether the bar is drawn (a transparent bar lets the content run under it), which of the
    // standard buttons show, and whether a drag on the background moves the window.
    bool titleVisible() const { return titleVisible_; }
    void setTitleVisible(bool visible) { titleVisible_ = visible; }
    bool titlebarAppearsTransparent() const { return titlebarTransparent_; }
    void setTitlebarAppearsTransparent(bool transparent) { titlebarTransparent_ = transparent; }
    bool showsMiniaturizeAndZoomButtons() const { return showsMiniaturizeAndZoom_; }
    void setShowsMiniaturizeAndZoomButtons(bool shows) { showsMiniaturizeAndZoom_ = shows; }
    bool isMovableByWindowBackground() const { return movableByBackground_; }
    void setMovableByWindowBackground(bool movable) { movableByBackground_ = movable; }
    // The sizes the user may resize the window between; zero means no limit.
    Size minSize() const { return minSize_; }
    void setMinSize(Size size) { minSize_ = size; }
    Size maxSize() const { return maxSize_; }
    void setMaxSize(Size size) { maxSize_ = size; }
    bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
    void setReleasedWhenClosed(bool released) { releasedWhenClosed_ = released; }

    // The frame in global screen coordinates; the content view fills it.
    Rect frame() const { return frame_; }
    void setFrame(const Rect& frame, bool display = true);
    void setFrameOrigin(Point origin);
    void setContentSize(Size size);
    // The screen holding most of the window; null when it is on none.
    std::shared_ptr<Screen> screen() const;
    void center();

    const std::shared_ptr<View>& contentView() const { return contentView_; }
    void setContentView(const std::shared_ptr<View>& view);

    // Ordering. A closed window cannot be ordered in again.
    bool isVisible() const { return visible_; }
    // Posted on the default centre, with the window as its object, whenever isVisible() changes.
    static constexpr const char* kDidChangeVisibilityNotification = "WindowDidChangeVisibility";
    // Posted likewise whenever frame() changes.
    static constexpr const char* kDidChangeFrameNotification = "WindowDidChangeFrame";
    void orderFront();
    void orderFrontRegardless();
    void orderOut();
    void makeKeyWindow();
    void makeKeyAndOrderFront();
    bool isKeyWindow() const;
    virtual bool canBecomeKeyWindow() const;
    virtual bool canBecomeMainWindow() const;
    // Closing orders the window out and marks it closed for good.
    virtual void close();
    bool isClosed() const { return closed_; }

    // The window itself when no view holds the role.
    Responder* firstResponder() const;
    // False when the current responder refuses to resign; a view that refuses to become first
    // responder leaves the window itself in the role. Null (or the window) gives the role to the
    // window. Only a view of this window held by a shared_ptr can hold it.
    bool makeFirstResponder(Responder* responder);
    // Keyboard navigation among the views that take the focus (shown views that accept first
    // responder; a field being edited counts as its field), in the order of the view tree: a view
    // before its subviews, subviews back to front. The next or previous one after the first
    // responder becomes first responder, wrapping around; from the window itself the first or last.
    void selectNextKeyView();
    void selectPreviousKeyView();
    // Tab and Shift-Tab that no view took move the focus to the next or previous key view; any other
    // key ends here.
    void keyDown(const Event& event) override;

    // Routes an event: mouse presses, scrolls and gestures to the view under the pointer (drags and
    // releases to the view that took the press), keys to the first responder. A window that ignores
    // mouse events drops mouse events. Application::sendEvent comes here after the local monitors.
    virtual void sendEvent(const Event& event);

    // Told each time a window that was not visible is ordered in: the headless display snapshots
    // it. One observer for the process; an empty function removes it.
    static void setOrderedInObserver(std::function<void(Window&)> observer);
    // Whether the window's own animations (alpha, frame) are still present.
    bool hasAnimations() const { return !animations_.empty(); }

    WindowAnimator animator() { return WindowAnimator(*this); }
    double presentationAlpha() const;
    Rect presentationFrame() const;

protected:
    void noResponderFor(const Event& event) override;

private:
    friend class View;
    friend class WindowAnimator;

    // False when no view takes the focus.
    bool selectKeyView(int step);

    // A view (and its subtree) is leaving the window, or only being hidden: either way it cannot
    // stay first responder; a view that leaves also stops receiving the drags of its press.
    void viewLeavingWindow(View& view, bool onlyHidden = false);
    void orderFrontInternal();
    std::optional<AnimationValue> ownValue(const std::string& keyPath) const;

    uint64_t styleMask_;
    int windowNumber_;
    std::string title_;
    int level_ = windowlevel::kNormal;
    double alpha_ = 1;
    bool opaque_ = true;
    Color backgroundColor_ = Color::white(0.93);
    bool hasShadow_ = true;
    uint64_t collectionBehavior_ = 0;
    bool ignoresMouseEvents_ = false;
    bool acceptsMouseMovedEvents_ = false;
    bool releasedWhenClosed_ = false;
    bool titleVisible_ = true;
    bool titlebarTransparent_ = false;
    bool showsMiniaturizeAndZoom_ = true;
    bool movableByBackground_ = false;
    Size minSize_;
    Size maxSize_;
    Rect frame_;
    std::shared_ptr<View> contentView_;
    bool visible_ = false;
    bool closed_ = false;
    // Null or expired: the window itself.
    std::weak_ptr<View> firstResponderView_;
    std::weak_ptr<View> mouseDownView_;
    AnimationTrack animations_;
};

// A window of the panel kind (a floating utility or overlay window).
class Panel : public Window {
public:
    using Window::Window;
    bool isPanel() const override { return true; }
};

using WindowRef = std::shared_ptr<Window>;

}  // namespace platform
