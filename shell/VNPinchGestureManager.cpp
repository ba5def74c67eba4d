#include "shell/VNPinchGestureManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

#include "overlay/VNOverlayWindow.h"
#include "overlay/VNOverlayWindowManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Accessibility.h"
#include "platform/services/GestureEventTap.h"
#include "shell/VNAccessibilityHelp.h"
#include "shell/VNPreferenceKeys.h"

using platform::Event;
using platform::Point;
using platform::Touch;

namespace {

constexpr int kFourFingers = 4;
constexpr int kFiveFingers = 5;
constexpr const char* kFourFingerLabel = "四指";
constexpr const char* kFiveFingerLabel = "五指";

// Recognition thresholds, in fractions of the touchpad's size.
constexpr double kPinchStartDelta = 0.006;    // closing or spreading this much starts a session
constexpr double kSwipeMoveLimit = 0.04;      // the centroid moving this much first is a swipe
constexpr double kDegenerateDistance = 0.001;
// Closing the fingers by 1 / kProgressGain of the baseline distance takes the progress from 0 to 1.
constexpr double kProgressGain = 3.2;
constexpr double kVisibleProgress = 0.001;
constexpr double kTriggeredProgress = 0.08;
constexpr double kOpenOnReleaseProgress = 0.58;
constexpr double kAnchorDivisorFloor = 0.0001;

// Smoothing: each event closes 0.34 + 0.35·|gap| of the gap, within the limits below.
constexpr double kSmoothingSnap = 0.0001;
constexpr double kSmoothingBase = 0.34;
constexpr double kSmoothingSlope = 0.35;
constexpr double kSmoothingMaxFactor = 0.75;
constexpr double kSmoothingLimitFactor = 0.45;
constexpr double kSmoothingLimitFloor = 0.045;

// Release decision on an open overlay.
constexpr double kCloseDisplayedAtMost = 0.2;
constexpr double kCloseLagAtLeast = 0.12;
constexpr double kCloseProgressAtMost = 0.65;

// Release animation: a quarter of the gap per tick, snapping under 0.005.
constexpr double kReleaseStepFactor = 0.25;
constexpr double kReleaseSnap = 0.005;

// Diagnostic mirror values.
constexpr int kMirrorIdle = 2;
constexpr int kMirrorTracking = 3;
constexpr int kMirrorEnded = 8;
constexpr int kMirrorBegan = 1;
constexpr uint32_t kMagnifyMomentumEnded = platform::phase::kEnded;

double clamp01(double value) { return std::min(std::max(value, 0.0), 1.0); }

std::string percent(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", fraction * 100);
    return text;
}

// The progress measured from the anchor at which the overlay was armed.
double fromAnchor(double progress, double anchor) {
    if (anchor <= 0) {
        return progress;
    }
    return anchor < progress ? clamp01((progress - anchor) / std::max(1 - anchor, kAnchorDivisorFloor)) : 0;
}

std::unique_ptr<VNPinchGestureManager>& sharedManager() {
    static auto* manager = new std::unique_ptr<VNPinchGestureManager>();
    return *manager;
}

}  // namespace

VNPinchGestureManager& VNPinchGestureManager::shared() {
    auto& manager = sharedManager();
    if (!manager) manager.reset(new VNPinchGestureManager());
    return *manager;
}

void VNPinchGestureManager::resetSharedForTesting() { sharedManager().reset(); }

VNPinchGestureManager::VNPinchGestureManager()
    : overlayManager(VNOverlayWindowManager::shared()), out_(&std::cout) {
    platform::setAccessibilityPrompt([] { VNAccessibilityHelp::show(); });
}

VNPinchGestureManager::~VNPinchGestureManager() {
    if (releaseAnimationTimer) releaseAnimationTimer->invalidate();
    if (accessibilityPollTimer) accessibilityPollTimer->invalidate();
    removeGestureEventTap();
}

void VNPinchGestureManager::print(const std::string& line) {
    if (out_) {
        *out_ << line << std::endl;
    }
}

// ---- the gesture mode setting

std::optional<VNPinchGestureManager::GestureMode> VNPinchGestureManager::gestureModeForRawValue(
    const std::string& raw) {
    return gestureModeFromRawValue(raw);
}

VNPinchGestureManager::GestureMode VNPinchGestureManager::readGestureMode(const platform::UserDefaults& defaults) {
    if (auto stored = defaults.stringForKey(kPinchGestureModeKey)) {
        if (auto mode = gestureModeFromStoredValue(*stored)) {
            return *mode;
        }
    }
    const auto enabledObject = defaults.objectForKey(kPinchGestureEnabledKey);
    const bool enabled = enabledObject && enabledObject->boolValue().value_or(false);
    if (!enabled) {
        return GestureMode::off;
    }
    const auto countObject = defaults.objectForKey(kPinchGestureFingerCountKey);
    const auto count = countObject ? countObject->integerValue() : std::nullopt;
    return count == kFourFingers ? GestureMode::fourFinger : GestureMode::fiveFinger;
}

void VNPinchGestureManager::writeLegacyGestureKeys(GestureMode mode, platform::UserDefaults& defaults) {
    defaults.set(kPinchGestureEnabledKey, platform::PropertyList(mode != GestureMode::off));
    defaults.set(kPinchGestureFingerCountKey,
                 platform::PropertyList(mode == GestureMode::fourFinger ? kFourFingers : kFiveFingers));
}

void VNPinchGestureManager::migrateLegacyGestureDefaults() {
    auto& defaults = platform::UserDefaults::standard();
    if (auto stored = defaults.stringForKey(kPinchGestureModeKey)) {
        if (auto mode = gestureModeFromStoredValue(*stored)) {
            // A label of the earlier popup stays stored as it is: it keeps being understood.
            writeLegacyGestureKeys(*mode, defaults);
            return;
        }
    }
    const GestureMode mode = readGestureMode(defaults);
    defaults.set(kPinchGestureModeKey, platform::PropertyList(std::string(gestureModeRawValue(mode))));
    writeLegacyGestureKeys(mode, defaults);
}

void VNPinchGestureManager::setGestureMode(GestureMode mode, bool prompt) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(kPinchGestureModeKey, platform::PropertyList(std::string(gestureModeRawValue(mode))));
    writeLegacyGestureKeys(mode, defaults);
    applyGestureSettings(prompt);
}

void VNPinchGestureManager::applyGestureSettings(bool promptIfNeeded) {
    migrateLegacyGestureDefaults();
    auto& defaults = platform::UserDefaults::standard();
    gestureMode = readGestureMode(defaults);
    allowedFingerCounts = gestureModeFingerCounts(gestureMode);
    writeLegacyGestureKeys(gestureMode, defaults);
    if (gestureMode == GestureMode::off) {
        stop();
        return;
    }
    startAccessibilityPolling();
    if (!promptIfNeeded) {
        return;
    }
    const auto prompted = defaults.objectForKey(kPinchGesturePermissionPromptedKey);
    if (prompted && prompted->boolValue() == true) {
        return;
    }
    platform::isAccessibilityTrustedWithPrompt(true);
    defaults.set(kPinchGesturePermissionPromptedKey, platform::PropertyList(true));
}

void VNPinchGestureManager::stop() {
    if (releaseAnimationTimer) {
        releaseAnimationTimer->invalidate();
        releaseAnimationTimer = nullptr;
    }
    removeGestureEventTap();
    stopAccessibilityPolling();
    currentOverlayLogicalProgress = 0;
    overlayManager.setInteractiveProgress(0);
    overlayManager.hideImmediately();
    resetSession();
}

// ---- accessibility polling and the gesture tap

void VNPinchGestureManager::startAccessibilityPolling() {
    if (accessibilityPollTimer) {
        return;
    }
    // Known before the first poll, so that poll reports no change.
    lastAccessibilityTrusted = platform::isAccessibilityTrusted();
    accessibilityPollTimer = platform::Timer::scheduledRepeating(
        accessibilityPollInterval, [this] { pollAccessibility(); }, platform::TimerMode::Common);
    pollAccessibility();
}

void VNPinchGestureManager::stopAccessibilityPolling() {
    if (accessibilityPollTimer) {
        accessibilityPollTimer->invalidate();
    }
    accessibilityPollTimer = nullptr;
    lastAccessibilityTrusted = std::nullopt;
}

void VNPinchGestureManager::pollAccessibility() {
    const bool trusted = platform::isAccessibilityTrusted();
    updateAccessibilityTrusted(trusted);
    if (trusted) {
        if (gestureMode != GestureMode::off && !gestureEventTap) {
            startGestureEventTap();
        }
    } else if (gestureEventTap) {
        removeGestureEventTap();
    }
}

void VNPinchGestureManager::updateAccessibilityTrusted(bool trusted) {
    const auto previous = lastAccessibilityTrusted;
    lastAccessibilityTrusted = trusted;
    if (previous && *previous != trusted) {
        platform::NotificationCenter::defaultCenter().post(VNAccessibilityTrustChanged, this,
                                                           {{kAccessibilityTrustedUserInfoKey, trusted}});
    }
}

bool VNPinchGestureManager::startGestureEventTap() {
    if (gestureEventTap) {
        return true;
    }
    print("startGestureEventTap");
    // The manager outlives its tap: removing the tap (or the manager) ends every call into it.
    auto tap = platform::EventTap::create(
        kGestureEventMask, [this](uint32_t type, const Event& event) { return handleTapEvent(type, event); });
    if (!tap) {
        print("无法创建手势 CGEventTap");
        return false;
    }
    gestureEventTap = tap;
    gestureEventTapSource = tap->makeRunLoopSource();
    gestureEventTapSource->addToMainRunLoop();
    tap->setEnabled(true);
    print("手势 CGEventTap 已启动");
    return true;
}

void VNPinchGestureManager::removeGestureEventTap() {
    if (gestureEventTapSource) {
        gestureEventTapSource->removeFromMainRunLoop();
    }
    gestureEventTapSource = nullptr;
    gestureEventTap = nullptr;
}

std::optional<Event> VNPinchGestureManager::handleTapEvent(uint32_t type, const Event& event) {
    if (type > 0xFFFFFFFDu) {
        if (gestureEventTap) {
            gestureEventTap->setEnabled(true);
        }
        return event;
    }
    switch (type) {
    case static_cast<uint32_t>(platform::EventType::Gesture): {
        const auto touching = event.touchesMatching(platform::touchphase::kTouching);
        if (touching.size() > 1 && swipeDetected) {
            return event;
        }
        updateRecognizerMirror(event);
        processTouches(touching);
        return event;
    }
    case static_cast<uint32_t>(platform::EventType::Magnify):
        if (shouldSwallowMagnify(event)) {
            print("吞 magnify mp=" + std::to_string(event.momentumPhase) + " phase=" + std::to_string(event.phase) +
                  " s10=" + std::to_string(quorlField0x10) + " s88=" + std::to_string(quorlField0x88) +
                  " s90=" + std::to_string(quorlField0x90));
            return std::nullopt;
        }
        return event;
    case platform::EventTap::kGestureEnded:
        resetRecognizerMirror();
        processTouches({});
        return event;
    default:
        return event;
    }
}

// ---- recognition

Point VNPinchGestureManager::touchCentroid(const std::vector<Touch>& touches) {
    if (touches.empty()) {
        return {0, 0};
    }
    double x = 0;
    double y = 0;
    for (const auto& touch : touches) {
        x += touch.normalizedPosition.x;
        y += touch.normalizedPosition.y;
    }
    const double n = static_cast<double>(touches.size());
    return {x / n, y / n};
}

double VNPinchGestureManager::averageTouchDistance(const std::vector<Touch>& touches) {
    if (touches.size() < 2) {
        return 0;
    }
    const Point centre = touchCentroid(touches);
    double total = 0;
    for (const auto& touch : touches) {
        total += std::hypot(touch.normalizedPosition.x - centre.x, touch.normalizedPosition.y - centre.y);
    }
    return total / static_cast<double>(touches.size());
}

bool VNPinchGestureManager::overlayIsOpen() const {
    return (overlayManager.overlayWindow && overlayManager.overlayWindow->isVisible()) || overlayManager.isVisible();
}

void VNPinchGestureManager::takeBaseline(double distance, Point centre, const std::string& label, int count) {
    sessionStartDist = distance;
    sessionStartCenter = centre;
    sessionLabel = label;
    lastValidCount = count;
}

void VNPinchGestureManager::giveUp() {
    recognizing = false;
    swipeDetected = true;
    consumeGestureEvents = false;
}

void VNPinchGestureManager::processTouches(const std::vector<Touch>& touches) {
    const int n = static_cast<int>(touches.size());

    if (!overlayIsOpen()) {
        displayedOverlayProgress = 0;
        currentOverlayLogicalProgress = 0;
    } else if (!sessionActive && !recognizing && currentOverlayLogicalProgress <= kVisibleProgress) {
        // An overlay opened by other means counts as fully shown.
        currentOverlayLogicalProgress = 1;
        displayedOverlayProgress = 1;
    }

    const bool allowed = isAllowedFingerCount(n);
    if (allowed && releaseAnimationTimer) {
        // New fingers stop the release animation where it stands.
        releaseAnimationTimer->invalidate();
        releaseAnimationTimer = nullptr;
    }

    if (!allowed) {
        if (n < 2) {
            release();
            return;
        }
        if (!sessionActive) {
            consumeGestureEvents = false;
            return;
        }
        // The session survives a finger count that is not allowed; the label stays.
        const double d = averageTouchDistance(touches);
        consumeGestureEvents = true;
        if (n != lastValidCount) {
            frozenProgress = lastProgress;
            refDist = d;
            lastValidCount = n;
            return;
        }
        continueProgress(d);
        return;
    }

    const double d = averageTouchDistance(touches);
    const Point c = touchCentroid(touches);
    const std::string label = n == kFourFingers ? kFourFingerLabel : kFiveFingerLabel;

    if (recognizing) {
        if (n != lastValidCount) {
            takeBaseline(d, c, label, n);
            return;
        }
        const double move = std::hypot(c.x - sessionStartCenter.x, c.y - sessionStartCenter.y);
        const double base = clamp01(currentOverlayLogicalProgress);
        if (sessionStartDist - d >= kPinchStartDelta) {
            startSession(SessionKind::forward, base, d);
            continueProgress(d);
        } else if (d - sessionStartDist >= kPinchStartDelta) {
            if (base > kVisibleProgress) {
                startSession(SessionKind::reversed, base, d);
            } else {
                giveUp();
            }
        } else if (move >= kSwipeMoveLimit) {
            giveUp();
        }
        return;
    }
    if (sessionActive) {
        if (n != lastValidCount) {
            frozenProgress = lastProgress;
            refDist = d;
            sessionLabel = label;
            lastValidCount = n;
            return;
        }
        continueProgress(d);
        return;
    }
    if (swipeDetected) {
        return;
    }
    recognizing = true;
    consumeGestureEvents = false;
    takeBaseline(d, c, label, n);
}

void VNPinchGestureManager::startSession(SessionKind kind, double base, double distance) {
    sessionActive = true;
    recognizing = false;
    consumeGestureEvents = true;
    frozenProgress = base;
    lastProgress = base;
    pinchTriggered = base > kTriggeredProgress;
    overlayProgressAnchor = 0;
    displayedOverlayProgress = base;
    sessionPeakInstantProgress = base;
    if (kind == SessionKind::forward) {
        refDist = sessionStartDist;
        didShowOverlayThisGesture = gestureStartedWithVisibleOverlay = base > kVisibleProgress;
        if (base > kVisibleProgress) {
            overlayManager.beginInteractiveShow(std::max(base, kVisibleProgress));
            overlayManager.setInteractiveProgress(std::min(base, 1.0));
        }
        print(sessionLabel + "开始");
    } else {
        refDist = distance;
        didShowOverlayThisGesture = gestureStartedWithVisibleOverlay = true;
        overlayManager.beginInteractiveShow(std::max(base, kVisibleProgress));
        overlayManager.setInteractiveProgress(std::min(base, 1.0));
        print(sessionLabel + "开始(反向)");
    }
}

void VNPinchGestureManager::continueProgress(double distance) {
    if (sessionStartDist <= kDegenerateDistance) {
        return;
    }
    const double p = clamp01((refDist - distance) / sessionStartDist * kProgressGain + clamp01(frozenProgress));
    lastProgress = p;
    applyProgress(sessionLabel, p);
    if (didShowOverlayThisGesture && displayedOverlayProgress > kTriggeredProgress && !pinchTriggered) {
        pinchTriggered = true;
        print(sessionLabel + "合拢触发 (" + percent(clamp01(displayedOverlayProgress)) + "%)");
    }
}

void VNPinchGestureManager::applyProgress(const std::string& label, double progress) {
    const double p = clamp01(progress);
    if (!didShowOverlayThisGesture) {
        // Armed at this finger position: the reveal starts from nothing here.
        displayedOverlayProgress = 0;
        didShowOverlayThisGesture = true;
        overlayProgressAnchor = p;
        currentOverlayLogicalProgress = 0;
        overlayManager.beginInteractiveShow(kVisibleProgress);
        overlayManager.setInteractiveProgress(0);
        print(label + "合拢 " + percent(displayedOverlayProgress) + "%");
        return;
    }
    const double q = fromAnchor(p, overlayProgressAnchor);
    sessionPeakInstantProgress = std::max(sessionPeakInstantProgress, q);
    const double s = smoothedProgress(displayedOverlayProgress, q);
    displayedOverlayProgress = s;
    currentOverlayLogicalProgress = s;
    if (s > 0) {
        overlayManager.beginInteractiveShow(s);
    }
    overlayManager.setInteractiveProgress(clamp01(s));
    print(label + "合拢 " + percent(clamp01(s)) + "%");
}

void VNPinchGestureManager::release() {
    if (!sessionActive) {
        resetSession();
        return;
    }
    const double current = clamp01(didShowOverlayThisGesture ? currentOverlayLogicalProgress : lastProgress);
    double q = clamp01(lastProgress);
    if (didShowOverlayThisGesture && overlayProgressAnchor > 0) {
        q = fromAnchor(q, overlayProgressAnchor);
    }
    double target;
    if (!gestureStartedWithVisibleOverlay) {
        target = std::max({current, q, sessionPeakInstantProgress}) >= kOpenOnReleaseProgress ? 1 : 0;
    } else {
        target = shouldCloseOnRelease(current, q) ? 0 : 1;
    }
    if (didShowOverlayThisGesture) {
        startReleaseAnimation(displayedOverlayProgress, target);
    } else if (target == 1) {
        didShowOverlayThisGesture = true;
        displayedOverlayProgress = 0;
        overlayManager.beginInteractiveShow(kVisibleProgress);
        overlayManager.setInteractiveProgress(0);
        startReleaseAnimation(0, 1);
    } else {
        currentOverlayLogicalProgress = 0;
        overlayManager.setInteractiveProgress(0);
        overlayManager.hideImmediately();
    }
    resetSession();
}

double VNPinchGestureManager::smoothedProgress(double current, double target) {
    const double c = clamp01(current);
    const double t = clamp01(target);
    const double gap = t - c;
    const double magnitude = std::fabs(gap);
    if (magnitude <= kSmoothingSnap) {
        return t;
    }
    double step = gap * std::min(kSmoothingBase + kSmoothingSlope * magnitude, kSmoothingMaxFactor);
    const double limit = std::max(kSmoothingLimitFactor * magnitude, kSmoothingLimitFloor);
    step = std::clamp(step, -limit, limit);
    return clamp01(c + step);
}

bool VNPinchGestureManager::shouldCloseOnRelease(double displayed, double progress) {
    const double d = clamp01(displayed);
    const double p = clamp01(progress);
    return d <= kCloseDisplayedAtMost || (d - p >= kCloseLagAtLeast && p <= kCloseProgressAtMost);
}

// ---- release animation

void VNPinchGestureManager::startReleaseAnimation(double from, double to) {
    if (releaseAnimationTimer) {
        releaseAnimationTimer->invalidate();
    }
    releaseTargetProgress = clamp01(to);
    releaseCurrentProgress = clamp01(from);
    currentOverlayLogicalProgress = releaseCurrentProgress;
    if (releaseCurrentProgress > 0) {
        overlayManager.beginInteractiveShow(releaseCurrentProgress);
    }
    overlayManager.setInteractiveProgress(releaseCurrentProgress);
    // The default mode only: the animation pauses while a menu or a drag is tracked.
    releaseAnimationTimer = platform::Timer::scheduledRepeating(
        kReleaseAnimationInterval, [this] { handleReleaseAnimationTick(); }, platform::TimerMode::Default);
}

void VNPinchGestureManager::handleReleaseAnimationTick() { releaseAnimationStep(); }

void VNPinchGestureManager::releaseAnimationStep() {
    const double gap = releaseTargetProgress - releaseCurrentProgress;
    releaseCurrentProgress =
        std::fabs(gap) < kReleaseSnap ? releaseTargetProgress : releaseCurrentProgress + kReleaseStepFactor * gap;
    const double v = clamp01(releaseCurrentProgress);
    currentOverlayLogicalProgress = v;
    if (v > 0) {
        overlayManager.beginInteractiveShow(v);
    }
    overlayManager.setInteractiveProgress(v);
    if (releaseCurrentProgress != releaseTargetProgress) {
        return;
    }
    if (releaseAnimationTimer) {
        releaseAnimationTimer->invalidate();
        releaseAnimationTimer = nullptr;
    }
    if (releaseTargetProgress != 0) {
        currentOverlayLogicalProgress = 1;
        overlayManager.beginInteractiveShow(1);
        overlayManager.setInteractiveProgress(1);
    } else {
        currentOverlayLogicalProgress = 0;
        overlayManager.setInteractiveProgress(0);
        overlayManager.hideImmediately();
    }
}

void VNPinchGestureManager::resetSession() {
    sessionActive = false;
    recognizing = false;
    swipeDetected = false;
    pinchTriggered = false;
    consumeGestureEvents = false;
    didShowOverlayThisGesture = false;
    gestureStartedWithVisibleOverlay = false;
    lastValidCount = 0;
    sessionLabel.clear();
    overlayProgressAnchor = 0;
    displayedOverlayProgress = 0;
    sessionPeakInstantProgress = 0;
    frozenProgress = 0;
    refDist = 0;
    sessionStartDist = 0;
    lastProgress = 0;
    sessionStartCenter = {0, 0};
}

// ---- magnify claims and the diagnostic mirror

bool VNPinchGestureManager::shouldSwallowMagnify(const Event& event) const {
    return consumeGestureEvents && event.momentumPhase == kMagnifyMomentumEnded;
}

void VNPinchGestureManager::updateRecognizerMirror(const Event& event) {
    const auto touching = event.touchesMatching(platform::touchphase::kTouching);
    const auto moved = event.touchesMatching(platform::touchphase::kMoved);
    const bool ended = (event.phase & platform::phase::kEnded) != 0;
    if (touching.empty()) {
        if (event.phase == platform::phase::kNone || ended) {
            resetRecognizerMirror();
        }
        return;
    }
    const int n = static_cast<int>(touching.size());
    if (n > 2 && quorlField0x88 == kMirrorIdle && quorlField0x90 == kMirrorEnded) {
        quorlField0x90 = kMirrorBegan;
    }
    if (quorlField0x88 == kMirrorIdle && n >= kFourFingers) {
        quorlField0x88 = kMirrorTracking;
        quorlTouchCount = n;
    }
    if (quorlField0x88 != kMirrorTracking) {
        if (n <= 2) {
            quorlField0x88 = kMirrorIdle;
        }
        return;
    }
    if (quorlTouchCount != n) {
        quorlTouchCount = n;
        return;
    }
    if (moved.empty() && ended) {
        quorlField0x90 = kMirrorEnded;
    }
    logMirrorState("gesture");
}

void VNPinchGestureManager::resetRecognizerMirror() {
    quorlField0x88 = kMirrorIdle;
    quorlField0x90 = kMirrorEnded;
    quorlTouchCount = 0;
    logMirrorState("reset");
}

void VNPinchGestureManager::logMirrorState(const std::string& tag) {
    const std::string line = tag + " s10=" + std::to_string(quorlField0x10) + " s88=" + std::to_string(quorlField0x88) +
                             " s90=" + std::to_string(quorlField0x90) + " tc=" + std::to_string(quorlTouchCount);
    if (line != lastVennicStateLog) {
        print(line);
        lastVennicStateLog = line;
    }
}
