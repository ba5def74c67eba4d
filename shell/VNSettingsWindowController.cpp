/*
 * Builds and drives the single settings window: a lazily created shared controller owns a window
 * that hides instead of closing, and it listens for app activation, touchpad trust, status bar
 * icon and update notifications to refresh its sections. The refresh methods read state from the
 * gesture manager, user defaults, the bundle and the update manager and push it into views held by
 * weak references, so each skips a view that is gone; after changing visibility they mark the
 * whole view tree for layout. Actions write preferences, post change notifications or hand off to
 * the workspace, and the test hooks can replace login item registration and relaunch.
 */
#include "shell/VNSettingsWindowController.h"

#include <algorithm>
#include <ctime>

#include "catalogue/VNLocalizedText.h"
#include "platform/base/Format.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/LoginItem.h"
#include "platform/foundation/ProgramIdentity.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Accessibility.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "shell/VNAccessibilityHelp.h"
#include "shell/VNPinchGestureManager.h"
#include "shell/VNPreferenceKeys.h"
#include "shell/VNRelaunch.h"
#include "shell/VNSettingsViews.h"
#include "shell/VNUpdateManager.h"

#ifndef VENNIC_WEBSITE_ADDRESS
// Without a build definition the address is empty.
#define VENNIC_WEBSITE_ADDRESS ""
#endif
#ifndef VENNIC_SUPPORT_MAIL_ADDRESS
#define VENNIC_SUPPORT_MAIL_ADDRESS ""
#endif

const std::string VNSettingsWindowController::websiteAddress = VENNIC_WEBSITE_ADDRESS;
const std::string VNSettingsWindowController::supportMailAddress = VENNIC_SUPPORT_MAIL_ADDRESS;

namespace {

std::unique_ptr<VNSettingsWindowController>& sharedController() {
    // The holder is allocated with new and never deleted, so it is not destroyed at program exit;
    // only resetSharedForTesting destroys the controller inside it.
    static auto* controller = new std::unique_ptr<VNSettingsWindowController>();
    return *controller;
}

// A window that is not released when closed: closing orders it out and keeps it for the next show.
// Escape and Ctrl+W close it, wherever the keyboard is in it (a link's text selection too).
class VNSettingsWindow : public platform::Window {
public:
    using Window::Window;
    // Ordering out keeps the window and its views alive, so the next show reuses them.
    void close() override { orderOut(); }

    void sendEvent(const platform::Event& event) override {
        // Checked before normal dispatch, so a focused control or a link's selection cannot
        // swallow Escape or Ctrl+W.
        if (event.type == platform::EventType::KeyDown && closesWindow(event)) {
            close();
            return;
        }
        Window::sendEvent(event);
    }

private:
    static bool closesWindow(const platform::Event& event) {
        using namespace platform::modifier;
        // Only these four modifiers count; other flag bits are masked away.
        const uint64_t modifiers = event.modifierFlags & (kShift | kControl | kOption | kCommand);
        // Escape closes only without modifiers.
        if (event.keyCode == platform::keycode::kEscape) return modifiers == 0;
        // Control must be the only one of the four: Ctrl+Shift+W does not close. Both letter cases
        // are accepted.
        return modifiers == kControl && (event.charactersIgnoringModifiers == "w" || event.charactersIgnoringModifiers == "W");
    }
};

// Sections change their rows' visibility; every container of the window lays out again.
void markForLayout(platform::View& view) {
    view.setNeedsLayout();
    // Recurses through every descendant, since hiding rows changes the sizes of containers at any
    // depth.
    for (const auto& child : view.subviews()) markForLayout(*child);
}

// A URL worth handing on: a scheme, and nothing that would split it into other arguments or lines.
bool isOpenableURL(const std::string& url) {
    if (!platform::Workspace::urlScheme(url)) return false;
    for (const unsigned char c : url) {
        // Control characters, space and DEL are refused, since each could split the URL into
        // separate arguments or lines.
        if (c <= 0x20 || c == 0x7f) return false;
    }
    // Something must follow the first colon: "x:y" passes (2 < 3), while a URL ending at its colon
    // fails.
    return url.find(':') + 1 < url.size();
}

}  // namespace

std::string VNSettingsWindowController::windowTitle() {
    return platform::format(localizedText("settings.window.title"), platform::ProgramIdentity::current().displayName);
}

bool VNSettingsWindowController::storedSwitchValue(const char* key) {
    const auto value = platform::UserDefaults::standard().objectForKey(key);
    // A missing key, or a value that is not a boolean, reads as on.
    if (!value) return true;
    return value->boolValue().value_or(true);
}

VNSettingsWindowController& VNSettingsWindowController::shared() {
    auto& controller = sharedController();
    // Created on first use; later calls return the same controller.
    if (!controller) controller.reset(new VNSettingsWindowController());
    return *controller;
}

bool VNSettingsWindowController::hasSharedInstance() { return sharedController() != nullptr; }

void VNSettingsWindowController::resetSharedForTesting() {
    auto& controller = sharedController();
    // The window is ordered out before the controller that owns it is destroyed.
    if (controller && controller->window_) controller->window_->orderOut();
    controller.reset();
}

std::function<bool(bool)>& VNSettingsWindowController::loginItemHandlerForTesting() {
    static std::function<bool(bool)> handler;
    return handler;
}

std::function<bool()>& VNSettingsWindowController::relaunchHandlerForTesting() {
    static std::function<bool()> handler;
    return handler;
}

VNSettingsWindowController::VNSettingsWindowController() {
    using namespace platform;
    // Min and max sizes below are the same value, so the window cannot be resized.
    window_ = std::make_shared<VNSettingsWindow>(Rect{0, 0, kWindowWidth, kWindowHeight},
                                                 windowstyle::kTitled | windowstyle::kClosable |
                                                     windowstyle::kFullSizeContentView);
    // The title names the window for the desktop (its task list and window switcher); the content
    // runs under a bar without it.
    window_->setTitle(windowTitle());
    window_->setTitleVisible(false);
    window_->setTitlebarAppearsTransparent(true);
    window_->setShowsMiniaturizeAndZoomButtons(false);
    window_->center();
    window_->setReleasedWhenClosed(false);
    window_->setMinSize(windowSize);
    window_->setMaxSize(windowSize);
    window_->setMovableByWindowBackground(true);

    auto& center = NotificationCenter::defaultCenter();
    // The observers capture this, so the destructor must remove them before the controller goes
    // away.
    appActiveObserver = center.addObserver(Application::didBecomeActiveNotification, nullptr,
                                           [this](const Notification&) { handleAppDidBecomeActive(); });
    accessibilityTrustChangedObserver =
        center.addObserver(VNAccessibilityTrustChanged, &VNPinchGestureManager::shared(), [this](const Notification&) {
            runIfWindowVisible(&VNSettingsWindowController::refreshGestureSection);
        });
    statusBarChangedObserver = center.addObserver(VNShowStatusBarIconChanged, nullptr, [this](const Notification&) {
        runIfWindowVisible(&VNSettingsWindowController::refreshStatusBarIconSwitch);
    });
    // Not limited to a visible window: the version label and prompt update while hidden.
    updateAvailableObserver = center.addObserver(VNUpdateManager::updateAvailableNotificationName, nullptr,
                                                 [this](const Notification&) { refreshVersionAndUpdatePrompt(); });
    // Content is built last, after the window and observers exist.
    buildContent();
}

VNSettingsWindowController::~VNSettingsWindowController() {
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto& token :
         {appActiveObserver, accessibilityTrustChangedObserver, statusBarChangedObserver, updateAvailableObserver}) {
        center.removeObserver(token);
    }
    if (window_) window_->orderOut();
}

void VNSettingsWindowController::handleAppDidBecomeActive() {
    // Refreshes only while the window is on screen; show refreshes again anyway.
    if (!window_ || !window_->isVisible()) return;
    refreshGestureSection();
    refreshStatusBarIconSwitch();
}

void VNSettingsWindowController::runIfWindowVisible(void (VNSettingsWindowController::*refresh)()) {
    if (window_ && window_->isVisible()) (this->*refresh)();
}

void VNSettingsWindowController::show() {
    platform::Application::shared().activate(true);
    window_->makeKeyAndOrderFront();
    // Brings the window forward even when activation has not yet taken effect.
    window_->orderFrontRegardless();
    // Opening settings counts as seeing the update badge.
    VNUpdateManager::shared().dismissUpdateBadge();
    refreshGestureSection();
    refreshStatusBarIconSwitch();
    refreshVersionAndUpdatePrompt();
}

// Refreshes.

void VNSettingsWindowController::refreshGestureSection() {
    const GestureMode mode = VNPinchGestureManager::shared().gestureMode();
    const bool off = mode == GestureMode::off;
    if (auto popup = gestureModePopup.lock()) {
        // Selects the entry matching the current mode; with no match the selection stays as it
        // was.
        for (size_t i = 0; i < gestureModeOptions.size(); ++i) {
            if (gestureModeOptions[i] == mode) popup->selectItemAtIndex(static_cast<int>(i));
        }
    }
    if (auto hint = gesturePermissionHintLabel.lock()) {
        hint->setStringValue(localizedText("settings.gesture.permission_hint"));
        hint->setHidden(false);
    }
    auto status = gesturePermissionStatusLabel.lock();
    auto button = openAccessibilityButton.lock();
    if (status) status->setHidden(off);
    if (button) button->setHidden(off);
    // Without a touchpad there is no access to grant: the card says so and leaves out the steps.
    auto access = platform::TouchpadAccess::granted;
    if (!off) {
        access = platform::touchpadAccess();
        const char* statusKey = access == platform::TouchpadAccess::granted  ? "settings.permission.granted"
                                : access == platform::TouchpadAccess::denied ? "settings.permission.denied"
                                                                             : "settings.permission.no_touchpad";
        if (status) status->setStringValue(localizedText(statusKey));
        // The button is shown only when access is denied; with no touchpad the status says so and
        // the button stays hidden.
        if (button) button->setHidden(access != platform::TouchpadAccess::denied);
    }
    const bool denied = access == platform::TouchpadAccess::denied;
    const bool hasTouchpad = access != platform::TouchpadAccess::noTouchpad;
    // The five rows in order: always shown; shown when on with a touchpad; shown when on; and two
    // shown only when on and denied. With the mode off only the first row shows.
    const bool visible[] = {true, !off && hasTouchpad, !off, !off && denied, !off && denied};
    // Row visibility is applied only once all five containers exist.
    if (gestureRowContainers.size() == 5) {
        for (size_t i = 0; i < 5; ++i) gestureRowContainers[i]->setHidden(!visible[i]);
        // A separator follows a shown row when a shown row comes after it.
        for (size_t i = 0; i < gestureRowSeparators.size() && i + 1 < 5; ++i) {
            // With rows {shown, hidden, shown, hidden, hidden} only the first separator shows: the
            // third has no shown row after it, and the second and fourth follow hidden rows.
            const bool later = std::any_of(visible + i + 1, visible + 5, [](bool shown) { return shown; });
            gestureRowSeparators[i]->setHidden(!(visible[i] && later));
        }
    }
    if (rootView) markForLayout(*rootView);
}

void VNSettingsWindowController::refreshStatusBarIconSwitch() {
    if (auto control = statusBarIconSwitch.lock()) control->setOn(storedSwitchValue(kShowStatusBarIconKey));
}

std::pair<std::string, std::string> VNSettingsWindowController::bundleVersion() {
    const auto& bundle = platform::Bundle::main();
    // Missing bundle keys read as "Unknown" for the short version and "-" for the build.
    return {bundle.infoString("CFBundleShortVersionString").value_or("Unknown"),
            bundle.infoString("CFBundleVersion").value_or("-")};
}

void VNSettingsWindowController::refreshVersionAndUpdatePrompt() {
    auto label = versionLabel.lock();
    // Without the version label the whole refresh is skipped, the update prompt included.
    if (!label) return;
    const auto [shortVersion, build] = bundleVersion();
    label->setStringValue(platform::format(localizedText("settings.version_format"), shortVersion, build));
    const auto& available = VNUpdateManager::shared().availableUpdateVersion;
    // An empty version string counts as no update.
    const bool known = available && !available->empty();
    if (auto card = updatePromptCard.lock()) card->setHidden(!known);
    if (auto prompt = updatePromptLabel.lock()) {
        prompt->setStringValue(known ? platform::format(localizedText("update.notice.title"), *available) : "");
    }
    if (rootView) markForLayout(*rootView);
}

// Actions.

void VNSettingsWindowController::pinchGestureModeChanged(platform::PopUpButton& sender) {
    const int last = static_cast<int>(gestureModeOptions.size()) - 1;
    // The selected index is clamped into the option list, so no selection (-1) picks the first
    // option.
    const int index = std::clamp(sender.indexOfSelectedItem(), 0, last);
    const GestureMode mode = gestureModeOptions[static_cast<size_t>(index)];
    // The second argument is true for every mode except off.
    VNPinchGestureManager::shared().setGestureMode(mode, mode != GestureMode::off);
    refreshGestureSection();
}

void VNSettingsWindowController::applyStatusBarIconSwitch(const platform::Switch& sender) {
    const bool show = sender.isOn();
    platform::UserDefaults::standard().set(kShowStatusBarIconKey, platform::PropertyList(show));
    // The new value travels in the notification's user info, so listeners need not read the
    // default.
    platform::NotificationCenter::defaultCenter().post(VNShowStatusBarIconChanged, nullptr,
                                                       {{kShowStatusBarIconUserInfoKey, show}});
}

void VNSettingsWindowController::toggleStatusBarIcon(platform::Switch& sender) { applyStatusBarIconSwitch(sender); }

void VNSettingsWindowController::toggleLaunchAtLogin(platform::Switch& sender) {
    auto& defaults = platform::UserDefaults::standard();
    const bool on = sender.isOn();
    // The default is written before registration is attempted.
    defaults.set(kLaunchAtLoginKey, platform::PropertyList(on));
    bool ok;
    if (loginItemHandlerForTesting()) {
        ok = loginItemHandlerForTesting()(on);
    } else {
        auto& item = platform::LoginItem::mainApplication();
        ok = on ? item.registerItem() : item.unregisterItem();
    }
    // On failure the switch is flipped back and the default rewritten from the switch, so both
    // show the state from before the click.
    if (!ok) {
        // The change did not take: the switch goes back, and the setting with it. Nothing is said.
        sender.setOn(!on);
        defaults.set(kLaunchAtLoginKey, platform::PropertyList(sender.isOn()));
    }
}

void VNSettingsWindowController::openAccessibilitySettings() {
    // This desktop has no privacy pane to open; the launcher's own explanation of touchpad access
    // takes its place.
    VNAccessibilityHelp::show();
}

void VNSettingsWindowController::checkForUpdates() { VNUpdateManager::shared().checkForUpdates(); }

void VNSettingsWindowController::restartApp() {
    // A test hook, when set, replaces the real relaunch.
    const bool relaunched = relaunchHandlerForTesting() ? relaunchHandlerForTesting()() : relaunchApplication();
    if (relaunched) return;
    auto alert = platform::Alert::make();
    alert->messageText = localizedText("alert.restart_failed.title");
    alert->informativeText = localizedText("alert.restart_failed.body");
    // An alert appears only when relaunch fails; after a successful relaunch the method just
    // returns.
    alert->show(nullptr);
}

bool VNSettingsWindowController::openURLInDefaultApp(const std::string& url) {
    platform::Workspace::OpenConfiguration configuration;
    platform::Workspace::shared().openURL(url, configuration, nullptr);
    // Reports success whatever the open does.
    return true;
}

void VNSettingsWindowController::openOfficialWebsite() {
    // An address that fails isOpenableURL, such as the empty default, opens nothing.
    if (isOpenableURL(websiteAddress)) openURLInDefaultApp(websiteAddress);
}

void VNSettingsWindowController::openXProfile() {
    // The second link leads to the same web site.
    openOfficialWebsite();
}

std::string VNSettingsWindowController::percentEncodedQueryText(const std::string& text) {
    static constexpr const char* kAllowedPunctuation = "-._~!$'()*,;:@/";
    static constexpr const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        // Letters, digits and the listed punctuation pass unchanged; the null byte is tested first
        // because searching for it would match the string's terminator.
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             (c != 0 && std::string_view(kAllowedPunctuation).find(static_cast<char>(c)) !=
                                            std::string_view::npos);
        if (allowed) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

std::string VNSettingsWindowController::contactMailURL(const std::string& address, const std::string& subject,
                                                       const std::string& bodyFormat, const std::string& version,
                                                       std::chrono::system_clock::time_point when) {
    // The zone as "GMT+01:00" (just "GMT" at UTC), after the local date and time.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The local offset east of UTC in seconds, read from the converted time.
    const long offset = local.tm_gmtoff;
    std::string zone = "GMT";
    if (offset != 0) {
        const long magnitude = offset < 0 ? -offset : offset;
        char buffer[32];
        // An offset of 3600 gives "+01:00"; -19800 gives a magnitude of 19800, 5 hours and 30
        // minutes, so "-05:30".
        std::snprintf(buffer, sizeof buffer, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600,
                      (magnitude % 3600) / 60);
        zone += buffer;
    }
    const std::string date = platform::formatLocalDate(when, "yyyy-MM-dd HH:mm:ss") + " " + zone;
    // The body format takes the date with zone first and the version second.
    const std::string body = platform::format(bodyFormat, date, version);
    // The subject and body are percent-encoded; the address is inserted as it is.
    return "mailto:" + address + "?subject=" + percentEncodedQueryText(subject) + "&body=" + percentEncodedQueryText(body);
}

void VNSettingsWindowController::contactSupport() {
    // The version is sent as "short (build)", for example "1.2 (45)".
    const auto [shortVersion, build] = bundleVersion();
    const std::string url =
        contactMailURL(supportMailAddress, localizedText("settings.contact_subject"),
                       localizedText("settings.contact_body_format"), shortVersion + " (" + build + ")",
                       platform::wallClockNow());
    // An address that would make a broken or different URL opens nothing.
    if (supportMailAddress.empty() || supportMailAddress.find_first_of("?&#/ \t\r\n") != std::string::npos) return;
    // The URL is checked again, as for the website, before it is opened.
    if (isOpenableURL(url)) platform::Workspace::shared().openURL(url);
}
