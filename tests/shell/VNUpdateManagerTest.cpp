/*
 * Tests VNUpdateManager against the shared defaults, the default notification center and a
 * scripted user driver. The fixture installs the driver factory and the process bundle list
 * through the manager's testing hooks. It records every update-available notification as its
 * version string, and resets those hooks afterwards. The table tests replay found, not-found and
 * user-choice events and check the available and skipped versions in memory and in the defaults.
 * The feed tests run the whole path against a local HTTPS server that holds one appcast per test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "shell/VNUpdateManager.h"
#include "tests/shell/ShellTestFixture.h"
#include "tests/support/UpdateTestKit.h"

namespace {

using platform::PropertyList;
using platform::update::UpdateItem;
using platform::update::UserChoice;
namespace fs = std::filesystem;

class VNUpdateManagerTest : public vntest::ShellTest {
protected:
    // The observer is registered before any manager is made, so every post from the test is
    // captured.
    void SetUp() override {
        ShellTest::SetUp();
        token = platform::NotificationCenter::defaultCenter().addObserver(
            VNUpdateManager::updateAvailableNotificationName, nullptr, [this](const platform::Notification& n) {
                const auto* value = n.value("version");
                // A missing or non-string "version" value is recorded as "<null>", which is how a
                // cleared available version shows in the expected lists.
                posted.push_back(value && value->stringValue() ? *value->stringValue() : "<null>");
            });
        // The factory returns this same shared driver, so a test can inspect what the manager's
        // updater showed to it and script its answers.
        driver = std::make_shared<vntest::ScriptedDriver>();
        VNUpdateManager::setUserDriverFactoryForTesting([this] { return driver; });
    }
    // The hooks are reset to empty so a later test's manager never sees this test's driver or
    // bundles. The manager is released before the base fixture's teardown runs.
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        VNUpdateManager::setUserDriverFactoryForTesting(nullptr);
        VNUpdateManager::setProcessBundlesForTesting({});
        manager.reset();
        ShellTest::TearDown();
    }

    // A bundle folder with these Info keys, opened as a bundle.
    std::shared_ptr<platform::Bundle> bundle(const std::string& name,
                                             const std::vector<std::pair<std::string, std::string>>& keys) {
        vntest::writeInfoPlist(dir.path() / name, keys);
        return std::make_shared<platform::Bundle>((dir.path() / name).string());
    }
    void useMainBundle(const std::vector<std::pair<std::string, std::string>>& keys) {
        // The list holds a single bundle, which acts as the main bundle with no separate host
        // bundle (compare the cases below).
        VNUpdateManager::setProcessBundlesForTesting({bundle("main", keys)});
    }
    // Replacing the manager makes the new one start from whatever the defaults currently hold,
    // since construction restores the available version from them.
    VNUpdateManager& fresh() {
        manager = VNUpdateManager::make();
        return *manager;
    }
    static UpdateItem item(const std::string& display, const std::string& version = "7") {
        UpdateItem i;
        i.displayVersion = display;
        i.version = version;
        return i;
    }

    vntest::TempDir dir;
    platform::ObserverToken token;
    std::vector<std::string> posted;
    std::shared_ptr<vntest::ScriptedDriver> driver;
    std::shared_ptr<VNUpdateManager> manager;
};

// Each case clears the three keys, optionally stores a skipped version, makes a fresh manager,
// replays its steps, and then compares the in-memory and stored versions and the posted list.
// Worked cases: " 2.0\n" is trimmed to "2.0", equals the current version and posts nothing new. A
// blank display version "  " falls back to " 31 ", trimmed to "31". Both empty still posts "". A
// skip stores the version, clears the available one (posting "<null>"), and a later find of it is
// ignored.
TEST_F(VNUpdateManagerTest, FoundNotFoundAndSkipKeepOneAvailableVersion) {
    struct Step {
        enum { found, notFound, skip, install, dismiss } what;
        UpdateItem item;
    };
    struct Case {
        const char* name;
        std::optional<std::string> storedSkip;
        std::vector<Step> steps;
        std::optional<std::string> available;
        std::optional<std::string> skipped;
        std::vector<std::string> posted;
    } cases[] = {
        {"same version twice posts once", {}, {{Step::found, item("2.0")}, {Step::found, item(" 2.0\n")}}, "2.0", {},
         {"2.0"}},
        {"found equal to skipped", "2.0", {{Step::found, item("2.0")}}, {}, "2.0", {}},
        {"found other than skipped", "1.9", {{Step::found, item("2.0")}}, "2.0", {}, {"2.0"}},
        {"skip clears and is not offered again",
         {},
         {{Step::found, item("2.0")}, {Step::skip, item("2.0")}, {Step::found, item("2.0")}},
         {},
         "2.0",
         {"2.0", "<null>"}},
        {"install and dismiss change nothing",
         {},
         {{Step::found, item("2.0")}, {Step::install, item("2.0")}, {Step::dismiss, item("2.0")}},
         "2.0",
         {},
         {"2.0"}},
        {"nothing found clears", {}, {{Step::found, item("2.0")}, {Step::notFound, {}}}, {}, {}, {"2.0", "<null>"}},
        {"no display version uses the version", {}, {{Step::found, item("  ", " 31 ")}}, "31", {}, {"31"}},
        {"both empty gives the empty string", {}, {{Step::found, item("", "")}}, "", {}, {""}},
    };
    for (const auto& c : cases) {
        // The fresh manager reads these keys, so leaving them would let one case's state leak into
        // the next.
        for (const char* key : {"VNUpdateAvailableVersion", "VNUpdateSkippedVersion", "VNUpdateBadgeDismissedVersion"}) {
            defaults().removeObjectForKey(key);
        }
        if (c.storedSkip) defaults().set("VNUpdateSkippedVersion", PropertyList(*c.storedSkip));
        posted.clear();
        VNUpdateManager& m = fresh();
        for (const auto& step : c.steps) {
            switch (step.what) {
            case Step::found: m.handleFoundUpdate(step.item); break;
            case Step::notFound: m.handleNoUpdateFound(); break;
            case Step::skip: m.handleUserChoice(UserChoice::skip, step.item); break;
            case Step::install: m.handleUserChoice(UserChoice::install, step.item); break;
            case Step::dismiss: m.handleUserChoice(UserChoice::dismiss, step.item); break;
            }
        }
        // The in-memory value and the stored one must agree, showing the available version is
        // persisted on every change.
        EXPECT_EQ(m.availableUpdateVersion, c.available) << c.name;
        EXPECT_EQ(defaults().stringForKey("VNUpdateAvailableVersion"), c.available) << c.name;
        EXPECT_EQ(defaults().stringForKey("VNUpdateSkippedVersion"), c.skipped) << c.name;
        EXPECT_EQ(posted, c.posted) << c.name;
    }
}

// The badge shows while the available version differs from the dismissed one. Restored "2.0"
// against a dismissed "2.0" shows none, and finding "2.1" brings it back. A not-found result
// removes both keys. With nothing available, dismissing writes nothing, and an empty found version
// never shows a badge.
TEST_F(VNUpdateManagerTest, BadgeShowsUntilTheVersionIsSeen) {
    defaults().set("VNUpdateAvailableVersion", PropertyList("2.0"));
    defaults().set("VNUpdateBadgeDismissedVersion", PropertyList("2.0"));
    VNUpdateManager& m = fresh();
    EXPECT_EQ(m.availableUpdateVersion, "2.0") << "restored from the defaults";
    EXPECT_TRUE(posted.empty()) << "restoring announces nothing";
    EXPECT_FALSE(m.shouldShowUpdateBadge());

    m.handleFoundUpdate(item("2.1"));
    EXPECT_TRUE(m.shouldShowUpdateBadge());
    m.dismissUpdateBadge();
    EXPECT_EQ(defaults().stringForKey("VNUpdateBadgeDismissedVersion"), "2.1");
    EXPECT_FALSE(m.shouldShowUpdateBadge());
    EXPECT_EQ(posted, std::vector<std::string>{"2.1"}) << "dismissing posts nothing";

    m.handleNoUpdateFound();
    EXPECT_FALSE(defaults().objectForKey("VNUpdateAvailableVersion"));
    EXPECT_FALSE(defaults().objectForKey("VNUpdateBadgeDismissedVersion"));
    m.dismissUpdateBadge();
    EXPECT_FALSE(defaults().objectForKey("VNUpdateBadgeDismissedVersion")) << "nothing to dismiss";

    m.handleFoundUpdate(item("", ""));
    EXPECT_FALSE(m.shouldShowUpdateBadge()) << "an empty version shows no badge";
}

// Start removes the four obsolete keys but keeps the skipped version. It schedules a repeating
// timer every 21600 seconds (6 × 3600) with 60 seconds of tolerance in the default mode, and turns
// on the updater's automatic checks.
TEST_F(VNUpdateManagerTest, StartSchedulesTheSixHourlyProbeAndDropsObsoleteKeys) {
    useMainBundle({{"CFBundleIdentifier", "com.vennic.server"}, {"CFBundleVersion", "10"}});
    for (const char* key : {"VNUpdateBubbleShownVersion", "VNUpdateDailyPromptDate", "VNUpdateScheduledAlertVersion",
                            "VNUpdateAutoCheckEnabled"}) {
        defaults().set(key, PropertyList("old"));
    }
    defaults().set("VNUpdateSkippedVersion", PropertyList("1.0"));
    VNUpdateManager& m = fresh();
    m.startIfNeeded();
    ASSERT_TRUE(m.didStart);
    ASSERT_TRUE(m.autoCheckTimer);
    EXPECT_TRUE(m.autoCheckTimer->repeats());
    EXPECT_DOUBLE_EQ(m.autoCheckTimer->interval(), 21600);
    EXPECT_DOUBLE_EQ(m.autoCheckTimer->tolerance(), 60);
    EXPECT_EQ(m.autoCheckTimer->mode(), platform::TimerMode::Default);
    EXPECT_TRUE(m.updaterComponents->updater->automaticallyChecksForUpdates());
    for (const char* key : {"VNUpdateBubbleShownVersion", "VNUpdateDailyPromptDate", "VNUpdateScheduledAlertVersion",
                            "VNUpdateAutoCheckEnabled"}) {
        EXPECT_FALSE(defaults().objectForKey(key)) << key;
    }
    EXPECT_EQ(defaults().stringForKey("VNUpdateSkippedVersion"), "1.0");

    // A second start changes nothing; the components are made once.
    const auto timer = m.autoCheckTimer.get();
    const auto updater = m.updaterComponents->updater;
    m.startIfNeeded();
    EXPECT_EQ(m.autoCheckTimer.get(), timer);
    EXPECT_EQ(m.updaterComponents->updater, updater);
    // Without a feed address the probes ask nothing of the network.
    platform::RunLoop::main().advance(21600);
    // Advancing one full interval fires the timer, yet with no feed address the updater never
    // begins a check.
    EXPECT_FALSE(updater->isChecking());
}

// With these bundle keys the updater cannot start. The start and the later probe each print a line
// starting "Failed to start updater: ", and neither didStart nor the timer is set. rfind at 0
// checks that the output begins with the prefix; the prefix after a newline proves that a second
// attempt ran.
TEST_F(VNUpdateManagerTest, FailedStartIsPrintedAndRetriedByTheNextProbe) {
    useMainBundle({{"CFBundleIdentifier", "com.vennic.server"}, {"VNUpdatePublicEDKey", "bm90IGEga2V5"}});
    VNUpdateManager& m = fresh();
    testing::internal::CaptureStdout();
    m.startIfNeeded();
    m.probeForUpdate();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(m.didStart);
    EXPECT_FALSE(m.autoCheckTimer);
    EXPECT_EQ(out.rfind("Failed to start updater: ", 0), 0u) << out;
    EXPECT_NE(out.find("\nFailed to start updater: "), std::string::npos) << "the probe tried again: " << out;
}

TEST_F(VNUpdateManagerTest, BundlesAndFeedAddressFallBackInOrder) {
    const auto app = bundle("app", {{"CFBundleIdentifier", "com.vennic.server"}, {"VNUpdateFeedURL", " https://a/f \n"}});
    const auto other = bundle("other", {{"CFBundleIdentifier", "org.example.other"}, {"VNUpdateFeedURL", "https://m/f"}});
    const auto host = bundle("host", {{"CFBundleIdentifier", "com.vennic.app"}, {"VNUpdateFeedURL", "https://h/f"}});
    const auto blank = bundle("blank", {{"CFBundleIdentifier", "com.vennic.app"}, {"VNUpdateFeedURL", "   "}});
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<platform::Bundle>> bundles;  // the first is the main bundle
        std::shared_ptr<platform::Bundle> host;
        std::shared_ptr<platform::Bundle> application;
        std::optional<std::string> feed;
    } cases[] = {
        {"host installed", {app, host}, host, app, "https://h/f"},
        {"no host: the main bundle hosts, the application's feed", {app}, app, app, "https://a/f"},
        {"blank host feed falls through", {app, blank}, blank, app, "https://a/f"},
        {"main bundle of another name", {other}, other, other, "https://m/f"},
    };
    for (const auto& c : cases) {
        VNUpdateManager::setProcessBundlesForTesting(c.bundles);
        VNUpdateManager& m = fresh();
        auto& components = m.makeUpdaterComponents();
        EXPECT_EQ(components.hostBundle, c.host) << c.name;
        EXPECT_EQ(components.applicationBundle, c.application) << c.name;
        EXPECT_EQ(m.feedURLString(), c.feed) << c.name;
    }
    // Passing nullptr yields no feed address at all.
    EXPECT_EQ(fresh().feedURLString(nullptr), std::nullopt);
}

// A call from another thread only queues the work on the main run loop. Until the loop runs,
// nothing has started and the driver has seen no events. Afterwards the updater has started, and
// its interactive check reports exactly one error because no feed address is set.
TEST_F(VNUpdateManagerTest, CheckFromAnotherThreadRunsOnTheMainThread) {
    useMainBundle({{"CFBundleIdentifier", "com.vennic.server"}});
    VNUpdateManager& m = fresh();
    std::thread([&] { m.checkForUpdates(); }).join();
    EXPECT_FALSE(m.didStart) << "nothing ran on the other thread";
    EXPECT_EQ(driver->events(), 0u);
    platform::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(m.didStart);
    // The interactive check reached the updater: with no feed address it says so in its interface.
    EXPECT_EQ(driver->errors.size(), 1u);
}

// The whole road over a local HTTPS server: the probe, the repeated find, the skip.
class VNUpdateManagerFeedTest : public VNUpdateManagerTest {
protected:
    // One server serves the whole suite; it is started once and stopped after the last test.
    static void SetUpTestSuite() { server = vntest::startTrustedTestServer(); }
    static void TearDownTestSuite() { vntest::stopTrustedTestServer(server); }
    void SetUp() override {
        VNUpdateManagerTest::SetUp();
        ASSERT_TRUE(server->isRunning());
        // The process id and a per-suite counter give each test its own feed file, so parallel
        // test processes and successive tests sharing the server root never read each other's
        // feed.
        name = "feed-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".xml";
        // The appcast offers version 20 (shown as 2.0), above the bundle version 10 set below, so
        // every check finds an update.
        std::ofstream(server->root() / name)
            << "<rss version=\"2.0\"><channel><item><version>20</version><shortVersionString>2.0</shortVersionString>"
               "<enclosure url=\"https://127.0.0.1/x.tar.gz\" length=\"1\" edSignature=\"c2ln\"/></item></channel></rss>";
        useMainBundle({{"CFBundleIdentifier", "com.vennic.server"},
                       {"CFBundleVersion", "10"},
                       {"VNUpdateFeedURL", server->url(name)}});
    }
    void TearDown() override {
        fs::remove(server->root() / name);
        VNUpdateManagerTest::TearDown();
    }
    // Runs the main loop until the updater stops checking, with a bound of 20. A false result
    // means the check never finished, which the callers turn into a fatal failure.
    bool settled(VNUpdateManager& m) {
        return platform::RunLoop::main().runUntil([&] { return !m.updaterComponents->updater->isChecking(); }, 20);
    }

    // Static inline members are shared by every test of the suite without a separate definition.
    static inline vntest::HttpsTestServer* server = nullptr;
    static inline int serial = 0;
    std::string name;
};

// The start probes at once and finds 2.0 without showing anything. The timer's probe finds it
// again without a second post. An interactive check then shows it to the driver, whose skip answer
// stores "2.0" as skipped, clears the available version and posts "<null>". A later probe does not
// bring the skipped version back.
TEST_F(VNUpdateManagerFeedTest, ProbesFindTheNewVersionOnceAndASkipSticks) {
    VNUpdateManager& m = fresh();
    m.startIfNeeded();  // the start runs the first probe at once
    ASSERT_TRUE(settled(m));
    EXPECT_EQ(m.availableUpdateVersion, "2.0");
    EXPECT_TRUE(m.shouldShowUpdateBadge());
    EXPECT_TRUE(driver->offered.empty()) << "a probe shows nothing";

    platform::RunLoop::main().advance(21600);  // the six-hourly probe finds the same version
    ASSERT_TRUE(settled(m));
    EXPECT_EQ(posted, std::vector<std::string>{"2.0"});

    driver->answer = UserChoice::skip;
    m.checkForUpdates();
    ASSERT_TRUE(settled(m));
    EXPECT_EQ(driver->offered, std::vector<std::string>{"20 over 10"});
    EXPECT_EQ(defaults().stringForKey("VNUpdateSkippedVersion"), "2.0");
    EXPECT_EQ(m.availableUpdateVersion, std::nullopt);
    EXPECT_FALSE(m.shouldShowUpdateBadge());

    m.probeForUpdate();
    ASSERT_TRUE(settled(m));
    EXPECT_EQ(m.availableUpdateVersion, std::nullopt) << "the skipped version is not offered again";
    EXPECT_EQ(posted, (std::vector<std::string>{"2.0", "<null>"}));
}

}  // namespace
