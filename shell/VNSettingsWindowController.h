#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "shell/GestureMode.h"

namespace platform {
class Button;
class ImageView;
class Label;
class PopUpButton;
class Switch;
class TextField;
class View;
}  // namespace platform
class VNSelectableLinkTextField;
struct VNSettingsAppearance;

// The settings window: a small fixed-size window of cards in a scrolling column (the update card
// while a newer version is known, the two switches, the pinch gesture with its permission guidance,
// the check-for-updates and restart rows, and the version with three links). The controller, its
// window and the content are made together on first use and kept; closing the window only orders
// it out, so every later show() brings back the same window with its content and position.
class VNSettingsWindowController {
public:
    static constexpr double kWindowWidth = 440;
    static constexpr double kWindowHeight = 620;
    static constexpr double kColumnWidth = 392;
    static constexpr double kColumnSpacing = 18;
    static constexpr double kColumnMargin = 24;
    static constexpr int nonSelectableButtonTitleTag = 98123;

    static VNSettingsWindowController& shared();
    // Whether shared() has been used; for tests that check the window is not made too early.
    static bool hasSharedInstance();
    // Drops the shared controller and its window, so the next shared() makes both anew and
    // hasSharedInstance() reads false until then.
    static void resetSharedForTesting();
    ~VNSettingsWindowController();

    const std::shared_ptr<platform::Window>& window() const { return window_; }

    // Brings the window forward, counts the available update as seen, and refreshes every section.
    void show();
    void refreshGestureSection();
    void refreshStatusBarIconSwitch();
    void refreshVersionAndUpdatePrompt();

    // The controls' actions.
    void pinchGestureModeChanged(platform::PopUpButton& sender);
    void toggleStatusBarIcon(platform::Switch& sender);
    void toggleLaunchAtLogin(platform::Switch& sender);
    void openAccessibilitySettings();
    void checkForUpdates();
    void restartApp();
    void openOfficialWebsite();
    void openXProfile();
    void contactSupport();

    // Stores the switch's state as `showStatusBarIcon` and posts VNShowStatusBarIconChanged with it.
    // Shared by the window's own switch and the status menu's.
    static void applyStatusBarIconSwitch(const platform::Switch& sender);
    // Opens a web address with the desktop's handler; whether the open was started.
    static bool openURLInDefaultApp(const std::string& url);
    // The contact mail's address: "mailto:" + address + "?subject=" + subject + "&body=" + body,
    // the body filled with the date ("yyyy-MM-dd HH:mm:ss" and the zone as "GMT+01:00") and the
    // version ("2.1 (45)"), both texts percent-encoded so that no "&", "=", "?" or "+" in them can
    // change the address's parts.
    static std::string contactMailURL(const std::string& address, const std::string& subject,
                                      const std::string& bodyFormat, const std::string& version,
                                      std::chrono::system_clock::time_point when);
    // Everything but the letters, digits and "-._~!$'()*,;:@/" becomes %XX (UTF-8 bytes).
    static std::string percentEncodedQueryText(const std::string& text);
    // The window's title: the text of settings.window.title with the program's display name.
    static std::string windowTitle();
    // A Bool setting of a switch; a missing or non-Bool value counts as on.
    static bool storedSwitchValue(const char* key);
    // "2.1 (45)" from the main bundle, with "Unknown" and "-" for missing values.
    static std::pair<std::string, std::string> bundleVersion();

    // The build's settings for the links.
    static const std::string websiteAddress;
    static const std::string supportMailAddress;

    // Hooks for tests: the login item's calls (answer whether they worked) and what the relaunch
    // does; unset, the real ones run.
    static std::function<bool(bool on)>& loginItemHandlerForTesting();
    static std::function<bool()>& relaunchHandlerForTesting();

    // The views the refreshes and tests look at.
    std::weak_ptr<platform::PopUpButton> gestureModePopup;
    std::weak_ptr<platform::TextField> gesturePermissionHintLabel;
    std::weak_ptr<platform::TextField> gesturePermissionStatusLabel;
    std::weak_ptr<platform::Button> openAccessibilityButton;
    std::weak_ptr<platform::Switch> statusBarIconSwitch;
    std::weak_ptr<platform::Switch> launchAtLoginSwitch;
    platform::ObserverToken appActiveObserver;
    platform::ObserverToken accessibilityTrustChangedObserver;
    platform::ObserverToken statusBarChangedObserver;
    platform::ObserverToken updateAvailableObserver;
    std::weak_ptr<platform::TextField> versionLabel;
    std::weak_ptr<platform::View> updatePromptCard;
    std::weak_ptr<platform::TextField> updatePromptLabel;
    std::vector<std::shared_ptr<platform::View>> gestureRowContainers;
    std::vector<std::shared_ptr<platform::View>> gestureRowSeparators;
    const std::vector<GestureMode> gestureModeOptions = {kAllGestureModes.begin(), kAllGestureModes.end()};
    const platform::Size windowSize{kWindowWidth, kWindowHeight};

    // The content's views, by role, for tests: the scroll view and its column of cards.
    std::shared_ptr<platform::View> rootView;
    std::shared_ptr<platform::View> column;
    std::vector<std::shared_ptr<platform::View>> cards;

private:
    VNSettingsWindowController();
    void handleAppDidBecomeActive();
    void runIfWindowVisible(void (VNSettingsWindowController::*refresh)());
    void buildContent();

    // The builders (VNSettingsBuilders.cpp).
    std::pair<std::shared_ptr<platform::View>, std::shared_ptr<platform::Switch>> makeSwitchRow(
        const std::string& title, bool isOn, void (VNSettingsWindowController::*action)(platform::Switch&));
    struct ActionRow {
        std::shared_ptr<platform::View> row;
        std::shared_ptr<platform::Label> title;
        std::shared_ptr<platform::Button> button;
    };
    ActionRow makeActionRow(const std::string& title, const std::string& symbolName,
                            void (VNSettingsWindowController::*action)());
    std::shared_ptr<platform::View> makePaddedRow(const std::shared_ptr<platform::View>& view, double minHeight);
    std::shared_ptr<platform::View> makeSeparatorRow();
    std::shared_ptr<platform::View> makeSectionCard(const std::vector<std::shared_ptr<platform::View>>& rows,
                                                    bool showSeparators);
    std::pair<std::shared_ptr<platform::View>, std::vector<std::shared_ptr<platform::View>>>
    makeSectionCardWithSeparators(const std::vector<std::shared_ptr<platform::View>>& rows);
    std::shared_ptr<platform::View> makeAccessibilityStepsCard();
    std::shared_ptr<VNSelectableLinkTextField> makeLinkLabel(const std::string& text, std::function<void()> onClick);
    void styleCompactButton(platform::Button& button);
    void styleStandardButton(platform::Button& button);
    static void makeLabelsSelectable(platform::View& view);
    std::shared_ptr<platform::Button> makeButton(const std::string& title, void (VNSettingsWindowController::*action)());
    std::shared_ptr<platform::View> makeSpacer();
    std::shared_ptr<platform::Label> makeLabel(const std::string& text, double size, int weight, bool secondary,
                                               bool wrapping = false);

    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<VNSettingsAppearance> appearance_;
};
