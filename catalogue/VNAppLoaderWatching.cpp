#include "catalogue/VNAppLoader.h"

#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/services/DesktopEntry.h"

#include <memory>

void VNAppLoader::startWatching(std::function<void()> onChange) {
    stopWatching();
    // Shared by every source and observer, so each reports to the same callback.
    auto callback = std::make_shared<std::function<void()>>(std::move(onChange));

    for (const auto& folder : searchPaths) {
        auto watcher = platform::FileWatcher::watchFolder(folder, [callback](const platform::FileWatcher::Event& event) {
            // Entries made, removed or renamed change the folder itself. A file's content written
            // inside it does not; such events carry the file's name and would only make the
            // overlay rescan once per write. A nameless write is the folder itself, or lost events.
            if (event.kind == platform::FileWatcher::EventKind::Written && !event.name.empty()) return;
            if (*callback) (*callback)();
        });
        // A folder that is missing or cannot be watched is left out without a word.
        if (!watcher) continue;
        watchFDs.push_back(watcher->descriptor());
        watchSources.push_back(std::move(watcher));
    }

    if (readsDesktopEntries) {
        desktopEntryWatcher = VNDesktopAppWatcher::start(platform::applicationFolders(), [callback] {
            if (*callback) (*callback)();
        });
    }

    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    for (const char* name : {kApplicationRegisteredNotification, kApplicationUnregisteredNotification}) {
        distributedObservers.push_back(center.addObserver(name, nullptr, [callback](const platform::Notification&) {
            if (*callback) (*callback)();
        }));
    }
}

void VNAppLoader::stopWatching() {
    // Each watcher gives up its own watch when cancelled; the list of descriptors only mirrors them.
    for (auto& source : watchSources) source->cancel();
    watchSources.clear();
    watchFDs.clear();
    if (desktopEntryWatcher) desktopEntryWatcher->cancel();
    desktopEntryWatcher.reset();
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    for (const auto& token : distributedObservers) center.removeObserver(token);
    distributedObservers.clear();
}
