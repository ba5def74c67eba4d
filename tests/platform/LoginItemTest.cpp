/*
 * Tests LoginItem, which starts the program at login by writing a desktop autostart entry under
 * XDG_CONFIG_HOME. Each test points that variable at a temporary folder and fixes the executable
 * path so the entry's contents are known. The cases cover the entry's path and Exec line, the
 * quoting of Exec values, leaving alone an entry the user switched off, and a new file's mode
 * following the umask.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "platform/foundation/LoginItem.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

using platform::LoginItem;

// The status moves from notRegistered to enabled and back; the path holds a space, so Exec quotes
// it, and a second unregister still succeeds.
TEST(LoginItem, RegisterWritesAnAutostartEntryAndUnregisterRemovesIt) {
    vntest::TempDir dir;
    vntest::ScopedEnvironment environment;
    environment.set("XDG_CONFIG_HOME", dir.str());
    LoginItem item;
    item.setExecutablePathForTesting("/opt/Vennic Server/bin/VennicServer");
    EXPECT_EQ(item.entryPath(), dir.str() + "/autostart/vennic-server.desktop");
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);

    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    const std::string entry = vntest::readFile(item.entryPath());
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"/opt/Vennic Server/bin/VennicServer\"\n"), std::string::npos);

    ASSERT_TRUE(item.unregisterItem());
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_TRUE(item.unregisterItem()) << "unregistering what is not there succeeds";
}

TEST(LoginItem, ExecValueQuotesEveryReservedCharacter) {
    struct Case {
        const char* path;
        const char* exec;
    };
    const Case cases[] = {
        {"/usr/bin/vennic", R"("/usr/bin/vennic")"},
        {"/a b/$HOME/`x`", R"("/a b/\\$HOME/\\`x\\`")"},
        {"/q\"uote\\", R"("/q\\"uote\\\\")"},
        {"/100%/x", R"("/100%%/x")"},
        {"/line\nbreak", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoginItem::execValue(c.path), c.exec) << c.path;
    }
}

// A user who switched the entry off in the desktop's settings keeps it off across starts.
TEST(LoginItem, AnEntryTheUserSwitchedOffIsLeftAsItIs) {
    vntest::TempDir dir;
    vntest::ScopedEnvironment environment;
    environment.set("XDG_CONFIG_HOME", dir.str());
    LoginItem item;
    item.setExecutablePathForTesting("/usr/bin/VennicServer");
    // Either key, even with a trailing CR, makes the status requiresApproval; registerItem returns
    // true yet leaves the file byte for byte.
    for (const std::string off : {"Hidden=true", "X-GNOME-Autostart-enabled=false\r"}) {
        SCOPED_TRACE(off);
        const std::string entry = "[Desktop Entry]\nType=Application\nExec=/usr/bin/VennicServer\n" + off + "\n";
        dir.write("autostart/vennic-server.desktop", entry);
        EXPECT_EQ(item.status(), LoginItem::Status::requiresApproval);
        EXPECT_TRUE(item.registerItem());
        EXPECT_EQ(vntest::readFile(item.entryPath()), entry);
        EXPECT_EQ(item.status(), LoginItem::Status::requiresApproval);
    }
    dir.write("autostart/vennic-server.desktop", "[Desktop Entry]\nX-Hidden=true\nHidden=false\n");
    EXPECT_EQ(item.status(), LoginItem::Status::enabled) << "only the exact keys switch it off";
}

TEST(LoginItem, ANewEntryFollowsTheUmask) {
    vntest::TempDir dir;
    vntest::ScopedEnvironment environment;
    environment.set("XDG_CONFIG_HOME", dir.str());
    // Under umask 077 the new entry comes out 0600; the old umask is put back before any
    // assertion, so a failure does not leave it set for later tests.
    const mode_t saved = ::umask(077);
    LoginItem item;
    item.setExecutablePathForTesting("/usr/bin/VennicServer");
    const bool registered = item.registerItem();
    ::umask(saved);
    ASSERT_TRUE(registered);
    struct stat info {};
    ASSERT_EQ(::stat(item.entryPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}
