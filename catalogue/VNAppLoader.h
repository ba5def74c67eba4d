#pragma once

#include "catalogue/VNAppInfo.h"
#include "catalogue/VNDesktopAppWatcher.h"
#include "platform/foundation/FileWatcher.h"
#include "platform/foundation/NotificationCenter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Finds the installed applications in the six application folders and keeps the last scan's
// result in `apps`. Every scan reads the bundles afresh; nothing is kept between scans.
//
// The system folders live under $VENNIC_SYSTEM_ROOT (default "/"), the user's under $HOME. The
// shared loader also lists the desktop entries of the XDG applications folders (VNDesktopApps.h)
// after the bundles, and watches those folders too.
// The same object reports changes of the installed applications (startWatching). Main thread
// only.
class VNAppLoader {
public:
    static VNAppLoader& shared();
    // Replaces the shared loader with a fresh one whose search paths come from the environment as
    // it is now (the shared loader takes them at first use); any watching of the old one ends.
    static void resetSharedForTesting();

    // The six folders, in scan order; the fifth keeps its trailing separator.
    static std::vector<std::string> defaultSearchPaths();

    // With `readsDesktopEntries`, the scan and the watching take in the XDG applications folders.
    explicit VNAppLoader(std::vector<std::string> searchPaths, bool readsDesktopEntries = false);
    ~VNAppLoader();
    VNAppLoader(const VNAppLoader&) = delete;
    VNAppLoader& operator=(const VNAppLoader&) = delete;

    // Rescans every search path and replaces `apps`; the first occurrence of a path wins.
    void loadApps();

    // Every application under one folder, in enumeration order.
    std::vector<VNAppInfo> scanApplications(const std::string& folderPath) const;

    // Bundle reading for one enumerated ".app" entry. The bundle is the entry itself when it has
    // "Contents/Info.plist", else the first ".app" child of its "Wrapper" folder that has an
    // Info.plist; identifier and names come from that bundle.
    static std::optional<std::string> bundleURL(const std::string& appPath);
    // Empty when there is none. A desktop entry's is its desktop file id without ".desktop".
    static std::string bundleIdentifier(const std::string& appPath);
    // The identifier of a bundle opened at `path` itself (Contents/Info.plist, else Info.plist at its
    // root), which the outer folder of a wrapped application does not have; empty when there is none.
    // With a `prefix`, also empty when the identifier does not begin with it (ASCII letters matching
    // in either case); an Info.plist whose bytes cannot hold such an identifier is then not parsed.
    static std::string identifierOfBundleAt(const std::string& path, std::string_view prefix = {});
    static std::optional<std::string> englishName(const std::string& appPath);
    static std::optional<std::string> chineseName(const std::string& appPath);
    static std::optional<std::string> infoPlistURL(const std::string& appPath);
    // The string under `key` in the entry's Info.plist; an empty string counts as a value.
    static std::optional<std::string> infoPlistString(const std::string& key, const std::string& appURL);
    // CFBundleDisplayName, else CFBundleName, from "<localization>.lproj/InfoPlist.strings" of
    // the bundle at `bundlePath` (a located bundle); only non-empty strings count.
    static std::optional<std::string> localizedBundleName(const std::string& bundlePath,
                                                          const std::string& localization);

    // Reports, by a bare call of `onChange`, every change of the watched folders' own entries
    // and every application registered or unregistered with the system, at once and without
    // merging. Replaces any earlier watching. A search folder missing now is not watched until
    // the next start.
    void startWatching(std::function<void()> onChange);
    void stopWatching();

    // The distributed notifications that announce applications registered and removed.
    static constexpr const char* kApplicationRegisteredNotification = "com.apple.LaunchServices.applicationRegistered";
    static constexpr const char* kApplicationUnregisteredNotification =
        "com.apple.LaunchServices.applicationUnregistered";

    // The file name an application shows when it has no name in the user's languages: its last path
    // component without ".app". `VNAppInfo.name` is the bundle's name (CFBundleDisplayName, else
    // CFBundleName of InfoPlist.strings) in the first of userLocalizationFolders() it has one for.
    // A desktop entry shows its Name in the user's language (VNDesktopApps::displayName).
    static std::string displayName(const std::string& appPath);

    // The localisation folders (without ".lproj") that serve the user's languages, best first: every
    // entry of LANGUAGE, then LC_ALL, LC_MESSAGES or LANG, each as "de-AT", "de_AT", then "de"
    // (Chinese also by script: "zh-Hans" for the mainland, "zh-Hant" for Taiwan and Hong Kong).
    static std::vector<std::string> userLocalizationFolders();

    std::vector<VNAppInfo> apps;
    // The search folders (and, with `readsDesktopEntries`, the XDG applications folders) the last scan
    // could not list (missing, unreadable, a dangling link), except
    // those inside another search folder that it could: what they held is out of reach, not removed.
    std::vector<std::string> unavailableSearchPaths;
    // What the last scan read of each bundle for its icon, so that the icon is fetched without
    // reading the Info.plist again: the bundle path to the icon file the workspace would read, empty
    // for a bundle that names no usable one. A bundle whose icon the scan could not tell without a
    // full parse is missing, as are desktop entries. Never changed once made (the icon cache's
    // threads read it); the shared loader hands each new one to the shared icon cache.
    using IconFiles = std::unordered_map<std::string, std::string>;
    std::shared_ptr<const IconFiles> iconFiles = std::make_shared<const IconFiles>();
    const std::vector<std::string> searchPaths;
    const std::string coreServicesApplicationsPath;
    const std::set<std::string> excludedBundleIdentifiers;
    // One watcher per watched folder, in search-path order; each gives up its own watch.
    std::vector<std::unique_ptr<platform::FileWatcher>> watchSources;
    // The watch descriptors of `watchSources`, in the same order; never removed through this list.
    std::vector<int32_t> watchFDs;
    std::vector<platform::ObserverToken> distributedObservers;
    const bool readsDesktopEntries;
    // The XDG applications folders' watcher while watching with `readsDesktopEntries`.
    std::shared_ptr<VNDesktopAppWatcher> desktopEntryWatcher;

private:
    struct FolderScan {
        // Whether the folder could be listed at all.
        bool listed = false;
        std::vector<VNAppInfo> apps;
        // The icon files of `apps` the scan could tell (bundle path, icon file).
        std::vector<std::pair<std::string, std::string>> iconFiles;
    };
    // The applications of each folder, in the folders' order, each in enumeration order. The
    // bundles are read on a few threads at once; the call returns when all are read.
    std::vector<FolderScan> scanFolders(const std::vector<std::string>& folders) const;
};
