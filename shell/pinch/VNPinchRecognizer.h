#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/ui/Event.h"

// What the recogniser drives: the overlay's interactive reveal, the release animation and the
// printed progress lines. `beginInteractiveShow` always comes before `setInteractiveProgress` for a
// progress above 0, and `setInteractiveProgress(0)` before `hideImmediately`.
class VNPinchReveal {
public:
    virtual ~VNPinchReveal() = default;
    virtual bool isOverlayOpen() const = 0;
    virtual void beginInteractiveShow(double progress) = 0;
    virtual void setInteractiveProgress(double progress) = 0;
    virtual void hideImmediately() = 0;
    // The rest of the way after a release, from the displayed progress to 0 or 1.
    virtual void startReleaseAnimation(double from, double to) = 0;
    // Stops a running release animation where it stands.
    virtual void stopReleaseAnimation() = 0;
    virtual void print(const std::string& line) = 0;
};

// The pinch itself: from the touching fingers of each trackpad frame (their centroid and mean
// distance from it) it decides when a pinch of an allowed finger count begins, turns the closing of
// the fingers into a smoothed reveal progress from 0 (hidden) to 1 (shown), and on release picks
// the end the overlay goes to. Spreading fingers on an open overlay run it backwards. It keeps no
// clock and owns no window: everything goes out through its `VNPinchReveal`.
class VNPinchRecognizer {
public:
    // Where a pinch stands. Progress values are fractions; distances are in the touchpad's size.
    struct State {
        bool didShowOverlayThisGesture = false;
        double overlayProgressAnchor = 0;
        double displayedOverlayProgress = 0;
        double currentOverlayLogicalProgress = 0;
        bool gestureStartedWithVisibleOverlay = false;
        double sessionPeakInstantProgress = 0;
        bool pinchTriggered = false;
        bool consumeGestureEvents = false;
        bool sessionActive = false;
        bool recognizing = false;
        bool swipeDetected = false;
        std::string sessionLabel;
        double frozenProgress = 0;
        double refDist = 0;
        double sessionStartDist = 0;
        double lastProgress = 0;
        platform::Point sessionStartCenter;
        int lastValidCount = 0;
    };

    explicit VNPinchRecognizer(VNPinchReveal& reveal) : reveal_(reveal) {}

    void setAllowedFingerCounts(std::set<int> counts) { allowed_ = std::move(counts); }
    const std::set<int>& allowedFingerCounts() const { return allowed_; }
    bool isAllowedFingerCount(int count) const { return allowed_.count(count) != 0; }

    // The touching fingers of one frame; none means every finger lifted.
    void processTouches(const std::vector<platform::Touch>& touches);
    void applyProgress(const std::string& label, double progress);
    // Where the overlay stands while something other than the fingers moves it.
    void setOverlayProgress(double progress) { state_.currentOverlayLogicalProgress = progress; }
    // Forgets the pinch under way (the overlay's progress stays).
    void resetSession();
    // A magnify event is claimed while a session drives the overlay and its momentum has ended.
    bool shouldSwallowMagnify(const platform::Event& event) const;

    const State& state() const { return state_; }
    State& stateForTesting() { return state_; }

    static double smoothedProgress(double current, double target);
    static bool shouldCloseOnRelease(double displayed, double progress);
    static platform::Point touchCentroid(const std::vector<platform::Touch>& touches);
    static double averageTouchDistance(const std::vector<platform::Touch>& touches);

private:
    enum class SessionKind { forward, reversed };
    void startSession(SessionKind kind, double base, double distance);
    void continueProgress(double distance);
    void release();
    void takeBaseline(double distance, platform::Point centre, const std::string& label, int count);
    void giveUp();

    VNPinchReveal& reveal_;
    std::set<int> allowed_;
    State state_;
};
