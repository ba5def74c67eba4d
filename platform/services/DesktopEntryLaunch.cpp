/*
 * Launches a desktop entry's application through GIO, using a private launch-context subclass
 * whose only job is to answer GIO's request for a startup id. Each id is the program's folder name
 * (or "launcher"), the process id and a counter that goes up once for each id GIO asks for. Before
 * launching, the inherited startup id and activation token are removed from the context's
 * environment. The URIs are passed to GIO as a temporary list. A failure goes to stderr and, when
 * asked for, into *error.
 */
#include "platform/services/DesktopEntryLaunch.h"

#include <unistd.h>

#include <gio/gdesktopappinfo.h>

#include <atomic>
#include <cstdio>

#include "platform/foundation/ProgramIdentity.h"
#include "platform/services/DesktopEntry.h"

namespace platform {

namespace {

constexpr const char* kStartupIdVariable = "DESKTOP_STARTUP_ID";
constexpr const char* kActivationTokenVariable = "XDG_ACTIVATION_TOKEN";

// Goes up once each time GIO asks for an id; the test helper only reads it.
std::atomic<unsigned> startupSequence{0};

// With folder name "app", pid 4242 and sequence 3 the id is "app-4242-3".
std::string startupId(unsigned sequence) {
    std::string prefix = ProgramIdentity::current().folderName;
    if (prefix.empty()) prefix = "launcher";
    return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(sequence);
}

// GIO asks its launch context for the startup id of an entry that wants startup notification
// (StartupNotify=true) and puts it into DESKTOP_STARTUP_ID for the application, or into the
// activation's platform data over D-Bus.
struct LaunchContext {
    GAppLaunchContext parent;
};
struct LaunchContextClass {
    GAppLaunchContextClass parent;
};

G_DEFINE_TYPE(LaunchContext, launch_context, G_TYPE_APP_LAUNCH_CONTEXT)

char* launchContextStartupId(GAppLaunchContext*, GAppInfo*, GList*) {
    return g_strdup(startupId(++startupSequence).c_str());
}

void launch_context_class_init(LaunchContextClass* klass) {
    G_APP_LAUNCH_CONTEXT_CLASS(klass)->get_startup_notify_id = launchContextStartupId;
}

void launch_context_init(LaunchContext*) {}

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

bool launchDesktopEntry(const std::string& path, const std::vector<std::string>& uris, std::string* error) {
    std::string id = desktopIdForPath(path);
    // Only shortens the id used in messages: "kde-konsole.desktop" becomes "kde-konsole".
    if (isDesktopEntryPath(id)) id.resize(id.size() - kDesktopEntryExtension.size());
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
    if (!info) {
        const std::string reason = path + " is not an application's desktop entry";
        std::fprintf(stderr, "[Workspace] could not launch %s: %s\n", id.c_str(), reason.c_str());
        setError(error, reason);
        return false;
    }
    // Owned here and unreferenced after the launch, whatever its outcome.
    auto* context = G_APP_LAUNCH_CONTEXT(g_object_new(launch_context_get_type(), nullptr));
    // Whatever started the launcher meant its startup id and token for the launcher alone.
    g_app_launch_context_unsetenv(context, kStartupIdVariable);
    g_app_launch_context_unsetenv(context, kActivationTokenVariable);

    GList* list = nullptr;
    // Prepending from the back keeps the URIs in their given order. The list points into `uris`
    // without copying, so only the list cells are freed afterwards.
    for (auto it = uris.rbegin(); it != uris.rend(); ++it) list = g_list_prepend(list, const_cast<char*>(it->c_str()));
    GError* failure = nullptr;
    const bool started = g_app_info_launch_uris(G_APP_INFO(info), list, context, &failure);
    g_list_free(list);
    if (!started) {
        const std::string reason = failure ? failure->message : "the application did not start";
        std::fprintf(stderr, "[Workspace] could not launch %s: %s\n", id.c_str(), reason.c_str());
        setError(error, reason);
    }
    // Freed on every path where GIO set it, not only when the launch failed.
    if (failure) g_error_free(failure);
    g_object_unref(context);
    g_object_unref(info);
    return started;
}

// Reads the counter without advancing it, so the result matches only if no launch happens in
// between.
std::string nextStartupIdForTesting() { return startupId(startupSequence + 1); }

}  // namespace platform
