#include "shell/AppDelegate.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalogue/VNAppLoader.h"
#include "catalogue/VNIconCache.h"
#include "catalogue/VNDebugLogCenter.h"
#include "catalogue/VNLocalizedText.h"
#include "overlay/window/VNOverlayWindow.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindowManager.h"
#include "platform/base/Weak.h"
#include "platform/foundation/LoginItem.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/QueuePlayer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/ProgramIcon.h"
#include "platform/services/SymbolImage.h"
#include "platform/ui/Alert.h"
#include "platform/ui/TextField.h"
#include "shell/StatusBarTrackingView.h"
#include "shell/VNPinchGestureManager.h"
#include "shell/VNPreferenceKeys.h"
#include "shell/VNRelaunch.h"
#include "shell/VNSettingsWindowController.h"
#include "shell/VNURLCommand.h"
#include "shell/VNUpdateManager.h"

namespace {

constexpr const char* kSettingsKeyEquivalent = ",";
constexpr const char* kRestartKeyEquivalent = "r";
constexpr const char* kQuitKeyEquivalent = "q";
constexpr const char* kRegisteredGestureMode = "off";
constexpr int kRegisteredFingerCount = 5;

// The status item's picture, a template so the bar can tint it.
constexpr const char* kStatusItemSymbol = "square.grid.2x2";
constexpr const char* kStatusItemAccessibilityDescription = "Vennic";

void logApp(const std::string& message) { VNDebugLogCenter::shared().log(message, AppDelegate::kLogCategory); }

}  // namespace

AppDelegate::AppDelegate(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

AppDelegate::~AppDelegate() { platform::NotificationCenter::defaultCenter().removeObserver(statusBarIconObserver_); }

// ---------------------------------------------------------------------------------------------
// Start-up

void AppDelegate::applicationDidFinishLaunching() {
    logApp("applicationDidFinishLaunching");
    VNOverlayShell::install(weak_from_this());
    // Alerts show the program's own icon.
    platform::Application::shared().setApplicationIconImage(platform::programIcon(platform::Alert::kIconSide));
    registerDefaultPreferences();
    logApp("default preferences registered");
    applyLaunchAtLoginPreference();

    // Nothing should be on screen after launch but the status item.
    for (const auto& window : platform::Application::shared().windows()) {
        window->close();
    }

    VNAppLoader::shared().loadApps();
    logApp("app list loaded");
    // The icons are read off the main thread while nobody waits, so the first show finds them.
    {
        std::vector<std::string> paths;
        paths.reserve(VNAppLoader::shared().apps.size());
        for (const auto& app : VNAppLoader::shared().apps) paths.push_back(app.path);
        VNIconCache::shared().prefetch(std::move(paths));
    }

    const bool uiTestMode = isUITestMode();
    if (!uiTestMode) {
        auto& pinch = VNPinchGestureManager::shared();
        pinch.startAccessibilityPolling();
        pinch.applyGestureSettings(false);
        VNUpdateManager::shared().startIfNeeded();
    }

    setupStatusItem();
    setupMenu();

    statusBarIconObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        VNShowStatusBarIconChanged, nullptr,
        platform::weakly(weak_from_this(), [](AppDelegate& self, const platform::Notification& notification) {
            self.updateStatusBarVisibility(notification);
        }));

    if (statusItem) {
        statusItem->setVisible(storedShowStatusBarIcon());
    }
    // The menu's actions were bound to this delegate when the menu was built, and the platform menu
    // has no appearance of its own to set, so nothing more is needed for it here.

    // The first show should cost no more than later ones: what it would pay for the first time
    // (the desktop picture's blur, the fonts) is paid once, with nobody waiting. It waits a moment,
    // so that a show asked for while start-up scanned is read from the socket and shown first (a
    // show under way makes the preparation needless).
    platform::RunLoop::main().postAfter(kFirstShowPreparationDelay,
                                        [] { VNOverlayWindowManager::shared().prepareFirstShow(); });
    // Then GStreamer starts on a thread of its own (for a new user it first builds its plugin
    // registry), so that the guide's videos on a first show wait for nothing.
    // A new user's first show plays the guide's videos: what their pipelines are made of is loaded
    // by that thread too.
    platform::RunLoop::main().post([] {
        platform::QueuePlayer::startMediaInBackground(
            !platform::UserDefaults::standard().boolForKey(VNOverlayView::kLaunchGuideShownKey));
    });

    if (uiTestMode) {
        platform::RunLoop::main().post([] {
            platform::Application::shared().activate(true);
            VNSettingsWindowController::shared().show();
        });
    }
}

void AppDelegate::registerDefaultPreferences() {
    platform::UserDefaults::standard().registerDefaults({
        {kShowStatusBarIconKey, true},
        {kLaunchAtLoginKey, true},
        {kPinchGestureModeKey, kRegisteredGestureMode},
        {kPinchGestureEnabledKey, false},
        {kPinchGestureFingerCountKey, kRegisteredFingerCount},
    });
}

void AppDelegate::applyLaunchAtLoginPreference() {
    const auto stored = platform::UserDefaults::standard().objectForKey(kLaunchAtLoginKey);
    const bool wantsLaunchAtLogin = !(stored && stored->boolValue() == false);
    auto& item = platform::LoginItem::mainApplication();
    const bool enabled = item.status() == platform::LoginItem::Status::enabled;
    std::string error;
    bool ok = true;
    if (!wantsLaunchAtLogin && enabled) {
        ok = item.unregisterItem(&error);
    } else if (wantsLaunchAtLogin && !enabled) {
        ok = item.registerItem(&error);
    }
    if (!ok) {
        std::printf("Failed to apply launchAtLogin preference: %s\n", error.c_str());
        std::fflush(stdout);
    }
}

bool AppDelegate::isUITestMode(const std::vector<std::string>& arguments, const char* environmentValue) {
    if (std::find(arguments.begin(), arguments.end(), kUITestModeName) != arguments.end()) return true;
    return environmentValue && std::strcmp(environmentValue, "1") == 0;
}

// ---------------------------------------------------------------------------------------------
// Activation and window tidying

void AppDelegate::applicationWillTerminate() {
    if (auto& components = VNUpdateManager::shared().updaterComponents) components->updater->cancelInstall();
}

void AppDelegate::applicationDidBecomeActive() {
    if (isActivatedByURL) return;
    hideStrayWindows();
}

void AppDelegate::hideStrayWindows() {
    const auto settingsWindow = VNSettingsWindowController::shared().window();
    for (const auto& window : platform::Application::shared().windows()) {
        if (dynamic_cast<VNOverlayWindow*>(window.get())) continue;
        if (dynamic_cast<platform::StatusBarWindow*>(window.get())) {
            // A status item the user switched off stays off: only bring back one that should show.
            if (!window->isVisible() && storedShowStatusBarIcon()) window->orderFront();
            continue;
        }
        if (window == settingsWindow) continue;
        // An alert waiting for the user's answer stays, or its question could never be answered.
        if (platform::Alert::isShownAlertWindow(*window)) continue;
        window->orderOut();
    }
}

// ---------------------------------------------------------------------------------------------
// URL commands

void AppDelegate::applicationOpenURLs(const std::vector<std::string>& urls) {
    isActivatedByURL = true;
    auto& manager = VNOverlayWindowManager::shared();
    for (const auto command : commandsForURLs(urls)) {
        switch (command) {
        case VNURLCommand::show:
            manager.show();
            break;
        case VNURLCommand::hide:
            manager.hide();
            break;
        case VNURLCommand::toggle:
            manager.toggle();
            break;
        }
    }
    platform::RunLoop::main().postAfter(
        kActivatedByURLInterval,
        platform::weakly(weak_from_this(), [](AppDelegate& self) { self.isActivatedByURL = false; }));
}

// ---------------------------------------------------------------------------------------------
// Status item and menu

bool AppDelegate::storedShowStatusBarIcon() {
    const auto stored = platform::UserDefaults::standard().objectForKey(kShowStatusBarIconKey);
    const auto value = stored ? stored->boolValue() : std::nullopt;
    return value.value_or(true);
}

void AppDelegate::setupStatusItem() {
    statusItem = platform::StatusItem::create(platform::StatusItem::kVariableLength);
    const auto& button = statusItem ? statusItem->button() : nullptr;
    if (!button) return;
    button->setImage(platform::SymbolImage::named(kStatusItemSymbol, kStatusItemAccessibilityDescription));
    button->setImageIsTemplate(true);

    auto tracking = std::make_shared<StatusBarTrackingView>(button->bounds());
    tracking->delegate = weak_from_this();
    tracking->setAutoresizingMask(platform::autoresizing::kWidthSizable | platform::autoresizing::kHeightSizable);
    button->addSubview(tracking);

    button->onAction =
        platform::weakly(weak_from_this(), [](AppDelegate& self, platform::Button&) { self.statusItemClicked(); });
}

void AppDelegate::setupMenu() {
    using platform::MenuItem;
    menu = std::make_shared<platform::Menu>();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    const auto bind = [weak](void (AppDelegate::*method)()) {
        return platform::weakly(weak, [method](AppDelegate& self, MenuItem&) { (self.*method)(); });
    };

    menu->addItem(std::make_shared<MenuItem>(localizedText("menu.settings"), bind(&AppDelegate::openSettings),
                                             kSettingsKeyEquivalent));

    auto [switchItem, toggle] =
        makeSwitchMenuItem(localizedText("menu.statusbar"), storedShowStatusBarIcon(),
                           platform::weakly(weak, [](AppDelegate& self, platform::Switch& sender) {
                               self.toggleStatusBarMenu(sender);
                           }));
    statusBarToggleSwitch = toggle;
    menu->addItem(switchItem);

    menu->addItem(MenuItem::separator());
    menu->addItem(std::make_shared<MenuItem>(localizedText("menu.restart"), bind(&AppDelegate::restartApp),
                                             kRestartKeyEquivalent));
    menu->addItem(std::make_shared<MenuItem>(localizedText("menu.quit"), bind(&AppDelegate::quitApp),
                                             kQuitKeyEquivalent));
    // The menu is never attached to the item here: in a menu bar it is popped up by hand. A
    // desktop's tray draws it itself on a right click and reads it from the item.
    if (statusItem) {
        statusItem->setContextMenu(menu);
        statusItem->onContextMenuWillOpen =
            platform::weakly(weak, [](AppDelegate& self) { self.syncStatusMenuSwitch(); });
    }
}

std::pair<std::shared_ptr<platform::MenuItem>, std::shared_ptr<platform::Switch>> AppDelegate::makeSwitchMenuItem(
    const std::string& title, bool isOn, std::function<void(platform::Switch&)> action) {
    using namespace platform;
    auto item = std::make_shared<MenuItem>(title);
    auto container = std::make_shared<View>(Rect{0, 0, kSwitchRowWidth, kSwitchRowHeight});

    auto toggle = std::make_shared<Switch>();
    toggle->setControlSize(ControlSize::Mini);
    toggle->setOn(isOn);
    toggle->onAction = std::move(action);
    const Size intrinsic = toggle->intrinsicContentSize();
    const Size size{std::max(intrinsic.width * kSwitchScale, kSwitchMinimumWidth),
                    std::max(intrinsic.height * kSwitchScale, kSwitchMinimumHeight)};
    const double switchX = kSwitchRowWidth - kSwitchRowSwitchInset - size.width;
    toggle->setFrame({switchX, (kSwitchRowHeight - size.height) / 2, size.width, size.height});
    toggle->setAutoresizingMask(autoresizing::kMinXMargin);

    auto label = std::make_shared<Label>(title);
    label->setFont(Font::system(Font{}.pointSize));
    label->setAlignment(HorizontalAlignment::Left);
    label->setLineBreakMode(LineBreakMode::TruncatingTail);
    // The label gives way to the switch: it ends a spacing short of it and truncates.
    const Size fitting = label->fittingSize();
    const double labelWidth = std::min(fitting.width, switchX - kSwitchRowSpacing - kSwitchRowLabelInset);
    label->setFrame({kSwitchRowLabelInset, (kSwitchRowHeight - fitting.height) / 2, std::max(labelWidth, 0.0),
                     fitting.height});

    container->addSubview(label);
    container->addSubview(toggle);
    item->setView(container);
    return {item, toggle};
}

void AppDelegate::showStatusMenu() {
    if (!statusItem || !statusItem->button() || !menu) return;
    syncStatusMenuSwitch();
    const auto& button = statusItem->button();
    const platform::Rect bounds = button->bounds();
    menu->popUp({bounds.midX(), bounds.minY()}, button.get());
}

void AppDelegate::syncStatusMenuSwitch() {
    if (auto toggle = statusBarToggleSwitch.lock()) toggle->setOn(storedShowStatusBarIcon());
}

void AppDelegate::statusItemClicked() { VNOverlayWindowManager::shared().show(); }

bool AppDelegate::shouldShowUpdateBadge() const { return VNUpdateManager::shared().shouldShowUpdateBadge(); }

void AppDelegate::showSettingsWindow() { VNSettingsWindowController::shared().show(); }

void AppDelegate::openSettings() {
    platform::Application::shared().activate(true);
    VNSettingsWindowController::shared().show();
}

void AppDelegate::toggleStatusBarMenu(platform::Switch& sender) {
    VNSettingsWindowController::applyStatusBarIconSwitch(sender);
}

void AppDelegate::restartApp() { relaunchApplication(); }

void AppDelegate::quitApp() { platform::Application::shared().terminate(); }

void AppDelegate::updateStatusBarVisibility(const platform::Notification& notification) {
    const auto* value = notification.value(kShowStatusBarIconUserInfoKey);
    const bool show = (value ? value->boolValue() : std::nullopt).value_or(true);
    if (statusItem) statusItem->setVisible(show);
    if (auto toggle = statusBarToggleSwitch.lock()) toggle->setOn(show);
}
