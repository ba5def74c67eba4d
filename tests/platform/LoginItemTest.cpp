#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/LoginItem.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

using platform::LoginItem;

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
