/*
 * Checks the order in which LauncherStarter::command picks a launcher inside a temporary XDG
 * world. An executable VennicServer in the trigger's own folder comes first. Otherwise the
 * desktop's scheme handler is used, and the user's mimeapps.list choice beats a handler that is
 * only registered by the system.
 */
#include "trigger/LauncherStarter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace {

class LauncherStarterTest : public ::testing::Test {
protected:
    // Points the data, config and system data folders into the temporary folder, so desktop
    // entries and mimeapps.list are looked up there.
    void SetUp() override {
        environment.set("XDG_DATA_HOME", (dir.path() / "data").string());
        environment.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
        environment.set("XDG_DATA_DIRS", (dir.path() / "system").string());
    }

    // Writes a small shell script at `relative`, marks it 0755 and returns its full path, which is
    // enough to pass the regular-file and execute checks.
    std::string executable(const std::string& relative) {
        const auto path = dir.write(relative, "#!/bin/sh\n");
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    vntest::ScopedEnvironment environment;
    vntest::TempDir dir;
};

TEST_F(LauncherStarterTest, TheLauncherBesideTheTriggerComesFirstThenTheDesktopsHandler) {
    const std::string url = "vennic://show";
    const std::string trigger = executable("prefix/bin/Vennic");
    EXPECT_EQ(LauncherStarter::command(trigger, url), std::nullopt) << "nothing installed, nothing registered";

    // A handler registered by the system, and another one the user chose in mimeapps.list.
    const std::string handler = executable("opt/Other Launcher/run");
    // The Exec path is quoted because it contains a space; the expected vector shows the quotes
    // removed and %u replaced by the URL.
    dir.write("system/applications/a-other.desktop",
              "[Desktop Entry]\nType=Application\nExec=\"" + handler + "\" --url %u\nMimeType=x-scheme-handler/vennic;\n");
    EXPECT_EQ(LauncherStarter::command(trigger, url), (std::vector<std::string>{handler, "--url", url}));
    const std::string chosen = executable("opt/chosen");
    dir.write("data/applications/chosen.desktop",
              "[Desktop Entry]\nExec=" + chosen + " %U\nMimeType=text/plain;x-scheme-handler/vennic;\n");
    dir.write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/vennic=chosen.desktop;\n");
    // %U also becomes the single URL, and the mimeapps.list default makes chosen.desktop win over
    // the system entry.
    EXPECT_EQ(LauncherStarter::command(trigger, url), (std::vector<std::string>{chosen, url}));

    const std::string beside = executable("prefix/bin/VennicServer");
    EXPECT_EQ(LauncherStarter::command(trigger, url), (std::vector<std::string>{beside, url}));
    ::chmod(beside.c_str(), 0644);
    EXPECT_EQ(LauncherStarter::command(trigger, url), (std::vector<std::string>{chosen, url})) << "not executable";
}

}  // namespace
