/*
 * Shows the updater's alerts (update found, up to date, failed, not installable), with texts from
 * updateText filled in by formatString. Every alert goes through present, which keeps at most one
 * alert as the current one in alert_. A new alert cancels the current one, brings the application
 * to the front, and hands the button response to the caller's completion. Only the update-found
 * alert replies to its caller, with a UserChoice made from the button.
 */
#include "platform/update/StandardUserDriver.h"

#include "platform/base/Format.h"
#include "platform/update/UpdateText.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"

namespace platform::update {

namespace {

// The version as the alert shows it; a feed's over-long one is cut as its notes are.
std::string shownVersion(const UpdateItem& item) {
    // The display version wins; the plain version is shown only when the feed gives no display
    // version.
    return shortenedText(item.displayVersion.empty() ? item.version : item.displayVersion,
                         StandardUserDriver::kMaximumVersionBytes);
}

}  // namespace

void StandardUserDriver::present(const std::shared_ptr<Alert>& alert, std::function<void(int)> completion) {
    // Cancels the alert already showing so that two update alerts never stand at once.
    if (alert_) alert_->cancel();
    alert_ = alert;
    Application::shared().activate(true);
    // The handler captures this, so the driver must outlive every alert it shows.
    alert->show([this, alert, completion = std::move(completion)](int response) {
        // Cleared only while it is still the current one; a late response from a replaced alert
        // must not forget the newer alert.
        if (alert_ == alert) alert_ = nullptr;
        if (completion) completion(response);
    });
}

void StandardUserDriver::showUpdateFound(const UpdateItem& item, const std::string& currentVersion,
                                         std::function<void(UserChoice)> reply) {
    auto alert = Alert::make();
    alert->messageText = updateText("update.alert.title", "A new version of {product} is available");
    std::string body = formatString(updateText("update.alert.body", "{product} %@ is available. You have %@.", true),
                                    {shownVersion(item), currentVersion});
    // Notes come after a blank line and are cut to kMaximumNotesBytes, as the version is.
    if (!item.releaseNotes.empty()) body += "\n\n" + shortenedText(item.releaseNotes, kMaximumNotesBytes);
    alert->informativeText = body;
    alert->addButton(updateText("update.alert.install", "Install Update"));
    alert->addButton(updateText("update.alert.later", "Remind Me Later"));
    alert->addButton(updateText("update.alert.skip", "Skip This Version"));
    // The buttons answer in the order they were added: first installs, third skips.
    present(alert, [reply = std::move(reply)](int response) {
        // Without a reply the response is dropped.
        if (!reply) return;
        if (response == Alert::kFirstButtonReturn) {
            reply(UserChoice::install);
        } else if (response == Alert::kThirdButtonReturn) {
            reply(UserChoice::skip);
        } else {
            // The second button, and any other response, counts as dismissing.
            reply(UserChoice::dismiss);
        }
    });
}

void StandardUserDriver::showUpdateNotFound(const std::string& currentVersion) {
    auto alert = Alert::make();
    alert->messageText = updateText("update.alert.up_to_date.title", "You’re up to date");
    alert->informativeText =
        formatString(updateText("update.alert.up_to_date.body", "{product} %@ is the newest version.", true),
                     {currentVersion});
    // A null completion is passed, and present checks for it before calling.
    present(alert, nullptr);
}

void StandardUserDriver::showUpdaterError(const std::string& message) {
    auto alert = Alert::make();
    alert->messageText = updateText("update.alert.error.title", "Update failed");
    alert->informativeText = message;
    present(alert, nullptr);
}

void StandardUserDriver::showInstallUnavailable(const UpdateItem& item, const std::string& reason) {
    auto alert = Alert::make();
    alert->messageText =
        formatString(updateText("update.alert.unavailable.title", "{product} %@ is available", true), {shownVersion(item)});
    alert->informativeText = reason;
    present(alert, nullptr);
}

}  // namespace platform::update
