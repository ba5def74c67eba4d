#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Image.h"
#include "platform/foundation/BundleLayout.h"

namespace platform {

// Opening applications and URLs, and the icons and desktop pictures the launcher shows. Main thread
// only, but for iconForFile(), which any thread may call.
//
// An application bundle is a folder "X.app" with Contents/Info.plist; opening it starts
// Contents/MacOS/<CFBundleExecutable>, detached, with the bundle folder as its working folder. A bundle
// in the flat form keeps Info.plist, the executable and its resources at its root instead. A folder
// with neither stands for the first application bundle (by name) in its "Wrapper" folder, in either form. A URL of the program's
// scheme (ProgramIdentity.h) is handed to the running launcher over its socket (or, when none listens, to the launcher starter); any
// other URL goes to the desktop's opener (xdg-open) as a single argument.
//
// A desktop entry (a path ending in ".desktop", DesktopEntry.h) is opened as GIO launches it
// (DesktopEntryLaunch.h), and its icon is the one its Icon key names in the icon theme (IconTheme.h),
// at kDesktopIconPixelSize pixels.
class Workspace {
public:
    struct OpenConfiguration {
        bool activates = true;
        bool hides = false;
    };
    // Called on a later turn of the main loop with whether the open was started.
    using Completion = std::function<void(bool started)>;

    static Workspace& shared();

    // The pixel size a desktop entry's icon is read at: that of the icon's points at one pixel per
    // point, above every tile's side.
    static constexpr int kDesktopIconPixelSize = 128;

    void openApplication(const std::string& bundlePath, const OpenConfiguration& configuration,
                         Completion completion = nullptr);
    // Starts the launcher for a URL of its own scheme when no launcher listens; true when it was started.
    using LauncherStarter = std::function<bool(const std::string& url)>;
    // Set by a program that may run while the launcher does not (the trigger); without one, such a
    // URL finds nobody and the open fails.
    void setLauncherStarter(LauncherStarter starter) { launcherStarter_ = std::move(starter); }

    // Plain open; true when it was handed on.
    bool openURL(const std::string& url);
    void openURL(const std::string& url, const OpenConfiguration& configuration, Completion completion = nullptr);

    // Always an image: the bundle's own icon (CFBundleIconFile in Contents/Resources, or at the root
    // of a flat bundle, ".icns" added when the name has no extension), else the generic icon. Read
    // afresh on every call.
    ImageRef iconForFile(const std::string& path);
    // The icon of a bundle whose icon file is already known (iconFilePath()): that file read, else the
    // generic icon; an empty path stands for a bundle without a usable icon name. Any thread.
    ImageRef iconFromIconFile(const std::string& iconFile);

    // The picture shown on the desktop of screen `screenIndex`, as a file URL: the one a test set,
    // else $VENNIC_WALLPAPER (a path or file URL), else nothing.
    std::optional<std::string> desktopImageURL(int screenIndex) const;

    // The executable an open would start; nothing, with the reason in *error, when the bundle has no
    // readable Info.plist, no CFBundleExecutable, or one that names anything but a file directly
    // inside Contents/MacOS (directly inside the root of a flat bundle).
    static std::optional<std::string> executablePathForBundle(const std::string& bundlePath,
                                                              std::string* error = nullptr);
    static std::optional<std::string> iconFilePathForBundle(const std::string& bundlePath);
    // Where the bundle keeps the icon its CFBundleIconFile value names; empty when there is no value
    // or it names anything but an entry directly in the resources folder.
    static std::string iconFilePath(const BundleLocation& bundle, const std::optional<std::string>& iconFileValue);
    static constexpr const char* kIconFileKey = "CFBundleIconFile";
    // The scheme of a URL in lower case; nothing when the text does not start with a valid scheme.
    static std::optional<std::string> urlScheme(const std::string& url);
    static std::string fileURLFromPath(const std::string& path);
    static std::optional<std::string> pathFromFileURL(const std::string& url);

    // Test hooks. While recording, opens are noted instead of performed; turning the recording on or
    // off forgets the opens noted before.
    struct OpenRecord {
        enum class Kind { application, url } kind;
        std::string target;
        OpenConfiguration configuration;
    };
    void setRecordsOpensForTesting(bool record) {
        recordOpens_ = record;
        openRecords_.clear();
    }
    const std::vector<OpenRecord>& openRecordsForTesting() const { return openRecords_; }
    int iconFetchCountForTesting() const { return iconFetches_; }
    void setDesktopImageURLForTesting(std::optional<std::string> url) { desktopImageOverride_ = std::move(url); }
    // Opens are performed again, the records and the icon count start from nothing, and the desktop
    // picture comes from the environment.
    void resetForTesting() {
        recordOpens_ = false;
        openRecords_.clear();
        iconFetches_ = 0;
        desktopImageOverride_.reset();
    }

private:
    bool startApplication(const std::string& bundlePath);
    bool dispatchURL(const std::string& url);
    static void complete(Completion completion, bool started);

    bool recordOpens_ = false;
    std::vector<OpenRecord> openRecords_;
    std::atomic<int> iconFetches_{0};
    std::optional<std::string> desktopImageOverride_;
    LauncherStarter launcherStarter_;
};

}  // namespace platform
