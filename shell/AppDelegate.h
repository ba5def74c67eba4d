#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "overlay/window/VNOverlayShell.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/StatusItem.h"
#include "platform/ui/Switch.h"

// The launcher's application delegate: start-up, the status item and its menu, URL commands,
// window tidying on activation, restart and quit. Main thread only; one instance for the process,
// held by the application (make it with std::make_shared so that its callbacks can hold it weakly).
class AppDelegate : public platform::ApplicationDelegate,
                    public VNOverlayShell,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    static constexpr const char* kLogCategory = "App";
    static constexpr const char* kUITestModeName = "UITEST_MODE";
    // How long after a URL delivery an activation leaves the windows alone.
    static constexpr double kActivatedByURLInterval = 0.3;
    // How long after start-up the first show's preparation waits for a show already asked for.
    static constexpr double kFirstShowPreparationDelay = 0.1;

    // The switch row of the status menu.
    static constexpr double kSwitchRowWidth = 248;
    static constexpr double kSwitchRowHeight = 22;
    static constexpr double kSwitchRowLabelInset = 16;
    static constexpr double kSwitchRowSwitchInset = 10;
    static constexpr double kSwitchRowSpacing = 8;
    static constexpr double kSwitchScale = 0.82;
    static constexpr double kSwitchMinimumWidth = 28;
    static constexpr double kSwitchMinimumHeight = 16;

    // `arguments` are the launch arguments after the program name.
    explicit AppDelegate(std::vector<std::string> arguments = {});
    ~AppDelegate() override;

    // Application delegate.
    void applicationDidFinishLaunching() override;
    void applicationDidBecomeActive() override;
    // A download or install of an update under way stops and removes what it wrote.
    void applicationWillTerminate() override;
    // The URL commands of one delivery, in order.
    void applicationOpenURLs(const std::vector<std::string>& urls) override;

    // What the overlay asks of the shell; the delegate installs itself for it at start-up.
    bool shouldShowUpdateBadge() const override;
    void showSettingsWindow() override;

    // Actions of the status item and its menu.
    void statusItemClicked();
    void openSettings();
    void toggleStatusBarMenu(platform::Switch& sender);
    void restartApp();
    void quitApp();
    void updateStatusBarVisibility(const platform::Notification& notification);

    void registerDefaultPreferences();
    void applyLaunchAtLoginPreference();
    bool isUITestMode() const { return isUITestMode(arguments_, std::getenv(kUITestModeName)); }
    // True when an argument is exactly "UITEST_MODE" or the variable's value is exactly "1".
    static bool isUITestMode(const std::vector<std::string>& arguments, const char* environmentValue);
    void setupMenu();
    // A menu row with a title on the left and a mini switch on the right that runs `action`.
    static std::pair<std::shared_ptr<platform::MenuItem>, std::shared_ptr<platform::Switch>> makeSwitchMenuItem(
        const std::string& title, bool isOn, std::function<void(platform::Switch&)> action);
    void showStatusMenu();
    // The menu's switch shows the stored `showStatusBarIcon`; done each time the menu opens.
    void syncStatusMenuSwitch();
    void hideStrayWindows();

    // `showStatusBarIcon` as stored; a missing or non-Bool value counts as true.
    static bool storedShowStatusBarIcon();

    std::shared_ptr<platform::StatusItem> statusItem;
    std::shared_ptr<platform::Menu> menu;
    std::weak_ptr<platform::Switch> statusBarToggleSwitch;
    bool isActivatedByURL = false;

private:
    void setupStatusItem();

    std::vector<std::string> arguments_;
    platform::ObserverToken statusBarIconObserver_;
};
