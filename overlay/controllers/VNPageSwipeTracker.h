#pragma once

#include <optional>

#include "platform/base/Geometry.h"
#include "platform/ui/Event.h"

// A surface of pages side by side, one page width apart, shown at an offset (0 shows page 0,
// -p * width page p): the grid and the open folder.
class VNPageSwipeHost {
public:
    virtual ~VNPageSwipeHost() = default;
    virtual double pageWidth() const = 0;
    virtual int pageCount() const = 0;
    virtual int currentPage() const = 0;
    // The offset the pages stand at, and where they are on screen now (a page change still sliding
    // shows them elsewhere).
    virtual double pagesOffset() const = 0;
    virtual double onScreenOffset() const = 0;
    // Shows the pages at `offset` at once; the page shown keeps its value.
    virtual void showOffset(double offset) = 0;
    // The animated page change to `page`, which the host clamps to its pages.
    virtual void turnToPage(int page) = 0;
    // A trackpad swipe begins: a page change still sliding gives way to it.
    virtual void swipeBegins() {}
};

// The numbers a surface pages by.
struct VNPageSwipeNumbers {
    // A press becomes a drag once the pointer has moved farther than this; none: from the press on.
    std::optional<double> dragThreshold;
    // A drag released farther than this from where it started turns the page.
    double switchDistance = 80;
    // Past the first and the last page the pages follow by this fraction of the movement.
    double rubberBand = 0.25;
    // A wheel notch larger than the threshold turns one page, at most once per interval.
    double wheelInterval = 0.18;
    double wheelThreshold = 0.1;
    // A trackpad swipe turns the page when the pages moved farther than this; they follow the
    // fingers ever less as the swipe grows: easing * log(1 + moved / easing).
    double trackpadSwitchDistance = 70;
    double trackpadEasing = 220;
};

// Pages a surface by mouse drag, scroll wheel and two-finger trackpad swipe. While a drag or a swipe
// runs the page shown keeps its value; on release the pages snap to the page the movement points
// at. Wheel notches turn one page each, no faster than the wheel interval; momentum scrolling after
// the fingers lifted never pages.
class VNPageSwipeTracker {
public:
    VNPageSwipeTracker(VNPageSwipeHost& host, VNPageSwipeNumbers numbers) : host_(host), numbers_(numbers) {}

    // ---- mouse: a press that may become a drag, the drag, the release
    // The drag measures from `location` and from the pages' offset now.
    void press(platform::Point location);
    // Follows the pointer once the press has become a drag; false while it has not, or without a press.
    bool drag(platform::Point location);
    // Turns to the page the drag points at; false without a press.
    bool release();
    // The press ends without a page change (its release went elsewhere).
    void cancelPress();
    bool isPressed() const { return pressed_; }
    bool isDragging() const { return dragging_; }
    platform::Point pressLocation() const { return pressLocation_; }
    double dragStartOffset() const { return dragStartOffset_; }

    // ---- wheel and trackpad
    void scroll(const platform::Event& event);
    bool isSwiping() const { return swiping_; }

    // Back to rest, with no page change.
    void reset();

    // `offset` with the rubber band past the first and the last page.
    double rubberBanded(double offset) const;
    // The page a movement of `moved` points since it began goes to.
    int snapTarget(double moved, double distance) const;

private:
    void endSwipe();

    VNPageSwipeHost& host_;
    const VNPageSwipeNumbers numbers_;
    bool pressed_ = false;
    bool dragging_ = false;
    platform::Point pressLocation_;
    double dragStartOffset_ = 0;
    double lastWheelTurn_ = 0;
    bool swiping_ = false;
    double swipeStartOffset_ = 0;
    double swipeDelta_ = 0;
};
