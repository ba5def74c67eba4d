/*
 * Turns application bundles into the executable to start and the icon file to show, using their
 * Info.plist. It opens applications and URLs, either for real or, under the test recorder, by only
 * noting them. Each completion is delivered on a later turn of the main run loop. It also converts
 * between paths and percent-encoded file URLs, and picks the desktop picture from a test override,
 * the desktop setting or an environment variable, in that order.
 */
#include "platform/services/Workspace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/foundation/BundleLayout.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/ProcessLauncher.h"
#include "platform/foundation/ProgramIdentity.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/DesktopEntry.h"
#include "platform/services/DesktopEntryLaunch.h"
#include "platform/services/DesktopPictureSetting.h"
#include "platform/services/IconTheme.h"
#include "platform/services/IconReader.h"
#include "platform/services/LauncherSocket.h"

namespace platform {

namespace {

constexpr const char* kExecutableKey = "CFBundleExecutable";
constexpr const char* kIconExtension = ".icns";
constexpr const char* kOpener = "xdg-open";
constexpr const char* kWallpaperVariable = "VENNIC_WALLPAPER";
constexpr const char* kFileURLPrefix = "file://";

// A null error pointer means the caller does not want the reason.
void setError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

// A name taken from a bundle's Info.plist may only name an entry directly in the folder it is looked
// up in; "../" or an absolute path would let a bundle point the launcher at any file on the disk.
bool isPlainEntryName(const std::string& name) {
    // An embedded NUL is refused as well, since the name later reaches C calls that would stop
    // reading at it.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::optional<BundleLocation> locateBundle(const std::string& bundlePath) {
    return locateApplicationBundle(bundlePath, /*acceptFlatEntry=*/true);
}

std::optional<PropertyList> infoDictionary(const BundleLocation& bundle) {
    // The read is capped at kMaxInfoFileBytes; a file whose root is not a dictionary is treated
    // like an unreadable one.
    auto info = PropertyList::fromFile(bundle.infoPlistPath(), kMaxInfoFileBytes);
    if (!info || !info->isDictionary()) {
        return std::nullopt;
    }
    return info;
}

// Returns -1 for anything but a hex digit; callers test for >= 0 before using the value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Workspace& Workspace::shared() {
    // Never deleted, so the shared instance outlives the other statics.
    static Workspace* workspace = new Workspace();
    return *workspace;
}

std::optional<std::string> Workspace::executablePathForBundle(const std::string& bundlePath, std::string* error) {
    auto bundle = locateBundle(bundlePath);
    auto info = bundle ? infoDictionary(*bundle) : std::nullopt;
    if (!info) {
        setError(error, "no readable Info.plist in " + bundlePath);
        return std::nullopt;
    }
    auto name = info->stringForKey(kExecutableKey);
    if (!name || !isPlainEntryName(*name)) {
        setError(error, "no usable CFBundleExecutable in " + bundlePath);
        return std::nullopt;
    }
    const std::string path = appendPathComponent(bundle->executableFolder(), *name);
    struct stat st {};
    // stat follows symlinks, so a link to a regular executable file is accepted. Folders and files
    // without execute permission are refused.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) {
        setError(error, path + " is not an executable file");
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> Workspace::iconFilePathForBundle(const std::string& bundlePath) {
    auto bundle = locateBundle(bundlePath);
    auto info = bundle ? infoDictionary(*bundle) : std::nullopt;
    if (!info) {
        return std::nullopt;
    }
    std::string file = iconFilePath(*bundle, info->stringForKey(kIconFileKey));
    if (file.empty()) {
        return std::nullopt;
    }
    return file;
}

std::string Workspace::iconFilePath(const BundleLocation& bundle, const std::optional<std::string>& iconFileValue) {
    if (!iconFileValue || !isPlainEntryName(*iconFileValue)) {
        return {};
    }
    std::string file = *iconFileValue;
    // Example: "AppIcon" becomes "AppIcon.icns", while "AppIcon.png" is kept as it is.
    if (std::filesystem::path(file).extension().empty()) {
        file += kIconExtension;
    }
    return appendPathComponent(bundle.resourcesFolder(), file);
}

std::optional<std::string> Workspace::urlScheme(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) {
        return std::nullopt;
    }
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

std::string Workspace::fileURLFromPath(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = kFileURLPrefix;
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += ch;
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return url;
}

std::optional<std::string> Workspace::pathFromFileURL(const std::string& url) {
    const std::string prefix = kFileURLPrefix;
    if (url.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    std::string rest = url.substr(prefix.size());
    // "file://localhost/path" names the same file as "file:///path"; other hosts are not ours.
    if (rest.rfind("localhost/", 0) == 0) {
        rest = rest.substr(std::string("localhost").size());
    }
    if (rest.empty() || rest[0] != '/') {
        return std::nullopt;
    }
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        // A '%' not followed by two hex digits, as in "%zz" or a trailing "%4", is copied
        // literally.
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            const char decoded = static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            // A decoded NUL is refused, since the path would be cut short when handed to C calls.
            if (decoded == '\0') {
                return std::nullopt;
            }
            path += decoded;
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

void Workspace::complete(Completion completion, bool started) {
    if (completion) {
        // Posted even when the result is already known, so the completion never runs inside the
        // caller's own call. A null completion posts nothing.
        RunLoop::main().post([completion = std::move(completion), started] { completion(started); });
    }
}

bool Workspace::startApplication(const std::string& bundlePath) {
    // Desktop entries are diverted before any bundle lookup, since they have no Info.plist.
    if (isDesktopEntryPath(bundlePath)) return launchDesktopEntry(bundlePath);
    auto executable = executablePathForBundle(bundlePath);
    if (!executable) {
        return false;
    }
    ProcessLauncher::Options options;
    // The folder of the bundle that holds the executable: the inner one for a wrapped application.
    auto bundle = locateBundle(bundlePath);
    options.workingDirectory = bundle ? bundle->root : bundlePath;
    return ProcessLauncher::launchDetached(*executable, {}, options).has_value();
}

void Workspace::openApplication(const std::string& bundlePath, const OpenConfiguration& configuration,
                                Completion completion) {
    if (recordOpens_) {
        openRecords_.push_back({OpenRecord::Kind::application, bundlePath, configuration});
        // Recording reports every application open as started without checking the bundle.
        complete(std::move(completion), true);
        return;
    }
    // The launch runs synchronously here; only the completion is deferred.
    complete(std::move(completion), startApplication(bundlePath));
}

bool Workspace::dispatchURL(const std::string& url) {
    auto scheme = urlScheme(url);
    if (!scheme) {
        return false;
    }
    // Schemes compare without regard to case; a program that claims none sends nothing to the socket.
    const auto ours = urlScheme(ProgramIdentity::current().urlScheme + ":");
    if (ours && *scheme == *ours) {
        bool nobodyListening = false;
        if (sendURLsToLauncher({url}, nullptr, &nobodyListening)) {
            return true;
        }
        // A new launcher is started only when the send failed because nobody was listening, and
        // only when a starter is set. A listener that refused the URL does not trigger it.
        return nobodyListening && launcherStarter_ && launcherStarter_(url);
    }
    auto opener = ProcessLauncher::findExecutable(kOpener);
    if (!opener) {
        return false;
    }
    // A valid scheme starts with a letter, so the URL can never be mistaken for an option.
    return ProcessLauncher::launchDetached(*opener, {url}).has_value();
}

bool Workspace::openURL(const std::string& url) {
    if (recordOpens_) {
        openRecords_.push_back({OpenRecord::Kind::url, url, OpenConfiguration{}});
        // Recording reports the same success a real open would need at least: a valid scheme.
        return urlScheme(url).has_value();
    }
    return dispatchURL(url);
}

void Workspace::openURL(const std::string& url, const OpenConfiguration& configuration, Completion completion) {
    if (recordOpens_) {
        openRecords_.push_back({OpenRecord::Kind::url, url, configuration});
        complete(std::move(completion), urlScheme(url).has_value());
        return;
    }
    complete(std::move(completion), dispatchURL(url));
}

ImageRef Workspace::iconForFile(const std::string& path) {
    // Atomic, since icon fetches may come from any thread.
    ++iconFetches_;
    if (isDesktopEntryPath(path)) {
        // The theme is looked up at the desktop icon size, and the file found is loaded at that
        // same size. A missing or unreadable icon falls through to the generic one.
        if (auto file = IconTheme::shared().lookup(desktopEntryIcon(path), kDesktopIconPixelSize)) {
            if (ImageRef icon = loadThemeIcon(*file, kDesktopIconPixelSize)) return icon;
        }
        return genericApplicationIcon();
    }
    if (auto iconPath = iconFilePathForBundle(path)) {
        if (ImageRef icon = readIcnsFile(*iconPath)) {
            return icon;
        }
    }
    return genericApplicationIcon();
}

ImageRef Workspace::iconFromIconFile(const std::string& iconFile) {
    ++iconFetches_;
    // An empty path skips reading entirely and goes straight to the generic icon.
    if (!iconFile.empty()) {
        if (ImageRef icon = readIcnsFile(iconFile)) {
            return icon;
        }
    }
    return genericApplicationIcon();
}

std::optional<std::string> Workspace::desktopImageURL(int screenIndex) const {
    if (desktopImageOverride_) {
        return desktopImageOverride_;
    }
    // The picture the desktop is set to show comes before our own setting, as a user would expect.
    if (auto configured = configuredDesktopPictureURL()) {
        return configured;
    }
    const char* wallpaper = std::getenv(kWallpaperVariable);
    if (!wallpaper || wallpaper[0] == '\0') {
        return std::nullopt;
    }
    const std::string value = wallpaper;
    // A value that is already a file URL is returned unchanged. A relative path gives nothing, and
    // an absolute one is percent-encoded.
    if (value.rfind(kFileURLPrefix, 0) == 0) {
        return value;
    }
    if (value[0] != '/') {
        return std::nullopt;
    }
    return fileURLFromPath(value);
}

}  // namespace platform
