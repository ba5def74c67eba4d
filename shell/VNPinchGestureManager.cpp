/*
 * Ties the pinch recogniser, the release animator, the touchpad-access poller and the diagnostic
 * mirror to one shared manager, and drives the overlay window manager from them. The stored
 * gesture mode decides everything: applyGestureSettings reads it, passes its finger counts to the
 * recogniser, and either stops all work or starts the poller. Each poll result then adds or
 * removes the gesture tap. Tap events feed touch frames to the recogniser, which reports back
 * through the private VNPinchReveal overrides. Release animation ticks and their end reach the
 * overlay through releaseStepped and releaseFinished. All parts call back into the manager through
 * lambdas that capture this.
 */
#include "shell/VNPinchGestureManager.h"

#include <iostream>
#include <memory>

#include "overlay/window/VNOverlayWindow.h"
#include "overlay/window/VNOverlayWindowManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Accessibility.h"
#include "platform/services/GestureEventTap.h"
#include "shell/VNAccessibilityHelp.h"
#include "shell/VNPreferenceKeys.h"
#include "shell/pinch/VNPinchSettings.h"

using platform::Event;

namespace {

std::unique_ptr<VNPinchGestureManager>& sharedManager() {
    // The holder is heap-allocated and never deleted, so it is never destroyed at exit; only
    // resetSharedForTesting destroys the manager inside it.
    static auto* manager = new std::unique_ptr<VNPinchGestureManager>();
    return *manager;
}

}  // namespace

VNPinchGestureManager& VNPinchGestureManager::shared() {
    auto& manager = sharedManager();
    // Built on first use with new, since the constructor is private and std::make_unique could not
    // reach it.
    if (!manager) manager.reset(new VNPinchGestureManager());
    return *manager;
}

// The next shared() builds a fresh manager, which binds to whatever
// VNOverlayWindowManager::shared() returns at that moment.
void VNPinchGestureManager::resetSharedForTesting() { sharedManager().reset(); }

// The manager owns its parts and outlives every call they make into it.
VNPinchGestureManager::VNPinchGestureManager()
    : overlayManager_(VNOverlayWindowManager::shared()),
      recognizer_(*this),
      mirror_([this](const std::string& line) { print(line); }),
      out_(&std::cout) {
    // Any accessibility prompt the platform raises shows this launcher's own explanation.
    platform::setAccessibilityPrompt([] { VNAccessibilityHelp::show(); });
    release_.onProgress = [this](double progress) { releaseStepped(progress); };
    release_.onFinished = [this](double target) { releaseFinished(target); };
    poller_.onPoll = [this](bool trusted) { accessibilityPolled(trusted); };
    poller_.onTrustChanged = [this](bool trusted) {
        platform::NotificationCenter::defaultCenter().post(VNAccessibilityTrustChanged, this,
                                                           {{kAccessibilityTrustedUserInfoKey, trusted}});
    };
    // Still not trusted, but for another reason (a touchpad came or went): the settings say why.
    poller_.onAccessChanged = [this](platform::TouchpadAccess) {
        // Posts the same notification as a trust change, with trusted false, so the settings
        // window refreshes its reason text.
        platform::NotificationCenter::defaultCenter().post(VNAccessibilityTrustChanged, this,
                                                           {{kAccessibilityTrustedUserInfoKey, false}});
    };
}

VNPinchGestureManager::~VNPinchGestureManager() {
    // Timers stop before the tap goes, so no tick or poll calls into a manager that is being
    // destroyed.
    release_.stop();
    poller_.stop();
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
    return VNPinchSettings::modeForRawValue(raw);
}

VNPinchGestureManager::GestureMode VNPinchGestureManager::readGestureMode(const platform::UserDefaults& defaults) {
    return VNPinchSettings::read(defaults);
}

void VNPinchGestureManager::writeLegacyGestureKeys(GestureMode mode, platform::UserDefaults& defaults) {
    VNPinchSettings::writeLegacyKeys(mode, defaults);
}

void VNPinchGestureManager::migrateLegacyGestureDefaults() {
    VNPinchSettings::migrate(platform::UserDefaults::standard());
}

void VNPinchGestureManager::setGestureMode(GestureMode mode, bool prompt) {
    VNPinchSettings::store(mode, platform::UserDefaults::standard());
    applyGestureSettings(prompt);
}

// Order matters: legacy keys are migrated before the mode is read, and the legacy keys are written
// back from the mode just read. The prompt is asked at most once, and only when a pinch mode is
// on.
void VNPinchGestureManager::applyGestureSettings(bool promptIfNeeded) {
    migrateLegacyGestureDefaults();
    auto& defaults = platform::UserDefaults::standard();
    gestureMode_ = readGestureMode(defaults);
    recognizer_.setAllowedFingerCounts(gestureModeFingerCounts(gestureMode_));
    writeLegacyGestureKeys(gestureMode_, defaults);
    if (gestureMode_ == GestureMode::off) {
        stop();
        return;
    }
    startAccessibilityPolling();
    if (!promptIfNeeded) {
        return;
    }
    const auto prompted = defaults.objectForKey(kPinchGesturePermissionPromptedKey);
    // A missing key or a false value both lead on to the prompt.
    if (prompted && prompted->boolValue() == true) {
        return;
    }
    platform::isAccessibilityTrustedWithPrompt(true);
    // Recorded whatever the user answers, so declining is never asked about again.
    defaults.set(kPinchGesturePermissionPromptedKey, platform::PropertyList(true));
}

void VNPinchGestureManager::stop() {
    // The release animation stops first so a late tick cannot show the overlay again after it is
    // hidden.
    release_.stop();
    removeGestureEventTap();
    stopAccessibilityPolling();
    recognizer_.setOverlayProgress(0);
    overlayManager_.setInteractiveProgress(0);
    overlayManager_.hideImmediately();
    resetSession();
}

// ---- accessibility polling and the gesture tap

void VNPinchGestureManager::accessibilityPolled(bool trusted) {
    if (trusted) {
        // The tap starts only while a pinch mode is on and no tap exists; each trusted poll
        // retries a tap that failed to start.
        if (gestureMode_ != GestureMode::off && !gestureEventTap_) {
            startGestureEventTap();
        }
    } else if (gestureEventTap_) {
        removeGestureEventTap();
    }
}

bool VNPinchGestureManager::startGestureEventTap() {
    // Idempotent: a second call keeps the existing tap.
    if (gestureEventTap_) {
        return true;
    }
    print("startGestureEventTap");
    // The manager outlives its tap: removing the tap (or the manager) ends every call into it.
    auto tap = platform::EventTap::create(
        kGestureEventMask, [this](uint32_t type, const Event& event) { return handleTapEvent(type, event); });
    // On failure no state changes, so the next trusted poll tries again.
    if (!tap) {
        print("无法创建手势 CGEventTap");
        return false;
    }
    gestureEventTap_ = tap;
    // The source joins the main run loop before the tap is enabled, so enabled events have a loop
    // to arrive on.
    gestureEventTapSource_ = tap->makeRunLoopSource();
    gestureEventTapSource_->addToMainRunLoop();
    tap->setEnabled(true);
    print("手势 CGEventTap 已启动");
    return true;
}

void VNPinchGestureManager::removeGestureEventTap() {
    // Safe with no tap; the source leaves the run loop before both references are dropped.
    if (gestureEventTapSource_) {
        gestureEventTapSource_->removeFromMainRunLoop();
    }
    gestureEventTapSource_ = nullptr;
    gestureEventTap_ = nullptr;
}

std::optional<Event> VNPinchGestureManager::handleTapEvent(uint32_t type, const Event& event) {
    // For the two highest type values the tap is re-enabled and the event passed on untouched.
    if (type > 0xFFFFFFFDu) {
        if (gestureEventTap_) {
            gestureEventTap_->setEnabled(true);
        }
        return event;
    }
    switch (type) {
    case static_cast<uint32_t>(platform::EventType::Gesture): {
        const auto touching = event.touchesMatching(platform::touchphase::kTouching);
        // When several fingers touch during a detected swipe, the frame passes through without
        // reaching the recogniser.
        if (touching.size() > 1 && recognition().swipeDetected) {
            return event;
        }
        updateRecognizerMirror(event);
        processTouches(touching);
        return event;
    }
    case static_cast<uint32_t>(platform::EventType::Magnify):
        // Returning nothing drops the magnify event so no other handler sees it.
        if (shouldSwallowMagnify(event)) {
            print("吞 magnify mp=" + std::to_string(event.momentumPhase) + " phase=" + std::to_string(event.phase) +
                  " s10=" + std::to_string(mirror_.field0x10()) + " s88=" + std::to_string(mirror_.field0x88()) +
                  " s90=" + std::to_string(mirror_.field0x90()));
            return std::nullopt;
        }
        return event;
    case platform::EventTap::kGestureEnded:
        resetRecognizerMirror();
        // An empty touch frame lets the recogniser end the session.
        processTouches({});
        return event;
    default:
        return event;
    }
}

// ---- the reveal the recogniser drives

bool VNPinchGestureManager::isOverlayOpen() const {
    // Open if either the overlay window is visible or the manager reports itself visible.
    return (overlayManager_.overlayWindow && overlayManager_.overlayWindow->isVisible()) ||
           overlayManager_.isVisible();
}

void VNPinchGestureManager::beginInteractiveShow(double progress) { overlayManager_.beginInteractiveShow(progress); }

void VNPinchGestureManager::setInteractiveProgress(double progress) {
    overlayManager_.setInteractiveProgress(progress);
}

void VNPinchGestureManager::hideImmediately() { overlayManager_.hideImmediately(); }

// ---- release animation

void VNPinchGestureManager::releaseStepped(double progress) {
    recognizer_.setOverlayProgress(progress);
    // Only a positive step starts the reveal, so a closing animation stepping to zero does not
    // show the overlay again.
    if (progress > 0) {
        overlayManager_.beginInteractiveShow(progress);
    }
    overlayManager_.setInteractiveProgress(progress);
}

void VNPinchGestureManager::releaseFinished(double target) {
    // Any nonzero target settles fully shown at 1; zero hides the overlay at once.
    if (target != 0) {
        recognizer_.setOverlayProgress(1);
        overlayManager_.beginInteractiveShow(1);
        overlayManager_.setInteractiveProgress(1);
    } else {
        recognizer_.setOverlayProgress(0);
        overlayManager_.setInteractiveProgress(0);
        overlayManager_.hideImmediately();
    }
}
