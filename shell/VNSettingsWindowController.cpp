#include "shell/VNSettingsWindowController.h"

#include "catalogue/VNLocalizedText.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Switch.h"
#include "shell/VNPreferenceKeys.h"

namespace {

std::unique_ptr<VNSettingsWindowController>& sharedController() {
    static auto* controller = new std::unique_ptr<VNSettingsWindowController>();
    return *controller;
}

// A window that is not released when closed: closing orders it out and keeps it for the next show.
class VNSettingsWindow : public platform::Window {
public:
    using Window::Window;
    void close() override { orderOut(); }
};

}  // namespace

VNSettingsWindowController& VNSettingsWindowController::shared() {
    auto& controller = sharedController();
    if (!controller) controller.reset(new VNSettingsWindowController());
    return *controller;
}

bool VNSettingsWindowController::hasSharedInstance() { return sharedController() != nullptr; }

void VNSettingsWindowController::resetSharedForTesting() {
    auto& controller = sharedController();
    if (controller && controller->window_) controller->window_->orderOut();
    controller.reset();
}

VNSettingsWindowController::VNSettingsWindowController() {
    using namespace platform;
    window_ = std::make_shared<VNSettingsWindow>(Rect{0, 0, kWindowWidth, kWindowHeight},
                                                 windowstyle::kTitled | windowstyle::kClosable |
                                                     windowstyle::kFullSizeContentView);
    window_->setTitle(localizedText("settings.window.title"));
    window_->setReleasedWhenClosed(false);
    window_->center();
}

void VNSettingsWindowController::show() {
    platform::Application::shared().activate(true);
    window_->makeKeyAndOrderFront();
    window_->orderFrontRegardless();
}

void VNSettingsWindowController::applyStatusBarIconSwitch(const platform::Switch& sender) {
    const bool show = sender.isOn();
    platform::UserDefaults::standard().set(kShowStatusBarIconKey, platform::PropertyList(show));
    platform::NotificationCenter::defaultCenter().post(VNShowStatusBarIconChanged, nullptr,
                                                       {{kShowStatusBarIconUserInfoKey, show}});
}
