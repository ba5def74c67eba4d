#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/foundation/Bundle.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/Workspace.h"
#include "platform/update/Updater.h"
#include "tests/platform/UiFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateTestKit.h"

namespace {

using namespace platform::update;
namespace fs = std::filesystem;

constexpr double kWait = 20;

struct RecordingDelegate : UpdaterDelegate {
    std::vector<std::string> found;
    int notFound = 0;
    std::vector<UserChoice> choices;
    void didFindValidUpdate(const UpdateItem& item) override { found.push_back(item.version); }
    void didNotFindUpdate() override { ++notFound; }
    void userDidMakeChoice(UserChoice choice, const UpdateItem&) override { choices.push_back(choice); }
};

// One local HTTPS server for the suite; each test serves from a folder of its own.
class UpdaterTest : public vntest::UiTest {
protected:
    static void SetUpTestSuite() { server = vntest::startTrustedTestServer(); }
    static void TearDownTestSuite() { vntest::stopTrustedTestServer(server); }

    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(server->isRunning());
        static int serial = 0;
        folder = "t" + std::to_string(++serial) + "-" + std::to_string(::getpid());
        fs::create_directories(server->root() / folder);
        platform::Workspace::shared().setRecordsOpensForTesting(true);
    }
    void TearDown() override {
        updater.reset();
        platform::Workspace::shared().setRecordsOpensForTesting(false);
        fs::remove_all(server->root() / folder);
        UiTest::TearDown();
    }

    std::string serve(const std::string& name, const std::string& contents) {
        std::ofstream(server->root() / folder / name, std::ios::binary) << contents;
        return server->url(folder + "/" + name);
    }

    std::string signedArchive(const std::vector<vntest::ArchiveEntry>& entries, std::string* signature,
                              std::string* length, const std::string& name = "update.tar.gz") {
        const fs::path path = dir.path() / name;
        EXPECT_TRUE(vntest::writeTarGz(path.string(), entries));
        const std::string bytes = vntest::readFile(path);
        *signature = key.signBase64(bytes);
        *length = std::to_string(bytes.size());
        return serve(name, bytes);
    }

    static std::string feed(const std::string& version, const std::string& url, const std::string& length,
                            const std::string& signature, const std::string& link = "https://example.org/release") {
        return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:vn=\"https://example.org/u\"><channel><item>"
               "<title>New</title><vn:version>" +
               version + "</vn:version><vn:shortVersionString>" + version +
               ".0</vn:shortVersionString><description>Notes</description><link>" + link +
               "</link><enclosure url=\"" + url + "\" length=\"" + length + "\" vn:edSignature=\"" + signature +
               "\"/></item></channel></rss>";
    }

    // An updater over a bundle whose running version is 10 and whose feed is `feedURL`.
    Updater& makeUpdater(const std::string& feedURL) {
        const fs::path bundle = dir.path() / "bundle";
        vntest::writeInfoPlist(bundle, {{"CFBundleIdentifier", "com.vennic.server"},
                                        {"CFBundleVersion", "10"},
                                        {kFeedURLInfoKey, feedURL},
                                        {kPublicEDKeyInfoKey, key.publicKeyBase64()}});
        auto b = std::make_shared<platform::Bundle>(bundle.string());
        driver = std::make_shared<vntest::ScriptedDriver>();
        updater = std::make_shared<Updater>(b, b, driver, &delegate);
        fs::create_directories(prefix());
        updater->setInstallPrefixForTesting(prefix().string());
        updater->onRelaunch = [this] {
            ++relaunches;
            return true;
        };
        std::string error;
        EXPECT_TRUE(updater->start(&error)) << error;
        return *updater;
    }

    bool waitForIdle() {
        return platform::RunLoop::main().runUntil([&] { return !updater->isChecking() && !updater->isInstalling(); },
                                                  kWait);
    }

    fs::path prefix() const { return dir.path() / "prefix"; }

    static inline vntest::HttpsTestServer* server = nullptr;
    std::string folder;
    vntest::TempDir dir;
    vntest::SigningKey key;
    RecordingDelegate delegate;
    std::shared_ptr<vntest::ScriptedDriver> driver;
    std::shared_ptr<Updater> updater;
    int relaunches = 0;
};

TEST_F(UpdaterTest, SilentCheckReportsANewerVersionAndShowsNothing) {
    Updater& u = makeUpdater(serve("appcast.xml", feed("11", "https://example.org/a.tar.gz", "10", "c2ln")));
    u.checkForUpdateInformation();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(delegate.found, std::vector<std::string>{"11"});
    EXPECT_EQ(driver->events(), 0u);

    // The same or an older version is "not found"; asked by the user, it says so.
    makeUpdater(serve("appcast.xml", feed("10", "https://example.org/a.tar.gz", "10", "c2ln")));
    updater->checkForUpdates();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(delegate.notFound, 1);
    EXPECT_EQ(driver->notFound, 1);
}

TEST_F(UpdaterTest, ScheduledChecksShowTheAlertOnlyWhenTheHostLetsThem) {
    struct Host : UserDriverDelegate {
        bool shows = false;
        bool standardUserDriverShouldHandleShowingScheduledUpdate(const UpdateItem&) override { return shows; }
    };
    for (const bool shows : {false, true}) {
        makeUpdater(serve("appcast.xml", feed("11", "https://example.org/a.tar.gz", "10", "c2ln")));
        delegate = {};
        Host host;
        host.shows = shows;
        driver->delegate = &host;
        updater->runScheduledCheckForTesting();
        ASSERT_TRUE(waitForIdle());
        EXPECT_EQ(delegate.found, std::vector<std::string>{"11"}) << shows;
        EXPECT_EQ(driver->offered.size(), shows ? 1u : 0u) << shows;
        driver->delegate = nullptr;
    }
    // The daily schedule runs while automatic checks are on.
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
    updater->setAutomaticallyChecksForUpdates(true);
    delegate = {};
    advance(Updater::kScheduledCheckInterval);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(delegate.found.size(), 1u);
}

TEST_F(UpdaterTest, FeedsThatCannotBeTrustedOrReadCountAsNotFound) {
    const std::string body = feed("11", "https://example.org/a.tar.gz", "10", "c2ln");
    serve("appcast.xml", body);
    struct Case {
        std::string url;
        const char* why;
    } cases[] = {
        {server->plainURL(folder + "/appcast.xml"), "plain HTTP"},
        {server->url("redirect-http/" + folder + "/appcast.xml"), "redirect to plain HTTP"},
        {serve("page.xml", "<html>not a feed"), "not XML"},
        {server->url(folder + "/missing.xml"), "404"},
        {serve("big.xml", std::string(Updater::kMaximumFeedBytes + 1, ' ')), "over the size cap"},
    };
    for (const auto& c : cases) {
        makeUpdater(c.url);
        delegate = {};
        updater->checkForUpdates();
        ASSERT_TRUE(waitForIdle()) << c.why;
        EXPECT_TRUE(delegate.found.empty()) << c.why;
        EXPECT_EQ(delegate.notFound, 1) << c.why;
        EXPECT_EQ(driver->errors.size(), 1u) << c.why;
    }
}

TEST_F(UpdaterTest, StallingServerTimesOut) {
    Updater& u = makeUpdater(server->url("stall/" + folder + "/appcast.xml"));
    u.setTimeoutsForTesting(1, 1);
    u.checkForUpdateInformation();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(delegate.notFound, 1);
}

TEST_F(UpdaterTest, ChosenUpdateIsVerifiedUnpackedAndRelaunched) {
    using Kind = vntest::ArchiveEntry::Kind;
    std::string signature, length;
    const std::string url =
        signedArchive({{Kind::file, "bin/VennicServer", "new build"}}, &signature, &length);
    makeUpdater(serve("appcast.xml", feed("11", url, length, signature)));
    driver->answer = UserChoice::install;
    updater->checkForUpdates();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(driver->offered, std::vector<std::string>{"11 over 10"});
    EXPECT_EQ(delegate.choices, std::vector<UserChoice>{UserChoice::install});
    EXPECT_EQ(vntest::readFile(prefix() / "bin" / "VennicServer"), "new build");
    EXPECT_EQ(relaunches, 1);
    EXPECT_TRUE(driver->errors.empty()) << driver->errors.front();
}

TEST_F(UpdaterTest, RefusedDownloadsInstallNothing) {
    using Kind = vntest::ArchiveEntry::Kind;
    std::string signature, length;
    const std::string good = signedArchive({{Kind::file, "bin/VennicServer", "new"}}, &signature, &length);
    std::string evilSignature, evilLength;
    const std::string evil = signedArchive({{Kind::file, "bin/VennicServer", "new"}, {Kind::file, "../escaped", "x"}},
                                           &evilSignature, &evilLength, "evil.tar.gz");
    const std::string tampered = key.signBase64("other bytes");
    struct Case {
        std::string feed;
        const char* why;
    } cases[] = {
        {feed("11", good, length, tampered), "signature of other bytes"},
        {feed("11", good, length, ""), "no signature"},
        {feed("11", evil, evilLength, evilSignature), "archive stepping out with ../"},
        {feed("11", good, "1073741824", signature), "1 GB enclosure"},
        {feed("11", good, std::to_string(std::stoul(length) - 1), signature), "larger than the feed says"},
        {feed("11", server->plainURL(folder + "/update.tar.gz"), length, signature), "archive over plain HTTP"},
    };
    for (const auto& c : cases) {
        makeUpdater(serve("appcast.xml", c.feed));
        driver->answer = UserChoice::install;
        updater->checkForUpdates();
        ASSERT_TRUE(waitForIdle()) << c.why;
        EXPECT_EQ(driver->errors.size(), 1u) << c.why;
        EXPECT_FALSE(fs::exists(prefix() / "bin")) << c.why;
        EXPECT_FALSE(fs::exists(dir.path() / "escaped")) << c.why;
        EXPECT_EQ(relaunches, 0) << c.why;
    }
}

TEST_F(UpdaterTest, ReadOnlyPrefixOpensTheReleasePageInstead) {
    std::string signature, length;
    const std::string url =
        signedArchive({{vntest::ArchiveEntry::Kind::file, "bin/VennicServer", "new"}}, &signature, &length);
    makeUpdater(serve("appcast.xml", feed("11", url, length, signature, "https://example.org/notes")));
    // A folder below a plain file cannot be written by anyone, root included.
    const fs::path blocked = dir.write("plain-file", "x") / "prefix";
    updater->setInstallPrefixForTesting(blocked.string());
    driver->answer = UserChoice::install;
    updater->checkForUpdates();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(driver->unavailable.size(), 1u);
    const auto& opens = platform::Workspace::shared().openRecordsForTesting();
    ASSERT_FALSE(opens.empty());
    EXPECT_EQ(opens.back().target, "https://example.org/notes");
    EXPECT_EQ(relaunches, 0);
}

TEST_F(UpdaterTest, MalformedPublicKeyFailsTheStart) {
    const fs::path bundle = dir.path() / "badkey";
    vntest::writeInfoPlist(bundle, {{"CFBundleVersion", "10"}, {kPublicEDKeyInfoKey, "bm90IGEga2V5"}});
    auto b = std::make_shared<platform::Bundle>(bundle.string());
    auto u = std::make_shared<Updater>(b, b, nullptr, &delegate);
    std::string error;
    EXPECT_FALSE(u->start(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(u->hasStarted());
}

}  // namespace
