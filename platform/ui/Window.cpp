/*
 * Keeps a process-wide registry of windows, tracks which one is key, and routes events and focus
 * within each window. Each window adds itself to the registry in its constructor and removes
 * itself from both lists and the key slot in its destructor, so the registry holds raw pointers
 * that become shared_ptrs only through weak_from_this. Ordering, key, title, level and frame
 * changes go to the current DisplayBackend when there is one, and visibility and frame changes are
 * also posted on the default notification centre. sendEvent, makeFirstResponder and
 * viewLeavingWindow share the weak first-responder and pressed-view slots, and WindowAnimator adds
 * the animations that presentationAlpha and presentationFrame read back.
 */
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"

namespace platform {

namespace {

// Raw pointers that each window adds and removes itself; nextNumber only grows, so window numbers
// start at 1 and are not reused.
struct Registry {
    std::vector<Window*> all;      // creation order
    std::vector<Window*> ordered;  // ordered-in windows, most recently ordered front first
    // Null when no window is key; makeKeyWindow refuses closed and untitled windows.
    Window* key = nullptr;
    int nextNumber = 1;
};

// A function-local static, built on first use, so it exists before the first window is
// constructed.
Registry& registry() {
    static Registry r;
    return r;
}

// Erases every occurrence of the pointer; a pointer that is not in the list leaves it unchanged.
void removeWindow(std::vector<Window*>& list, const Window* window) {
    list.erase(std::remove(list.begin(), list.end(), window), list.end());
}

// Keeps the input order.
std::vector<std::shared_ptr<Window>> lockAll(const std::vector<Window*>& list) {
    std::vector<std::shared_ptr<Window>> result;
    for (Window* w : list) {
        // A window still being built or already being destroyed has no owner to lock; skip it.
        if (auto strong = w->weak_from_this().lock()) {
            result.push_back(std::move(strong));
        }
    }
    return result;
}

// The single observer for the process; empty until setOrderedInObserver stores one.
std::function<void(Window&)>& orderedInObserver() {
    static std::function<void(Window&)> observer;
    return observer;
}

double clampedAlpha(double alpha) { return std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0; }

// Only the three mouse-down types count; drags and releases go to the view that took the press.
bool isPress(EventType type) {
    return type == EventType::LeftMouseDown || type == EventType::RightMouseDown || type == EventType::OtherMouseDown;
}

}  // namespace

// The number is read before the increment, so the first window is 1. The content view is placed at
// the origin because its coordinates are local to the window.
Window::Window(const Rect& contentRect, uint64_t styleMask)
    : styleMask_(styleMask), windowNumber_(registry().nextNumber++), frame_(contentRect.standardized()) {
    registry().all.push_back(this);
    setContentView(std::make_shared<View>(Rect{0, 0, frame_.size.width, frame_.size.height}));
}

// Once destruction has begun, weak_from_this no longer locks, so lockAll and keyWindow would skip
// this window even before it is removed.
Window::~Window() {
    Registry& r = registry();
    removeWindow(r.all, this);
    removeWindow(r.ordered, this);
    if (r.key == this) {
        r.key = nullptr;
    }
    if (contentView_) {
        contentView_->setRootWindow(nullptr);
    }
    if (auto* backend = DisplayBackend::current()) backend->windowDestroyed(this);
}

// Windows not owned by a shared_ptr are left out.
std::vector<std::shared_ptr<Window>> Window::allWindows() { return lockAll(registry().all); }

// Copies the list so sorting leaves the registry untouched. stable_sort keeps the
// most-recent-first order within a level: if B (level 3) is ordered front and then A (level 0),
// the result is still B, then A.
std::vector<std::shared_ptr<Window>> Window::orderedWindows() {
    std::vector<Window*> list = registry().ordered;
    std::stable_sort(list.begin(), list.end(), [](const Window* a, const Window* b) { return a->level_ > b->level_; });
    return lockAll(list);
}

// Null when no window is key or the key window is not owned by a shared_ptr.
std::shared_ptr<Window> Window::keyWindow() {
    Window* key = registry().key;
    return key ? key->weak_from_this().lock() : nullptr;
}

// Only a real change reaches the backend.
void Window::setLevel(int level) {
    if (level == level_) return;
    level_ = level;
    if (auto* backend = DisplayBackend::current()) backend->windowChanged(*this);
}

void Window::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    if (auto* backend = DisplayBackend::current()) backend->windowChanged(*this);
}

// Sets the value at once, with no animation and no backend or notification;
// WindowAnimator::setAlpha is the animated path.
void Window::setAlpha(double alpha) { alpha_ = clampedAlpha(alpha); }

// The content view is resized even when nothing changed. The backend and the frame notification
// hear only of a real change, judged on the standardized rect.
void Window::setFrame(const Rect& frame, bool) {
    const Rect next = frame.standardized();
    const bool changed = next != frame_;
    frame_ = next;
    if (contentView_) {
        contentView_->setFrame({0, 0, frame_.size.width, frame_.size.height});
    }
    if (auto* backend = DisplayBackend::current(); backend && changed) backend->windowChanged(*this);
    if (changed) NotificationCenter::defaultCenter().post(kDidChangeFrameNotification, this);
}

// Goes through setFrame so the backend and notification fire.
void Window::setFrameOrigin(Point origin) { setFrame({origin, frame_.size}); }

// Keeps the origin, so the window grows or shrinks away from its origin corner.
void Window::setContentSize(Size size) { setFrame({frame_.origin, size}); }

// Picks the screen with the largest overlap. The strict comparison keeps the earlier screen on a
// tie, and a window that overlaps no screen (area 0) gets null.
std::shared_ptr<Screen> Window::screen() const {
    std::shared_ptr<Screen> best;
    double bestArea = 0;
    for (const auto& screen : Screen::screens()) {
        const Rect overlap = screen->frame().intersection(frame_);
        const double area = overlap.width() * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best;
}

// Centres on the main screen's visible frame, not on the screen the window is on. E.g. a visible
// frame of 0,0,1440x900 and a 400x300 window give the origin (520, 300).
void Window::center() {
    auto target = Screen::mainScreen();
    if (!target) {
        return;
    }
    const Rect area = target->visibleFrame();
    setFrameOrigin({area.midX() - frame_.size.width / 2, area.midY() - frame_.size.height / 2});
}

// Setting the current view again does nothing. The old view first loses first responder and its
// pressed slot, then its root window.
void Window::setContentView(const std::shared_ptr<View>& view) {
    if (view == contentView_) {
        return;
    }
    if (contentView_) {
        viewLeavingWindow(*contentView_);
        contentView_->setRootWindow(nullptr);
        // Moving the pointer out first leaves contentView_ empty by the time the old view is told
        // it moved, and the local keeps that view alive through the call.
        auto old = std::move(contentView_);
        old->notifyMovedToWindow();
    }
    contentView_ = view;
    if (contentView_) {
        // Detaches the view from any superview before it becomes the root.
        contentView_->removeFromSuperview();
        contentView_->setRootWindow(this);
        contentView_->setFrame({0, 0, frame_.size.width, frame_.size.height});
        contentView_->notifyMovedToWindow();
    }
}

// Removing any earlier entry before the insert keeps the window in the list only once. The
// observer and the visibility notification fire only when the window was hidden, while the backend
// hears every call, so ordering a visible window front again only reorders it.
void Window::orderFrontInternal() {
    if (closed_) {
        return;
    }
    Registry& r = registry();
    removeWindow(r.ordered, this);
    r.ordered.insert(r.ordered.begin(), this);
    const bool wasVisible = visible_;
    visible_ = true;
    if (!wasVisible && orderedInObserver()) {
        orderedInObserver()(*this);
    }
    if (auto* backend = DisplayBackend::current()) backend->windowOrderedIn(*this);
    if (!wasVisible) NotificationCenter::defaultCenter().post(kDidChangeVisibilityNotification, this);
}

void Window::setOrderedInObserver(std::function<void(Window&)> observer) { orderedInObserver() = std::move(observer); }

void Window::orderFront() { orderFrontInternal(); }

void Window::orderFrontRegardless() { orderFrontInternal(); }

// On a window that is already hidden, the backend call and the notification are skipped, but the
// key hand-off still runs.
void Window::orderOut() {
    Registry& r = registry();
    removeWindow(r.ordered, this);
    const bool wasVisible = visible_;
    visible_ = false;
    auto* backend = DisplayBackend::current();
    if (backend && wasVisible) backend->windowOrderedOut(*this);
    if (r.key == this) {
        r.key = nullptr;
        // Key focus passes to the frontmost window that can take it, as a user would expect.
        for (const auto& w : orderedWindows()) {
            if (w->canBecomeKeyWindow()) {
                r.key = w.get();
                if (backend) backend->windowBecameKey(*w);
                break;
            }
        }
    }
    if (wasVisible) NotificationCenter::defaultCenter().post(kDidChangeVisibilityNotification, this);
}

// The backend hears only of a real change of key window.
void Window::makeKeyWindow() {
    if (!closed_ && canBecomeKeyWindow()) {
        const bool changed = registry().key != this;
        registry().key = this;
        if (auto* backend = DisplayBackend::current(); backend && changed) backend->windowBecameKey(*this);
    }
}

// Orders front first, so the window is visible by the time it becomes key.
void Window::makeKeyAndOrderFront() {
    orderFront();
    makeKeyWindow();
}

bool Window::isKeyWindow() const { return registry().key == this; }

// Only the titled bit decides, so a borderless window never becomes key.
bool Window::canBecomeKeyWindow() const { return (styleMask_ & windowstyle::kTitled) != 0; }

// A panel never becomes main, even when titled.
bool Window::canBecomeMainWindow() const { return (styleMask_ & windowstyle::kTitled) != 0 && !isPanel(); }

// A second call does nothing. orderOut runs before closed_ is set, so the key hand-off and the
// visibility notification still happen; after that, orderFrontInternal and makeKeyWindow refuse
// the window.
void Window::close() {
    if (closed_) {
        return;
    }
    orderOut();
    closed_ = true;
    if (auto* backend = DisplayBackend::current()) backend->windowClosed(*this);
}

// A stored view that has expired or now belongs to another window no longer counts, and the window
// stands in.
Responder* Window::firstResponder() const {
    if (auto view = firstResponderView_.lock()) {
        if (view->window() == this) {
            return view.get();
        }
    }
    return const_cast<Window*>(this);
}

// Null is treated as the window, and asking for the current holder succeeds at once. Once the
// holder has resigned, the slot is cleared, so every later early return leaves the window itself
// in the role while still returning true.
bool Window::makeFirstResponder(Responder* responder) {
    Responder* current = firstResponder();
    if (responder == nullptr) {
        responder = this;
    }
    if (responder == current) {
        return true;
    }
    // The window itself never has to resign.
    if (current != this && !current->resignFirstResponder()) {
        return false;
    }
    firstResponderView_.reset();
    if (responder == this) {
        return true;
    }
    auto* view = dynamic_cast<View*>(responder);
    if (!view || view->window() != this) {
        return true;
    }
    auto strong = view->weak_from_this().lock();
    if (!strong) {
        return true;
    }
    if (!view->becomeFirstResponder()) {
        return true;
    }
    // A view may hand the role on while accepting it (a text field gives it to its field editor).
    if (firstResponder() == this) {
        firstResponderView_ = strong;
    }
    return true;
}

// The slot is cleared before resignFirstResponder is called, and the view's answer is ignored
// because it cannot keep the role. A view that is only hidden keeps its pressed slot, so a drag
// that began on it still arrives.
void Window::viewLeavingWindow(View& view, bool onlyHidden) {
    auto current = firstResponderView_.lock();
    if (current && current->isDescendantOf(&view)) {
        firstResponderView_.reset();
        current->resignFirstResponder();
    }
    if (auto pressed = mouseDownView_.lock(); !onlyHidden && pressed && pressed->isDescendantOf(&view)) {
        mouseDownView_.reset();
    }
}

// Key events reach the first responder even in a window that ignores mouse events.
void Window::sendEvent(const Event& event) {
    if (event.isKey()) {
        Responder* target = firstResponder();
        switch (event.type) {
            case EventType::KeyDown: target->keyDown(event); break;
            case EventType::KeyUp: target->keyUp(event); break;
            default: target->flagsChanged(event); break;
        }
        return;
    }
    // Scroll-wheel events are dropped along with mouse events.
    if (ignoresMouseEvents_ && (event.isMouse() || event.type == EventType::ScrollWheel)) {
        return;
    }
    // Keep the view alive while it handles the event, even if the handler removes it.
    auto viewAt = [this](Point p) -> std::shared_ptr<View> {
        if (!contentView_) {
            return nullptr;
        }
        View* hit = contentView_->hitTest(p);
        return hit ? hit->weak_from_this().lock() : nullptr;
    };
    std::shared_ptr<View> target;
    // A press stores its target even when that target is null, which clears any earlier pressed
    // view.
    if (isPress(event.type)) {
        target = viewAt(event.locationInWindow);
        mouseDownView_ = target;
        if (!target) {
            return;
        }
        // A left press on a window that is not key first makes it key and gives the view focus if
        // it accepts it. The click is then swallowed unless the view accepts first mouse; a window
        // that cannot become key still delivers the click.
        if (event.type == EventType::LeftMouseDown) {
            const bool wasKey = isKeyWindow();
            if (!wasKey) {
                makeKeyWindow();
            }
            if (target->acceptsFirstResponder()) {
                makeFirstResponder(target.get());
            }
            if (!wasKey && isKeyWindow() && !target->acceptsFirstMouse(&event)) {
                return;
            }
        }
    } else if (event.isMouse() && event.type != EventType::MouseMoved) {
        target = mouseDownView_.lock();
        if (!target) {
            target = viewAt(event.locationInWindow);
        }
    } else if (event.type != EventType::MouseMoved) {
        target = viewAt(event.locationInWindow);
    }
    switch (event.type) {
        // The press cases need no null check, because a press with no target returned above.
        case EventType::LeftMouseDown: target->mouseDown(event); break;
        case EventType::RightMouseDown: target->rightMouseDown(event); break;
        case EventType::OtherMouseDown: target->otherMouseDown(event); break;
        case EventType::LeftMouseDragged: if (target) target->mouseDragged(event); break;
        case EventType::RightMouseDragged: if (target) target->rightMouseDragged(event); break;
        case EventType::OtherMouseDragged: if (target) target->otherMouseDragged(event); break;
        // Any release ends the press, whichever button began it.
        case EventType::LeftMouseUp:
        case EventType::RightMouseUp:
        case EventType::OtherMouseUp:
            mouseDownView_.reset();
            if (target) {
                if (event.type == EventType::LeftMouseUp) target->mouseUp(event);
                else if (event.type == EventType::RightMouseUp) target->rightMouseUp(event);
                else target->otherMouseUp(event);
            }
            break;
        case EventType::MouseMoved:
            // Mouse moves go to the first responder, not to the view under the pointer, and only
            // when the window asks for them.
            if (acceptsMouseMovedEvents_) firstResponder()->mouseMoved(event);
            break;
        case EventType::ScrollWheel: if (target) target->scrollWheel(event); break;
        case EventType::Magnify: if (target) target->magnify(event); break;
        case EventType::SmartMagnify: if (target) target->smartMagnify(event); break;
        case EventType::Swipe: if (target) target->swipe(event); break;
        case EventType::Gesture:
            // Touch callbacks run only when the lowest bit of allowedTouchTypes is set. One event
            // can reach several phase callbacks, in the order began, moved, ended, cancelled.
            if (target && (target->allowedTouchTypes() & 1u)) {
                if (!event.touchesMatching(touchphase::kBegan).empty()) target->touchesBegan(event);
                if (!event.touchesMatching(touchphase::kMoved).empty()) target->touchesMoved(event);
                if (!event.touchesMatching(touchphase::kEnded).empty()) target->touchesEnded(event);
                if (!event.touchesMatching(touchphase::kCancelled).empty()) target->touchesCancelled(event);
            }
            break;
        default: break;
    }
}

namespace {

// Walks the tree with each view before its subviews. A hidden view prunes its whole subtree, and
// field editors are left out so that selectKeyView can stand each one's field in its place.
void collectKeyViews(View& view, std::vector<View*>& keyViews) {
    if (view.isHidden()) return;
    if (view.acceptsFirstResponder() && !dynamic_cast<FieldEditor*>(&view)) keyViews.push_back(&view);
    for (const auto& subview : view.subviews()) collectKeyViews(*subview, keyViews);
}

}  // namespace

void Window::selectNextKeyView() { selectKeyView(+1); }

void Window::selectPreviousKeyView() { selectKeyView(-1); }

// Example with three key views: with step +1 from index 2, (2+1+3)%3 = 0; with step -1 from index
// 0, (0-1+3)%3 = 2. Adding count keeps the left operand non-negative. A lone key view that already
// holds focus is left alone, and the result is still true.
bool Window::selectKeyView(int step) {
    std::vector<View*> keyViews;
    if (contentView_) collectKeyViews(*contentView_, keyViews);
    if (keyViews.empty()) return false;
    Responder* current = firstResponder();
    if (auto* editor = dynamic_cast<FieldEditor*>(current); editor && editor->field()) current = editor->field();
    const auto found = std::find(keyViews.begin(), keyViews.end(), current);
    const int count = static_cast<int>(keyViews.size());
    int index = 0;
    if (found == keyViews.end()) {
        index = step > 0 ? 0 : count - 1;
    } else {
        index = (static_cast<int>(found - keyViews.begin()) + step + count) % count;
    }
    if (keyViews[index] != current) makeFirstResponder(keyViews[index]);
    return true;
}

// Tab with Command, Control or Option passes through, and Shift reverses the direction. Tab is
// consumed only when some view takes focus; otherwise it goes on to Responder::keyDown like any
// other key.
void Window::keyDown(const Event& event) {
    constexpr uint64_t kShortcuts = modifier::kCommand | modifier::kControl | modifier::kOption;
    if (event.keyCode == keycode::kTab && !(event.modifierFlags & kShortcuts) &&
        selectKeyView(event.modifierFlags & modifier::kShift ? -1 : +1)) {
        return;
    }
    Responder::keyDown(event);
}

// Only an unhandled key-down beeps; other unhandled events are dropped silently.
void Window::noResponderFor(const Event& event) {
    if (event.type == EventType::KeyDown) {
        Application::shared().beep();
    }
}

// The model values that the animation track can read as the base for a key path; any other path
// has none.
std::optional<AnimationValue> Window::ownValue(const std::string& keyPath) const {
    if (keyPath == "alpha") return alpha_;
    if (keyPath == "frame") return frame_;
    return std::nullopt;
}

// Starts from the model value and lets the track overwrite it for the alpha path, so with no alpha
// animation it returns alpha().
double Window::presentationAlpha() const {
    double shown = alpha_;
    animations_.apply([this](const std::string& path) { return ownValue(path); },
                      [&shown](const std::string& path, const AnimationValue& value) {
                          if (path == "alpha") shown = std::get<double>(value);
                      });
    return shown;
}

// Same approach as presentationAlpha, for the frame path.
Rect Window::presentationFrame() const {
    Rect shown = frame_;
    animations_.apply([this](const std::string& path) { return ownValue(path); },
                      [&shown](const std::string& path, const AnimationValue& value) {
                          if (path == "frame") shown = std::get<Rect>(value);
                      });
    return shown;
}

// Starting from the presented alpha lets a new animation continue from what is on screen. The
// model value is set either way, so alpha() reports the target at once, and the timing falls back
// to linear when the context gives none.
void WindowAnimator::setAlpha(double alpha) {
    Window& w = window_;
    if (Transaction::animatorShouldAnimate()) {
        BasicAnimation animation("alpha");
        animation.fromValue = w.presentationAlpha();
        animation.toValue = clampedAlpha(alpha);
        animation.duration = AnimationContext::current()->duration();
        animation.timingFunction = AnimationContext::current()->timingFunction().value_or(TimingFunction::linear());
        w.animations_.add(animation, "alpha", nullptr);
    }
    w.setAlpha(alpha);
}

// Mirrors setAlpha for the frame; the target is standardized, matching what setFrame stores.
void WindowAnimator::setFrame(const Rect& frame) {
    Window& w = window_;
    if (Transaction::animatorShouldAnimate()) {
        BasicAnimation animation("frame");
        animation.fromValue = w.presentationFrame();
        animation.toValue = frame.standardized();
        animation.duration = AnimationContext::current()->duration();
        animation.timingFunction = AnimationContext::current()->timingFunction().value_or(TimingFunction::linear());
        w.animations_.add(animation, "frame", nullptr);
    }
    w.setFrame(frame);
}

}  // namespace platform
