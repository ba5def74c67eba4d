/*
 * Drives the Updater end to end through one local HTTPS test server shared by the suite, a
 * scripted user driver that records what it is shown, and a delegate that records callbacks. Each
 * test serves its feed and signed archives from a folder of its own under the server root. It
 * builds an Updater over a bundle Info.plist that names version 10, the feed URL and the test's
 * public key, then runs the main loop until neither a check nor an install is in progress. TMPDIR
 * is pointed at a test folder so downloads can be inspected, and Workspace opens are recorded
 * instead of performed. TearDown restores both.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProgramIdentity.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/Workspace.h"
#include "platform/update/Installer.h"
#include "platform/update/Updater.h"
#include "tests/platform/UiFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateTestKit.h"

namespace {

using namespace platform::update;
namespace fs = std::filesystem;

// This is the bound given to every runUntil. An ASSERT on its result fails the test instead of
// letting it wait without end.
constexpr double kWait = 20;

// Records found versions, the not-found count and user choices in order. Tests reset it with
// `delegate = {}` between cases, because makeUpdater keeps it.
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
    // The server is started once per suite and handed to every test through the static pointer.
    static void SetUpTestSuite() { server = vntest::startTrustedTestServer(); }
    static void TearDownTestSuite() { vntest::stopTrustedTestServer(server); }

    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(server->isRunning());
        // The counter together with the pid gives every test, in this process and in any other
        // running at the same time, its own folder on the shared server.
        static int serial = 0;
        folder = "t" + std::to_string(++serial) + "-" + std::to_string(::getpid());
        fs::create_directories(server->root() / folder);
        platform::Workspace::shared().setRecordsOpensForTesting(true);
        // Downloads go to a temporary folder of the test's own.
        if (const char* tmp = std::getenv("TMPDIR")) savedTmp = tmp;
        ::setenv("TMPDIR", dir.mkdir("tmp").c_str(), 1);
    }
    // The updater is dropped before the step hook, TMPDIR and the open recording are reset, and
    // before the test's served folder is deleted.
    void TearDown() override {
        updater.reset();
        platform::update::Installer::setStepHookForTesting(nullptr);
        if (savedTmp) {
            ::setenv("TMPDIR", savedTmp->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        platform::Workspace::shared().setRecordsOpensForTesting(false);
        fs::remove_all(server->root() / folder);
        UiTest::TearDown();
    }

    // Returns the HTTPS URL under which the server serves the file just written.
    std::string serve(const std::string& name, const std::string& contents) {
        std::ofstream(server->root() / folder / name, std::ios::binary) << contents;
        return server->url(folder + "/" + name);
    }

    // The signature and the length are taken from the exact bytes written to disk, so the feed's
    // claims match what is served. Reusing a name overwrites both the local file and the served
    // copy.
    std::string signedArchive(const std::vector<vntest::ArchiveEntry>& entries, std::string* signature,
                              std::string* length, const std::string& name = "update.tar.gz") {
        const fs::path path = dir.path() / name;
        EXPECT_TRUE(vntest::writeTarGz(path.string(), entries));
        const std::string bytes = vntest::readFile(path);
        *signature = key.signBase64(bytes);
        *length = std::to_string(bytes.size());
        return serve(name, bytes);
    }

    // Builds a single-item feed whose display version is the version followed by ".0". The
    // arguments are pasted into XML unescaped, so they must not contain quotes or markup.
    static std::string feed(const std::string& version, const std::string& url, const std::string& length,
                            const std::string& signature, const std::string& link = "https://example.org/release") {
        return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:vn=\"https://example.org/u\"><channel><item>"
               "<title>New</title><vn:version>" +
               version + "</vn:version><vn:shortVersionString>" + version +
               ".0</vn:shortVersionString><description>Notes</description><link>" + link +
               "</link><enclosure url=\"" + url + "\" length=\"" + length + "\" vn:edSignature=\"" + signature +
               "\"/></item></channel></rss>";
    }

    // An updater over a bundle installed in the prefix whose running version is 10 and whose feed
    // is `feedURL`.
    Updater& makeUpdater(const std::string& feedURL) {
        const fs::path bundle = prefix() / vntest::kInstalledBundleFolder;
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
        // Idle means no check is running and no install is in progress. It returns false if that
        // state is not reached within kWait.
        return platform::RunLoop::main().runUntil([&] { return !updater->isChecking() && !updater->isInstalling(); },
                                                  kWait);
    }

    fs::path prefix() const { return dir.path() / "prefix"; }
    // This is the folder that SetUp set as TMPDIR.
    fs::path downloads() const { return dir.path() / "tmp"; }

    static inline vntest::HttpsTestServer* server = nullptr;
    std::string folder;
    vntest::TempDir dir;
    vntest::SigningKey key;
    RecordingDelegate delegate;
    std::shared_ptr<vntest::ScriptedDriver> driver;
    std::shared_ptr<Updater> updater;
    int relaunches = 0;
    std::optional<std::string> savedTmp;
};

TEST_F(UpdaterTest, SilentCheckReportsANewerVersionAndShowsNothing) {
    Updater& u = makeUpdater(serve("appcast.xml", feed("11", "https://example.org/a.tar.gz", "10", "c2ln")));
    // A check for information only must report version 11 to the delegate and trigger no event in
    // the driver.
    u.checkForUpdateInformation();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(delegate.found, std::vector<std::string>{"11"});
    EXPECT_EQ(driver->events(), 0u);

    // The same or an older version is "not found"; asked by the user, it says so.
    makeUpdater(serve("appcast.xml", feed("10", "https://example.org/a.tar.gz", "10", "c2ln")));
    // A check started by the user through checkForUpdates also tells the driver that nothing was
    // found. notFound was still 0, because the first check found an update.
    updater->checkForUpdates();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(delegate.notFound, 1);
    EXPECT_EQ(driver->notFound, 1);
}

TEST_F(UpdaterTest, ScheduledChecksShowTheAlertOnlyWhenTheHostLetsThem) {
    struct Host : UserDriverDelegate {
        bool shows = false;
        // The host's answer decides whether a scheduled check may show its alert through the
        // standard driver.
        bool standardUserDriverShouldHandleShowingScheduledUpdate(const UpdateItem&) override { return shows; }
    };
    for (const bool shows : {false, true}) {
        makeUpdater(serve("appcast.xml", feed("11", "https://example.org/a.tar.gz", "10", "c2ln")));
        delegate = {};
        Host host;
        host.shows = shows;
        // The driver points at a Host on the stack, so the pointer is cleared before the loop
        // iteration ends.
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
    // Shortened timeouts make the stalling endpoint end the check instead of blocking it.
    u.setTimeoutsForTesting(1, 1);
    u.checkForUpdateInformation();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(delegate.notFound, 1);
}

TEST_F(UpdaterTest, ChosenUpdateIsVerifiedUnpackedAndRelaunched) {
    using Kind = vntest::ArchiveEntry::Kind;
    std::string signature, length;
    const std::string url =
        signedArchive(vntest::releaseEntries("11", {{Kind::file, "bin/VennicServer", "new build"}}), &signature, &length);
    makeUpdater(serve("appcast.xml", feed("11", url, length, signature)));
    driver->answer = UserChoice::install;
    // The archive is checked and unpacked off the main loop.
    std::optional<bool> unpackedOnMain;
    // Records whether the first install step ran on the main thread. It must not have, so checking
    // and unpacking happen off the main loop.
    platform::update::Installer::setStepHookForTesting([&](int) {
        if (!unpackedOnMain) unpackedOnMain = platform::RunLoop::isMainThread();
        return platform::update::Installer::TestStep::proceed;
    });
    updater->checkForUpdates();
    ASSERT_TRUE(waitForIdle());
    // The driver records each offer as "<new> over <running>".
    EXPECT_EQ(driver->offered, std::vector<std::string>{"11 over 10"});
    EXPECT_EQ(delegate.choices, std::vector<UserChoice>{UserChoice::install});
    EXPECT_EQ(vntest::readFile(prefix() / "bin" / "VennicServer"), "new build");
    EXPECT_EQ(relaunches, 1);
    EXPECT_TRUE(driver->errors.empty()) << driver->errors.front();
    EXPECT_EQ(unpackedOnMain, false);
    EXPECT_TRUE(fs::is_empty(downloads())) << "the download is removed once installed";
}

TEST_F(UpdaterTest, RefusedDownloadsInstallNothing) {
    using Kind = vntest::ArchiveEntry::Kind;
    std::string signature, length;
    const std::string good =
        signedArchive(vntest::releaseEntries("11", {{Kind::file, "bin/VennicServer", "new"}}), &signature, &length);
    std::string evilSignature, evilLength;
    const std::string evil = signedArchive(
        vntest::releaseEntries("11", {{Kind::file, "bin/VennicServer", "new"}, {Kind::file, "../escaped", "x"}}),
        &evilSignature, &evilLength, "evil.tar.gz");
    // An older release, genuinely signed, offered as a newer one.
    std::string oldSignature, oldLength;
    const std::string replayed = signedArchive(vntest::releaseEntries("9", {{Kind::file, "bin/VennicServer", "9"}}),
                                               &oldSignature, &oldLength, "old.tar.gz");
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
        {feed("11", replayed, oldLength, oldSignature), "version 9 replayed as 11"},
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
        EXPECT_TRUE(fs::is_empty(downloads())) << c.why;
    }
}

TEST_F(UpdaterTest, AQuitRemovesItsDownloadAndAStartWhatAKilledRunLeft) {
    std::string signature, length;
    signedArchive(vntest::releaseEntries("11"), &signature, &length);
    makeUpdater(serve("appcast.xml", feed("11", server->url("stall/" + folder + "/update.tar.gz"), length, signature)));
    driver->answer = UserChoice::install;
    updater->checkForUpdates();
    // Waits until the stalled download has created its folder, then cancels it while it is still
    // in progress.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return updater->isInstalling() && !fs::is_empty(downloads()); },
                                                   kWait));
    updater->cancelInstall();
    EXPECT_FALSE(updater->isInstalling());
    EXPECT_TRUE(fs::is_empty(downloads())) << "the partial download is gone";

    // A download and a staging folder of a process that was killed; another process's download.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string product = platform::ProgramIdentity::current().folderName;
    // Leftover names follow the pattern pid-suffix. Downloads are named "<folderName>-update-"
    // plus that, and staging folders are named stagingStem plus that.
    const std::string ended = std::to_string(child) + "-abc123";
    const fs::path download = downloads() / (product + "-update-" + ended);
    fs::create_directories(download);
    std::ofstream(download / "update.archive") << "partial";
    fs::create_directories(prefix() / (platform::update::Installer::stagingStem() + ended) / "new" / "bin");
    // A download folder named for the live parent process must survive the cleanup that start()
    // performs.
    const fs::path live = downloads() / (product + "-update-" + std::to_string(::getppid()) + "-abc123");
    fs::create_directories(live);
    // Only start() runs here, without any check. That alone must remove the ended process's
    // download and staging folder.
    makeUpdater(serve("appcast.xml", feed("11", "https://example.org/a.tar.gz", "10", "c2ln")));
    EXPECT_FALSE(fs::exists(download));
    EXPECT_FALSE(fs::exists(prefix() / (platform::update::Installer::stagingStem() + ended)));
    EXPECT_TRUE(fs::exists(live));
}

TEST_F(UpdaterTest, ReadOnlyPrefixOpensOnlyAnHttpsReleasePage) {
    std::string signature, length;
    const std::string url = signedArchive(
        vntest::releaseEntries("11", {{vntest::ArchiveEntry::Kind::file, "bin/VennicServer", "new"}}), &signature, &length);
    struct Case {
        std::string link;
        bool opened;
    } cases[] = {
        {"https://example.org/notes", true},
        {"HTTPS://example.org/notes?v=11", true},
        {"file:///etc/passwd", false},
        {"smb://host/share", false},
        {"x-scheme-handler-test:--help", false},
        {"https:--help", false},
        {"https:///etc/passwd", false},
        {"http://example.org/notes", false},
        {"https://example.org/a b", false},
        {"", false},
    };
    for (const auto& c : cases) {
        makeUpdater(serve("appcast.xml", feed("11", url, length, signature, c.link)));
        // A folder below a plain file cannot be written by anyone, root included.
        const fs::path blocked = dir.write("plain-file", "x") / "prefix";
        updater->setInstallPrefixForTesting(blocked.string());
        driver->answer = UserChoice::install;
        // Open records accumulate across cases, so the count is compared with the number taken
        // before this case.
        const size_t opensBefore = platform::Workspace::shared().openRecordsForTesting().size();
        updater->checkForUpdates();
        ASSERT_TRUE(waitForIdle()) << c.link;
        ASSERT_EQ(driver->unavailable.size(), 1u) << c.link;
        const auto& opens = platform::Workspace::shared().openRecordsForTesting();
        ASSERT_EQ(opens.size(), opensBefore + (c.opened ? 1 : 0)) << c.link;
        if (c.opened) {
            EXPECT_EQ(opens.back().target, c.link);
        }
        // The message says "opened instead" exactly when the release page was opened.
        EXPECT_EQ(driver->unavailable.front().find("opened instead") != std::string::npos, c.opened) << c.link;
        EXPECT_EQ(relaunches, 0);
    }
}

TEST_F(UpdaterTest, MalformedPublicKeyFailsTheStart) {
    const fs::path bundle = dir.path() / "badkey";
    // The public key entry is valid base64 but not a valid key, so start() must fail and leave the
    // updater not started.
    vntest::writeInfoPlist(bundle, {{"CFBundleVersion", "10"}, {kPublicEDKeyInfoKey, "bm90IGEga2V5"}});
    auto b = std::make_shared<platform::Bundle>(bundle.string());
    auto u = std::make_shared<Updater>(b, b, nullptr, &delegate);
    std::string error;
    EXPECT_FALSE(u->start(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(u->hasStarted());
}

}  // namespace
