#pragma once

#include <string>

namespace platform {

// Starting the launcher at login, through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<program>.desktop (default ~/.config), named by the program's identity
// (ProgramIdentity.h). Registering writes the entry for our own executable; unregistering removes it.
class LoginItem {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    static LoginItem& mainApplication();

    // requiresApproval: the entry is there but the user switched it off (Hidden=true or
    // X-GNOME-Autostart-enabled=false).
    Status status() const;
    // False with a reason in *error when the entry cannot be written or removed. An entry the user
    // switched off is left as it is (the status stays requiresApproval). A new entry gets the mode the
    // umask allows.
    bool registerItem(std::string* error = nullptr);
    bool unregisterItem(std::string* error = nullptr);

    std::string entryPath() const;
    // The program the entry starts; our own executable unless a test set another.
    std::string executablePath() const;
    void setExecutablePathForTesting(std::string path) { executableOverride_ = std::move(path); }

    // The Exec value for `path`, quoted and escaped so the desktop's launcher passes it back as one
    // argument whatever it contains. Empty when the path holds control characters, which no entry
    // line can carry.
    static std::string execValue(const std::string& path);
    // Whether the entry's lines switch it off.
    static bool isSwitchedOff(const std::string& entry);

private:
    std::string executableOverride_;
};

}  // namespace platform
