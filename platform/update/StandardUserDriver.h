#pragma once

#include <memory>

#include "platform/update/Updater.h"

namespace platform {
class Alert;
}

namespace platform::update {

// The updater's own interface: alerts. An update is offered with the new and the running version and
// the release notes as plain text, and three answers: Install Update (the default, Return), Remind
// Me Later (Escape) and Skip This Version. The other alerts tell the user that nothing newer exists,
// what failed, or why the release page was opened instead of installing.
class StandardUserDriver : public UserDriver {
public:
    // Release notes longer than this are cut (at a character boundary) so the alert stays readable.
    static constexpr size_t kMaximumNotesBytes = 2000;
    // Versions longer than this are cut the same way, so they cannot push the rest of the alert away.
    static constexpr size_t kMaximumVersionBytes = 40;

    void showUpdateFound(const UpdateItem& item, const std::string& currentVersion,
                         std::function<void(UserChoice)> reply) override;
    void showUpdateNotFound(const std::string& currentVersion) override;
    void showUpdaterError(const std::string& message) override;
    void showInstallUnavailable(const UpdateItem& item, const std::string& reason) override;

    // The alert on screen now, if any; for tests and pictures.
    const std::shared_ptr<Alert>& currentAlert() const { return alert_; }

private:
    void present(const std::shared_ptr<Alert>& alert, std::function<void(int)> completion);

    std::shared_ptr<Alert> alert_;
};

}  // namespace platform::update
