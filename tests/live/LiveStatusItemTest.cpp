// The launcher's status item in a desktop's tray: the real launcher on an Xvfb display of the
// test's own and a session bus of the test's own, with the test playing the tray's watcher and
// panel. These are real processes, so every wait is a bounded poll.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <optional>
#include <string>

#include "tests/live/LiveDisplay.h"
#include "tests/live/LiveSession.h"
#include "tests/live/SessionBus.h"
#include "tests/support/AppTreeFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Environment.h"

namespace {

namespace fs = std::filesystem;
using vntest::Child;
using vntest::TrayWatcher;

// Every bounded poll below gives up after this many seconds; the screen size also identifies the
// overlay, which covers it exactly.
constexpr double kTimeout = 20.0;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
// The item's object paths and interfaces as a panel addresses them; kInvalidArgs is the error name
// malformed calls are expected to get back.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

// Polls `done` until it returns true or `seconds` pass; given a predicate that never holds, it
// becomes a plain sleep.
bool waitFor(const std::function<bool()>& done, double seconds = kTimeout) { return vntest::waitUntil(done, seconds); }

// Counts matches that may overlap, since each search resumes one character past the last hit:
// "aaa" holds "aa" twice.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Adds a private dbus-daemon and a test-owned tray watcher to the live session; the bus address
// goes into the test's own env, so it overrides the session's dead address and is restored first.
class LiveStatusItemTest : public vntest::LiveTest {
protected:
    LiveStatusItemTest() : LiveTest(kScreenWidth, kScreenHeight) {}

    void SetUp() override {
        // Checked before LiveTest::SetUp, so a machine without dbus-daemon never starts an Xvfb
        // server.
        if (!vntest::PrivateSessionBus::installed()) GTEST_SKIP() << "dbus-daemon is not installed";
        LiveTest::SetUp();
    }

    void TearDown() override {
        // The launcher and trigger get SIGTERM while the watcher still holds its name and
        // connection; the watcher closes afterwards.
        LiveTest::TearDown();
        watcher.reset();
    }

    void startBus() {
        // The socket and config go in a fresh bus folder of the tree; on failure the daemon's own
        // log there is printed.
        ASSERT_TRUE(bus.start(tree->dir().mkdir("bus"))) << vntest::readFile(tree->dir().path() / "bus" / "dbus.log");
        env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    }

    void startWatcher() {
        // Needs startBus first, since the watcher connects to bus.address(); own() must succeed
        // before the launcher starts if the launcher is to find a tray at start-up.
        watcher = std::make_unique<TrayWatcher>(bus.address());
        ASSERT_TRUE(watcher->connected());
        ASSERT_TRUE(watcher->own());
    }

    std::string log() const { return vntest::readFile(tree->dir().path() / "server.log"); }

    void startServer() {
        // The launcher inherits the environment as set so far, so the bus must be chosen before
        // this; readiness is judged from the log line written once the app list has loaded.
        server = std::make_unique<Child>(VENNIC_SERVER_PATH, std::vector<std::string>{},
                                         tree->dir().path() / "server.log");
        ASSERT_TRUE(server->started());
        ASSERT_TRUE(waitFor([&] { return log().find("[App] app list loaded") != std::string::npos; })) << log();
    }

    // The bus name the launcher registers is built from its pid and a counter of 1, e.g. pid 4321
    // gives org.kde.StatusNotifierItem-4321-1.
    std::string itemName() const { return "org.kde.StatusNotifierItem-" + std::to_string(server->pid()) + "-1"; }

    // Starts the launcher and waits for its item to register with the watcher.
    void startRegisteredServer() {
        startServer();
        ASSERT_TRUE(watcher->waitForRegistrations(1, kTimeout)) << log();
        // Only the first registration is compared; a second one would not fail this check.
        EXPECT_EQ(watcher->registrations().front(), itemName());
    }

    // The overlay is told apart by being override-redirect and exactly screen-sized, 1280 by 800;
    // the pop-up menu is override-redirect too but smaller.
    bool overlayShown() {
        const auto windows = xvfb->viewableWindows();
        return std::any_of(windows.begin(), windows.end(), [](const auto& w) {
            return w.overrideRedirect && w.width == kScreenWidth && w.height == kScreenHeight;
        });
    }
    // Any viewable window that is not override-redirect counts, which in these tests is the
    // settings window.
    bool managedWindowShown() {
        const auto windows = xvfb->viewableWindows();
        return std::any_of(windows.begin(), windows.end(), [](const auto& w) { return !w.overrideRedirect; });
    }

    // The menu entry whose label is `label`; 0 when there is none.
    int entryId(const std::string& label) {
        // Asks the live menu each time, so ids follow the current layout; 0 can mean "not found"
        // because the list holds only the children of the root, which has id 0.
        const auto entries = watcher->layout(itemName(), kMenuPath);
        if (!entries) return 0;
        for (const auto& entry : *entries) {
            if (auto it = entry.properties.find("label"); it != entry.properties.end() && it->second == label) {
                return entry.id;
            }
        }
        return 0;
    }

    vntest::PrivateSessionBus bus;
    std::unique_ptr<TrayWatcher> watcher;
};

TEST_F(LiveStatusItemTest, TheItemRegistersWithTheTrayAndOffersItsIconAndMenu) {
    // The order matters: bus, then a watcher owning the tray name, then the launcher, whose
    // registration the watcher picks up while it pumps.
    startBus();
    startWatcher();
    startRegisteredServer();
    const std::string item = itemName();

    EXPECT_EQ(watcher->stringProperty(item, "Id"), "VennicServer");
    EXPECT_EQ(watcher->stringProperty(item, "Title"), "Vennic");
    EXPECT_EQ(watcher->stringProperty(item, "Category"), "ApplicationStatus");
    EXPECT_EQ(watcher->stringProperty(item, "Status"), "Active");
    EXPECT_EQ(watcher->stringProperty(item, "IconName"), "view-grid-symbolic");
    EXPECT_EQ(watcher->boolProperty(item, "ItemIsMenu"), false) << "a left click shows the overlay, not the menu";
    EXPECT_EQ(watcher->objectProperty(item, "Menu"), kMenuPath);
    // Each pixmap must be width × height × 4 bytes, e.g. 22×22 gives 1936, with at least one
    // opaque pixel and more than half of the opaque ones not grey.
    const auto pixmaps = watcher->pixmaps(item);
    ASSERT_TRUE(pixmaps);
    ASSERT_FALSE(pixmaps->empty());
    for (const auto& pixmap : *pixmaps) {
        EXPECT_EQ(pixmap.bytes, static_cast<size_t>(pixmap.width) * pixmap.height * 4);
        EXPECT_GT(pixmap.opaquePixels, 0u) << pixmap.width << "x" << pixmap.height << " shows nothing";
        EXPECT_GT(pixmap.colouredPixels, pixmap.opaquePixels / 2)
            << pixmap.width << "x" << pixmap.height << ": the program's icon, in its colours";
    }

    const auto entries = watcher->layout(item, kMenuPath);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 5u);
    // Returns the property as text, or "(none)" when absent, so the loop below checks that no
    // entry sends an enabled key at all.
    const auto property = [&](size_t index, const std::string& name) {
        const auto& properties = (*entries)[index].properties;
        const auto it = properties.find(name);
        return it == properties.end() ? std::string("(none)") : it->second;
    };
    EXPECT_EQ(property(0, "label"), "Settings…");
    EXPECT_EQ(property(1, "label"), "Show Status Bar Icon");
    EXPECT_EQ(property(1, "toggle-type"), "checkmark");
    EXPECT_EQ(property(1, "toggle-state"), "1");
    EXPECT_EQ(property(2, "type"), "separator");
    EXPECT_EQ(property(3, "label"), "Restart Vennic");
    EXPECT_EQ(property(4, "label"), "Quit Vennic");
    for (size_t i = 0; i < entries->size(); ++i) EXPECT_EQ(property(i, "enabled"), "(none)") << "entry " << i;

    // What a panel sends is checked: an entry the menu lacks, arguments of the wrong kind.
    const auto unknown = watcher->sendEvent(item, kMenuPath, 999, "clicked");
    // Each ASSERT_TRUE here means the call failed: the helpers return an Error only when the
    // launcher answered with one.
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->name, kInvalidArgs);
    const auto wrongKind = watcher->callWithString(item, kMenuPath, kMenuInterface, "GetLayout", "0");
    ASSERT_TRUE(wrongKind);
    EXPECT_EQ(wrongKind->name, kInvalidArgs);
    // A string where Activate takes two ints must be refused, and the overlay must stay hidden.
    const auto wrongClick = watcher->callWithString(item, kItemPath, kItemInterface, "Activate", "now");
    ASSERT_TRUE(wrongClick);
    EXPECT_FALSE(overlayShown());

    // A waiting item wakes for nothing, once the start-up has also started the media framework.
    ASSERT_TRUE(waitFor([&] { return vntest::mediaRegistryWritten(*tree); }));
    // A half-second pause lets start-up work settle before the one-second window is measured; at
    // most one CPU tick may pass in it.
    waitFor([] { return false; }, 0.5);
    const long before = vntest::cpuTicks(server->pid());
    waitFor([] { return false; }, 1.0);
    EXPECT_LE(vntest::cpuTicks(server->pid()) - before, 1) << "the launcher keeps working while nothing happens";

    // Choosing Quit ends the launcher, as the menu bar's Quit does.
    ASSERT_FALSE(watcher->sendEvent(item, kMenuPath, entryId("Quit Vennic"), "clicked"));
    // Blocks until the launcher exits and requires status 0, the same ending as the menu bar's
    // Quit.
    EXPECT_EQ(server->wait(), 0) << log();
}

TEST_F(LiveStatusItemTest, AMenuAskedForMorePropertiesThanAnyEntryHasRefusesAtOnce) {
    startBus();
    startWatcher();
    startRegisteredServer();
    const std::string item = itemName();
    // Any process on the bus may ask; a list of hundreds of thousands of names must not hold the
    // launcher's loop while it is read.
    const std::vector<std::string> menusWorth(64, "label");
    // The limit counts duplicates: 64 copies of label pass, adding enabled makes 65 and is
    // refused, as is a list of 400000.
    std::vector<std::string> flood(400000, "label");
    for (const char* method : {"GetLayout", "GetGroupProperties"}) {
        // No Error means a normal reply; GetLayout and GetGroupProperties must apply the same
        // limit.
        EXPECT_FALSE(watcher->askForProperties(item, kMenuPath, method, {"label", "type", "toggle-state"})) << method;
        EXPECT_FALSE(watcher->askForProperties(item, kMenuPath, method, menusWorth)) << method;
        auto over = menusWorth;
        over.push_back("enabled");
        const auto one = watcher->askForProperties(item, kMenuPath, method, over);
        ASSERT_TRUE(one) << method;
        EXPECT_EQ(one->name, kInvalidArgs) << method;
        const auto refused = watcher->askForProperties(item, kMenuPath, method, flood);
        ASSERT_TRUE(refused) << method;
        EXPECT_EQ(refused->name, kInvalidArgs) << method;
    }
    // And it still answers an ordinary panel.
    const auto entries = watcher->layout(item, kMenuPath);
    // A normal GetLayout after the floods still returns all five entries.
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 5u);
}

TEST_F(LiveStatusItemTest, ALeftClickShowsTheOverlayAndMenuEntriesRunTheirActions) {
    startBus();
    startWatcher();
    startRegisteredServer();
    const std::string item = itemName();

    // Activate takes the click position; nullopt means the call was answered without error.
    ASSERT_FALSE(watcher->callItem(item, kItemPath, kItemInterface, "Activate", 10, 10));
    EXPECT_TRUE(waitFor([&] { return overlayShown(); })) << log();

    const int settings = entryId("Settings…");
    ASSERT_NE(settings, 0);
    // Both events must be answered without error; only the click is expected to open the settings
    // window.
    ASSERT_FALSE(watcher->sendEvent(item, kMenuPath, settings, "hovered"));
    ASSERT_FALSE(watcher->sendEvent(item, kMenuPath, settings, "clicked"));
    EXPECT_TRUE(waitFor([&] { return managedWindowShown(); })) << "the settings window opens\n" << log();

    // The switch row turns the item off: the row's check mark goes, the item leaves the tray, and
    // the setting is stored.
    const int toggle = entryId("Show Status Bar Icon");
    ASSERT_NE(toggle, 0);
    // The signal match must exist before the click, or a LayoutUpdated emitted at once could pass
    // unseen.
    ASSERT_TRUE(watcher->watchLayoutUpdates());
    ASSERT_FALSE(watcher->sendEvent(item, kMenuPath, toggle, "clicked"));
    EXPECT_TRUE(waitFor([&] {
        // Signals are counted only while pump() processes the connection, so each poll pumps
        // first.
        watcher->pump();
        return watcher->layoutUpdates() > 0;
    })) << log();
    EXPECT_TRUE(waitFor([&] { return !watcher->hasOwner(item); })) << log();
    EXPECT_TRUE(waitFor([&] {
        const std::string stored = vntest::readFile(tree->configHome() / "vennic" / "com.vennic.server.plist");
        // Accepts the key followed by false either on the next, tab-indented line or on the same
        // line.
        return stored.find("<key>showStatusBarIcon</key>\n\t<false/>") != std::string::npos ||
               stored.find("<key>showStatusBarIcon</key><false/>") != std::string::npos;
    })) << vntest::readFile(tree->configHome() / "vennic" / "com.vennic.server.plist");
    // poll() gives nullopt while the process is still running.
    EXPECT_EQ(server->poll(), std::nullopt) << "the launcher keeps running without its item";
}

TEST_F(LiveStatusItemTest, APanelThatDrawsNoMenusGetsTheLaunchersOwnPopUpMenu) {
    startBus();
    startWatcher();
    startRegisteredServer();
    const std::string item = itemName();
    // Runs xdotool to completion and reports whether it exited with status 0; its output goes to
    // xdotool.log.
    const auto xdotool = [&](const std::vector<std::string>& arguments) {
        Child tool("xdotool", arguments, tree->dir().path() / "xdotool.log");
        return tool.wait() == 0;
    };
    // The menu window: at the pointer, not the size of the screen.
    const auto menuWindow = [&]() -> std::optional<vntest::XvfbServer::WindowInfo> {
        // Being narrower than the screen tells the menu from the full-screen overlay, which is
        // override-redirect as well.
        for (const auto& window : xvfb->viewableWindows()) {
            if (window.overrideRedirect && window.width < kScreenWidth) return window;
        }
        return std::nullopt;
    };
    const auto openMenu = [&] {
        // The pointer is put where the menu is asked for, 600,300, and the menu is expected with
        // its top left exactly there.
        ASSERT_TRUE(xdotool({"mousemove", "600", "300"}));
        ASSERT_FALSE(watcher->callItem(item, kItemPath, kItemInterface, "ContextMenu", 600, 300));
        ASSERT_TRUE(waitFor([&] { return menuWindow().has_value(); })) << log();
        // Mapped is not yet ready: the launcher takes the pointer and the keys once it has seen
        // the menu mapped, and a click before that would go to whatever lies under the pointer.
        ASSERT_TRUE(waitFor([&] { return xvfb->inputGrabbedByAnother(); })) << log();
    };

    openMenu();
    const auto shown = menuWindow();
    // The menu's top left must match the ContextMenu coordinates exactly.
    EXPECT_EQ(shown->x, 600);
    EXPECT_EQ(shown->y, 300);
    EXPECT_GE(shown->height, 5 * 20) << "four rows and a separator";
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_TRUE(waitFor([&] { return !menuWindow(); })) << "Escape closes the menu";

    openMenu();
    // 100,100 lies outside the menu opened at 600,300; the click must only close the menu, not
    // reach the item and show the overlay.
    ASSERT_TRUE(xdotool({"mousemove", "100", "100", "click", "1"}));
    EXPECT_TRUE(waitFor([&] { return !menuWindow(); })) << "a click beside it closes the menu";
    EXPECT_FALSE(overlayShown());

    // Down to the switch row and choose it: the item turns itself off.
    openMenu();
    // Down twice then Return chooses the switch row; the item leaving the bus shows it was chosen.
    ASSERT_TRUE(xdotool({"key", "Down", "Down", "Return"}));
    EXPECT_TRUE(waitFor([&] { return !menuWindow(); }));
    EXPECT_TRUE(waitFor([&] { return !watcher->hasOwner(item); })) << log();
}

TEST_F(LiveStatusItemTest, ATrayThatStartsLaterGetsTheItem) {
    startBus();
    // The launcher starts with the bus up but no watcher, so it must log that there is no tray and
    // wait for one.
    startServer();
    EXPECT_TRUE(waitFor([&] { return log().find("tray: no tray on the session bus") != std::string::npos; })) << log();

    startWatcher();
    // Owning the name later must be enough for the launcher to register, with no restart.
    ASSERT_TRUE(watcher->waitForRegistrations(1, kTimeout)) << log();
    EXPECT_EQ(watcher->registrations().front(), itemName());
    EXPECT_EQ(watcher->stringProperty(itemName(), "Id"), "VennicServer");
    // Exactly one tray: line overall: the missing tray is reported once and the late registration
    // adds no message.
    EXPECT_EQ(occurrences(log(), "tray:"), 1u) << log();
}

TEST_F(LiveStatusItemTest, ABusThatGoesAwayTakesOnlyTheItemWithIt) {
    startBus();
    startWatcher();
    startRegisteredServer();
    // The watcher is dropped first so its connection closes before the daemon stops.
    watcher.reset();
    bus.stop();
    EXPECT_TRUE(waitFor([&] { return log().find("tray: the session bus went away") != std::string::npos; })) << log();
    // The trigger must still be served after the bus is gone: the overlay appears and the launcher
    // keeps running.
    trigger = std::make_unique<Child>(VENNIC_TRIGGER_PATH, std::vector<std::string>{},
                                      tree->dir().path() / "trigger.log");
    EXPECT_TRUE(waitFor([&] { return overlayShown(); })) << log();
    EXPECT_EQ(occurrences(log(), "tray:"), 1u) << log();
    EXPECT_EQ(server->poll(), std::nullopt);
}

TEST_F(LiveStatusItemTest, WithoutASessionBusTheLauncherSaysSoOnceAndKeepsWorking) {
    // Points the launcher at a socket path nothing listens on; no daemon or watcher exists in this
    // test.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tree->dir().path() / "no-bus").string());
    startServer();
    EXPECT_TRUE(waitFor([&] { return log().find("tray: no session bus") != std::string::npos; })) << log();
    trigger = std::make_unique<Child>(VENNIC_TRIGGER_PATH, std::vector<std::string>{},
                                      tree->dir().path() / "trigger.log");
    EXPECT_TRUE(waitFor([&] { return overlayShown(); })) << log();
    // Only the one tray: line, so the missing bus is not reported again while the trigger is
    // handled.
    EXPECT_EQ(occurrences(log(), "tray:"), 1u) << log();
}

}  // namespace
