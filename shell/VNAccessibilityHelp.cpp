#include "shell/VNAccessibilityHelp.h"

#include <pwd.h>
#include <unistd.h>

#include "catalogue/VNLocalizedText.h"
#include "platform/base/Format.h"
#include "platform/services/Accessibility.h"
#include "platform/ui/Alert.h"

namespace {

std::weak_ptr<platform::Alert>& shownAlert() {
    static std::weak_ptr<platform::Alert> alert;
    return alert;
}

// A user name as the system allows it; anything else is shown as the shell variable instead, so the
// text never carries characters that would change what the shown command does.
bool isPlainUserName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '-') {
        return false;
    }
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        if (!plain) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string VNAccessibilityHelp::currentUserName() {
    if (const passwd* entry = ::getpwuid(::getuid())) {
        if (entry->pw_name && isPlainUserName(entry->pw_name)) {
            return entry->pw_name;
        }
    }
    return "$USER";
}

std::string VNAccessibilityHelp::grantCommand(const std::string& userName) {
    return "sudo usermod -aG input " + (isPlainUserName(userName) ? userName : std::string("$USER"));
}

std::shared_ptr<platform::Alert> VNAccessibilityHelp::currentAlert() {
    auto alert = shownAlert().lock();
    return alert && alert->isShown() ? alert : nullptr;
}

void VNAccessibilityHelp::show() {
    if (auto alert = currentAlert()) {
        alert->show(nullptr);
        return;
    }
    auto alert = platform::Alert::make();
    if (platform::touchpadAccess() == platform::TouchpadAccess::noTouchpad) {
        // Nothing to grant: joining a group would not give the gesture a touchpad.
        alert->messageText = localizedText("accessibility.no_touchpad.title");
        alert->informativeText = localizedText("accessibility.no_touchpad.body");
    } else {
        alert->messageText = localizedText("accessibility.help.title");
        alert->informativeText =
            platform::formatString(localizedText("accessibility.help.body"), {grantCommand(currentUserName())});
    }
    alert->addButton(localizedText("accessibility.help.ok"));
    alert->show(nullptr);
    shownAlert() = alert;
}
