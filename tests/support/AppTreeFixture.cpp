/*
 * Builds a throwaway applications world on disk and points the process environment at it. Each
 * added bundle gets an Info.plist, optional localised display-name tables, and optionally a
 * shell-script executable that creates a marker file when run, which is how launches are detected.
 * The layout helpers read and write the launcher's arrangement file. Save counting watches the
 * layout folder with inotify for files moved into place. Both the existence check and the counter
 * first wait for background writes, so saves already queued are on disk.
 */
#include "tests/support/AppTreeFixture.h"
#include "tests/support/XdgWorld.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>

#include "platform/foundation/AtomicFile.h"
#include "tests/support/Wait.h"

namespace vntest {

namespace {

// Only the four characters &, <, > and " are replaced, one character at a time; "a<b" becomes
// "a&lt;b" and an apostrophe passes through unchanged.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Quotes a path for the generated script; the path is ours, but a name may hold spaces or quotes.
std::string shellQuoted(const std::string& text) {
    // Inside single quotes nothing is special except the quote itself, so each ' becomes '\''
    // (close, escaped quote, reopen): it's gives 'it'\''s'.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Every value is written as a string element, and both keys and values are escaped.
std::string plistDictionary(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries) {
        body += "\t<key>" + xmlEscaped(key) + "</key>\n\t<string>" + xmlEscaped(value) + "</string>\n";
    }
    return body + "</dict>\n</plist>\n";
}

}  // namespace

// All folders are made before the environment points at them.
AppTreeFixture::AppTreeFixture() {
    std::filesystem::create_directories(systemRoot() / "Applications");
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(dataHome());
    std::filesystem::create_directories(configHome());
    std::filesystem::create_directories(markerDir());
    std::filesystem::create_directories(runtimeDir());
    // The runtime folder is set to owner-only access (0700), the mode the XDG base directory rules
    // require of XDG_RUNTIME_DIR.
    std::filesystem::permissions(runtimeDir(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    // environment_ restores the previous values when the fixture is destroyed.
    environment_.set("VENNIC_SYSTEM_ROOT", systemRoot().string());
    environment_.set("HOME", home().string());
    environment_.set("XDG_DATA_HOME", dataHome().string());
    // The machine's own desktop entries and icon themes stay out of the world.
    linkMimeDatabase(dir_.path() / "system-data");
    // The data search path holds only the fixture's own system-data folder, replacing the
    // machine's.
    environment_.set("XDG_DATA_DIRS", (dir_.path() / "system-data").string());
    environment_.set("XDG_CONFIG_HOME", configHome().string());
    environment_.set("XDG_RUNTIME_DIR", runtimeDir().string());
}

// The inotify descriptor is the only resource the fixture opens itself.
AppTreeFixture::~AppTreeFixture() {
    if (layoutWatch_ >= 0) ::close(layoutWatch_);
}

std::string AppTreeFixture::addApp(const std::string& name, const AppOptions& options) {
    std::filesystem::path base = options.inHome ? home() / options.folder : systemRoot() / options.folder;
    std::filesystem::path bundle = base / (name + ".app");
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");

    std::string identifier = options.bundleIdentifier.empty() ? "com.example." + name : options.bundleIdentifier;
    std::string executable = options.executableName.empty() ? name : options.executableName;
    std::vector<std::pair<std::string, std::string>> info = {
        {"CFBundleIdentifier", identifier},
        {"CFBundleName", name},
        {"CFBundleExecutable", executable},
        {"CFBundlePackageType", "APPL"},
    };
    // dir_.write takes paths relative to the temporary folder, so the bundle path is converted
    // first.
    std::string relative = std::filesystem::relative(bundle, dir_.path()).string();
    dir_.write(relative + "/Contents/Info.plist", plistDictionary(info));

    for (const auto& [localisation, displayName] : options.displayNames) {
        // One strings table per localisation; the display name is written inside quotes without
        // escaping.
        dir_.write(relative + "/Contents/Resources/" + localisation + ".lproj/InfoPlist.strings",
                   "\"CFBundleDisplayName\" = \"" + displayName + "\";\n");
    }

    if (options.withExecutable) {
        // ": > file" creates or empties the marker, so running the bundle leaves proof of launch.
        // The mode is then set to 0755 so the script can be executed.
        auto script = dir_.write(relative + "/Contents/MacOS/" + executable,
                                 "#!/bin/sh\n: > " + shellQuoted(launchMarker(name).string()) + "\n");
        std::filesystem::permissions(script,
                                     std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::replace);
    }
    return bundle.string();
}

std::vector<std::string> AppTreeFixture::addApps(int count, const std::string& prefix) {
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        char number[16];
        // Zero padding keeps the names in numeric order when sorted as text: i = 7 gives "App
        // 007". From 1000 on the number takes four digits.
        std::snprintf(number, sizeof number, "%03d", i);
        paths.push_back(addApp(prefix + number));
    }
    return paths;
}

std::filesystem::path AppTreeFixture::launchMarker(const std::string& name) const {
    return markerDir() / (name + ".launched");
}

bool AppTreeFixture::wasLaunched(const std::string& name) const {
    return std::filesystem::exists(launchMarker(name));
}

// Polls for the marker until it appears or the timeout passes, returning false on timeout.
bool AppTreeFixture::waitForLaunch(const std::string& name, double timeoutSeconds) const {
    return waitUntil([&] { return wasLaunched(name); }, timeoutSeconds);
}

void AppTreeFixture::writeLayout(const std::string& json) const {
    dir_.write(std::filesystem::relative(layoutFile(), dir_.path()).string(), json);
}

std::string AppTreeFixture::readLayout() const { return readFile(layoutFile()); }

// Pending background writes are flushed first so a save already queued counts as existing.
bool AppTreeFixture::layoutExists() const {
    platform::waitForBackgroundWrites();
    return std::filesystem::exists(layoutFile());
}

}  // namespace vntest

namespace vntest {

// The folder must exist before it can be watched, and pending writes are flushed before the watch
// opens. Any earlier watch is closed and the count reset.
void AppTreeFixture::watchLayoutSaves() {
    std::filesystem::create_directories(layoutFile().parent_path());
    platform::waitForBackgroundWrites();
    if (layoutWatch_ >= 0) ::close(layoutWatch_);
    layoutSaves_ = 0;
    // Non-blocking, so reading an empty queue returns at once instead of hanging the test.
    layoutWatch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Only renames into the folder are reported, which is how an atomic save ends. If
    // inotify_init1 fails, the descriptor stays negative and the count stays zero.
    if (layoutWatch_ >= 0) ::inotify_add_watch(layoutWatch_, layoutFile().parent_path().c_str(), IN_MOVED_TO);
}

int AppTreeFixture::layoutSaveCount() const {
    platform::waitForBackgroundWrites();
    const std::string name = layoutFile().filename().string();
    // The buffer is aligned for inotify_event so each event header can be read in place.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // Reads until the queue is empty; a non-blocking read with no events returns -1, which
        // ends the loop.
        const ssize_t length = layoutWatch_ < 0 ? -1 : ::read(layoutWatch_, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Only renames whose target is the layout file's name count; other files moved into
            // the folder are ignored.
            if (event->len > 0 && name == event->name) ++layoutSaves_;
            // Each record is the fixed header plus len bytes of padded name, so this steps to the
            // next event.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // The total persists in the mutable member, so repeated calls keep accumulating from the
    // watch's start.
    return layoutSaves_;
}

}  // namespace vntest
