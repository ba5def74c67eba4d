#include "platform/foundation/LoginItem.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/ProgramIdentity.h"
#include "platform/foundation/UserFolders.h"

namespace platform {

namespace {

constexpr const char* kAutostartFolder = "autostart";
constexpr const char* kHiddenKey = "Hidden=true";
constexpr const char* kDisabledKey = "X-GNOME-Autostart-enabled=false";

std::string ownExecutable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

}  // namespace

LoginItem& LoginItem::mainApplication() {
    static LoginItem* item = new LoginItem();
    return *item;
}

std::string LoginItem::entryPath() const {
    return configHomeFolder() + "/" + kAutostartFolder + "/" + ProgramIdentity::current().autostartFileName();
}

std::string LoginItem::executablePath() const {
    return executableOverride_.empty() ? ownExecutable() : executableOverride_;
}

std::string LoginItem::execValue(const std::string& path) {
    std::string quoted = "\"";
    for (char ch : path) {
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) {
            return {};
        }
        // Inside a quoted Exec argument these four are escaped with a backslash; "%" starts a field
        // code and is doubled.
        if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') {
            quoted += '\\';
        }
        if (ch == '%') {
            quoted += '%';
        }
        quoted += ch;
    }
    quoted += '"';
    // The entry file's own string escaping applies on top: every backslash is written twice.
    std::string escaped;
    for (char ch : quoted) {
        escaped += ch;
        if (ch == '\\') {
            escaped += '\\';
        }
    }
    return escaped;
}

LoginItem::Status LoginItem::status() const {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(entryPath(), ec)) {
        return Status::notRegistered;
    }
    auto contents = readRegularFile(entryPath(), kMaxSettingsFileBytes);
    if (!contents) {
        return Status::notRegistered;
    }
    // An entry the user switched off in the desktop's settings is there but not in force.
    return isSwitchedOff(*contents) ? Status::requiresApproval : Status::enabled;
}

bool LoginItem::isSwitchedOff(const std::string& entry) {
    size_t start = 0;
    while (start < entry.size()) {
        size_t end = entry.find('\n', start);
        if (end == std::string::npos) {
            end = entry.size();
        }
        std::string line = entry.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        if (line == kHiddenKey || line == kDisabledKey) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool LoginItem::registerItem(std::string* error) {
    // The user's choice stands, as with the desktop's own login items: an entry switched off in the
    // desktop's settings is left as it is, not written over enabled.
    if (status() == Status::requiresApproval) {
        return true;
    }
    const std::string executable = executablePath();
    const std::string exec = execValue(executable);
    if (executable.empty() || exec.empty()) {
        if (error) {
            *error = "the launcher's executable path cannot be written to an autostart entry";
        }
        return false;
    }
    std::string entry;
    entry += "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Name=" + ProgramIdentity::current().displayName + "\n";
    entry += "Exec=" + exec + "\n";
    entry += "Terminal=false\n";
    entry += "NoDisplay=true\n";
    return writeFileAtomically(entryPath(), entry, error);
}

bool LoginItem::unregisterItem(std::string* error) {
    if (unlink(entryPath().c_str()) != 0 && errno != ENOENT) {
        if (error) {
            *error = "cannot remove " + entryPath() + ": " + std::strerror(errno);
        }
        return false;
    }
    return true;
}

}  // namespace platform
