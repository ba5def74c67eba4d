/*
 * Tests the file helpers on real files. readRegularFile reports a status for each kind of path and
 * size limit. writeFileAtomically keeps or sets modes, follows links and refuses non-files,
 * removeStaleTemporaryFiles clears leftovers and keepBrokenFile makes numbered copies. The
 * background writer's order and merging of queued writes is checked by counting inotify move
 * events, and queued writes are checked to finish when the process exits. The UserFolders
 * environment rules are checked last. WriterGate stalls the background writer inside a failure
 * callback, so writes handed over meanwhile queue up behind it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/UserFolders.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using platform::FileReadStatus;

namespace {

// Returns file names sorted, so comparisons do not depend on directory order.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The mask keeps the permission bits plus setuid, setgid and sticky, and drops the file type. The
// stat result is not checked, so a failed stat yields 0 from the zeroed struct.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Sets the process umask for one test and puts the old one back.
class ScopedUmask {
public:
    // umask returns the previous mask, which the destructor restores.
    explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved_); }

private:
    mode_t saved_;
};

}  // namespace

TEST(FileReadTest, ReadsOnlyRegularFilesWithinTheLimit) {
    vntest::TempDir dir;
    const auto small = dir.write("small", "12345");
    const auto empty = dir.write("empty", "");
    const auto folder = dir.mkdir("folder");
    const std::string fifo = dir.str() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // /dev/zero is a character device. The case below expects notRegular for it, not endless
    // bytes.
    fs::create_symlink("/dev/zero", dir.path() / "zero");
    // A link to nothing reports missing, like an absent file.
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    // A sparse file far over the limit costs nothing to make and must cost nothing to refuse.
    const auto sparse = dir.write("sparse", "");
    // 80u << 20 is 80 MiB, made as a hole in a sparse file. It must come back tooLarge at
    // kMaxLayoutFileBytes.
    fs::resize_file(sparse, 80u << 20);

    struct Case {
        std::string path;
        std::size_t limit;
        FileReadStatus status;
        std::optional<std::string> bytes;
    };
    // A 5-byte file passes a limit of 5 and fails one of 4, so the limit is inclusive. An empty
    // file with limit 0 gives "" rather than nullopt. A path below a regular file counts as
    // missing.
    const Case cases[] = {
        {small.string(), 5, FileReadStatus::ok, "12345"},
        {small.string(), 4, FileReadStatus::tooLarge, std::nullopt},
        {empty.string(), 0, FileReadStatus::ok, ""},
        {dir.str() + "/missing", 10, FileReadStatus::missing, std::nullopt},
        {dir.str() + "/dangling", 10, FileReadStatus::missing, std::nullopt},
        {small.string() + "/below-a-file", 10, FileReadStatus::missing, std::nullopt},
        {folder.string(), 10, FileReadStatus::notRegular, std::nullopt},
        {fifo, 10, FileReadStatus::notRegular, std::nullopt},  // would block a plain open for good
        {dir.str() + "/zero", 10, FileReadStatus::notRegular, std::nullopt},
        {sparse.string(), platform::kMaxLayoutFileBytes, FileReadStatus::tooLarge, std::nullopt},
    };
    for (const auto& c : cases) {
        FileReadStatus status = FileReadStatus::ok;
        EXPECT_EQ(platform::readRegularFile(c.path, c.limit, &status), c.bytes) << c.path;
        EXPECT_EQ(status, c.status) << c.path;
    }
}

TEST(AtomicFileTest, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
    vntest::TempDir dir;
    // Under umask 077 a new file gets no group or other bits, hence 0600.
    ScopedUmask mask(077);
    // "deep" does not exist yet; the write makes it.
    const auto fresh = dir.path() / "deep" / "fresh";
    ASSERT_TRUE(platform::writeFileAtomically(fresh.string(), "one"));
    EXPECT_EQ(vntest::readFile(fresh), "one");
    EXPECT_EQ(modeOf(fresh), 0600u);

    const auto shared = dir.write("shared", "old");
    // The umask would give a new file 0600. Getting 0640 back shows the replaced file's mode was
    // kept.
    ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
    ASSERT_TRUE(platform::writeFileAtomically(shared.string(), "new"));
    EXPECT_EQ(vntest::readFile(shared), "new");
    EXPECT_EQ(modeOf(shared), 0640u);
    // Only the folder and the target remain, so no temporary file is left beside the target.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"deep", "shared"})) << "no temporary file is left";
}

TEST(AtomicFileTest, WritesThroughLinksAndRefusesWhatIsNotARegularFile) {
    vntest::TempDir dir;
    const auto dotfile = dir.write("dotfiles/layout.json", "old");
    const auto link = dir.path() / "data" / "layout.json";
    fs::create_directories(link.parent_path());
    // The link target is relative, resolved from the link's own folder.
    fs::create_symlink("../dotfiles/layout.json", link);
    ASSERT_TRUE(platform::writeFileAtomically(link.string(), "new"));
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays";
    EXPECT_EQ(vntest::readFile(dotfile), "new");

    // A link whose target is not there yet makes the target.
    const auto dangling = dir.path() / "data" / "later.json";
    fs::create_symlink(dir.path() / "dotfiles" / "later.json", dangling);
    ASSERT_TRUE(platform::writeFileAtomically(dangling.string(), "made"));
    EXPECT_EQ(vntest::readFile(dir.path() / "dotfiles" / "later.json"), "made");

    std::string error;
    const auto folder = dir.mkdir("folder");
    // A folder as target fails, and the error text says why.
    EXPECT_FALSE(platform::writeFileAtomically(folder.string(), "x", &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    fs::create_symlink("/dev/null", dir.path() / "null");
    EXPECT_FALSE(platform::writeFileAtomically((dir.path() / "null").string(), "x"));
    // A link to itself can never resolve, so the write fails.
    fs::create_symlink("loop", dir.path() / "loop");
    EXPECT_FALSE(platform::writeFileAtomically((dir.path() / "loop").string(), "x"));
}

// Stale files are named "." + target name + "." + a six-character suffix. toolongname has a longer
// suffix and is kept. Another target's leftovers and the target itself are kept too.
TEST(AtomicFileTest, StaleTemporaryFilesOfOneTargetAreRemoved) {
    vntest::TempDir dir;
    dir.write(".layout.json.Ab12Cd", "left by a killed write");
    dir.write(".layout.json.Zz99zz", "left by a killed write");
    dir.write(".layout.json.toolongname", "not ours");
    dir.write(".other.json.Ab12Cd", "another file's");
    dir.write("layout.json", "kept");
    platform::removeStaleTemporaryFiles((dir.path() / "layout.json").string());
    EXPECT_EQ(entries(dir.path()),
              (std::vector<std::string>{".layout.json.toolongname", ".other.json.Ab12Cd", "layout.json"}));
}

TEST(AtomicFileTest, BrokenFilesAreKeptWithoutOverwritingEarlierCopies) {
    vntest::TempDir dir;
    const auto file = dir.write("layout.json", "first broken");
    // The first copy goes to ".broken", and the path of the copy is returned.
    EXPECT_EQ(platform::keepBrokenFile(file.string(), std::string("first broken")), file.string() + ".broken");
    // The same bytes again return the existing copy's path without writing a new one.
    EXPECT_EQ(platform::keepBrokenFile(file.string(), std::string("first broken")), file.string() + ".broken")
        << "the same bytes are not copied twice";
    EXPECT_EQ(vntest::readFile(file), "first broken") << "a copy leaves the file for the save to replace";

    // Different bytes take the next free number, ".broken.1".
    EXPECT_EQ(platform::keepBrokenFile(file.string(), std::string("second broken")), file.string() + ".broken.1");
    // Without the bytes the entry itself moves aside: here a link to a device.
    fs::remove(file);
    fs::create_symlink("/dev/zero", file);
    // With no bytes given, the entry itself is renamed, so the link moves and no device is read.
    EXPECT_EQ(platform::keepBrokenFile(file.string()), file.string() + ".broken.2");
    // symlink_status checks that the name itself is gone, without following any link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_TRUE(fs::is_symlink(file.string() + ".broken.2"));
    // The numbered copies leave the earlier ones untouched.
    EXPECT_EQ(vntest::readFile(file.string() + ".broken"), "first broken");
    EXPECT_EQ(vntest::readFile(file.string() + ".broken.1"), "second broken");
}

namespace {

// Holds the background writer inside a failure report until opened, so that the writes handed over
// meanwhile wait in line.
class WriterGate {
public:
    // Hands over a write that fails (its target is a folder) and returns once the writer is held.
    void close(const vntest::TempDir& dir) {
        // A folder target makes the write fail, so its failure callback runs on the writer's
        // thread.
        const auto folder = dir.mkdir("not a file");
        // The callback marks the writer held, wakes close(), then blocks until open() sets open_.
        platform::writeFileAtomicallyInBackground(folder.string(), "x", [this](const std::string&) {
            std::unique_lock<std::mutex> lock(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        });
        // close() returns only once held_ is set, so every later write is handed over while the
        // writer is stalled.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    // Guards held_ and open_. The one condition variable serves both waits.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool open_ = false;
};

// How many times a file named `name` was moved into `folder` since `watch` began.
int movesInto(int watch, const std::string& name) {
    int moves = 0;
    // Aligned so the buffer can be read as inotify_event records.
    alignas(inotify_event) char buffer[4096];
    // The watch is non-blocking, so read fails once the queue is drained and the loop ends. Events
    // read here are consumed and never seen by a later call.
    for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // len counts the NUL-padded name. A zero len means the event has no name.
            if (event->len > 0 && name == event->name) ++moves;
            // Each record is the fixed header followed by len name bytes.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    return moves;
}

}  // namespace

TEST(BackgroundWriteTest, WritesLandInOrderAndAWaitingWriteGivesWayToANewerOne) {
    vntest::TempDir dir;
    const auto first = dir.path() / "first.json", second = dir.path() / "second.json";
    // Non-blocking so movesInto stops when no events remain. IN_MOVED_TO counts each rename into
    // the folder, which is one per finished replace.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ::inotify_add_watch(watch, dir.path().c_str(), IN_MOVED_TO);

    WriterGate gate;
    std::string failure;
    // From here on every write waits behind the stalled failure callback.
    gate.close(dir);
    platform::writeFileAtomicallyInBackground(first.string(), "1");
    platform::writeFileAtomicallyInBackground(second.string(), "a");
    platform::writeFileAtomicallyInBackground(first.string(), "2");
    platform::writeFileAtomicallyInBackground(first.string(), "3");
    // The write is queued before the link exists. The link made below is in place by the time the
    // writer reaches it, so following it fails.
    platform::writeFileAtomicallyInBackground((dir.path() / "link-loop").string(), "x",
                                              [&](const std::string& error) { failure = error; });
    fs::create_symlink("link-loop", dir.path() / "link-loop");
    EXPECT_FALSE(fs::exists(first)) << "nothing is written while the writer is held";
    gate.open();
    // Blocks until the queue is empty, so the checks below see final contents.
    platform::waitForBackgroundWrites();

    EXPECT_EQ(vntest::readFile(first), "3");
    EXPECT_EQ(vntest::readFile(second), "a");
    // Writes "1" and "2" were dropped in favour of "3", so only one rename landed on first.json.
    EXPECT_EQ(movesInto(watch, "first.json"), 1) << "the waiting writes gave way to the newest";
    // The call above read every queued event, second.json's included, so none are left to count.
    EXPECT_EQ(movesInto(watch, "second.json"), 0) << "read already";
    EXPECT_NE(failure.find("cannot follow the links"), std::string::npos) << failure;
    // Besides the targets, only the link and the gate's folder remain; no temporary file is left
    // behind.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"first.json", "link-loop", "not a file", "second.json"}));

    // Once a write is under way a newer one waits for it instead of replacing it.
    for (int i = 0; i < 50; ++i) platform::writeFileAtomicallyInBackground(second.string(), std::to_string(i));
    platform::waitForBackgroundWrites();
    // All 50 writes ran or were merged, and the last value is what remains.
    EXPECT_EQ(vntest::readFile(second), "49");
    ::close(watch);
}

// A death test of this style runs the statement in a fresh copy of the program, so the writer's thread
// is that copy's own; the copy finds the folder through the environment.
TEST(BackgroundWriteDeathTest, WritesStillWaitingAtExitAreMadeBeforeTheProcessEnds) {
    // This style starts the statement in a new run of the test program, not a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* kFolderVariable = "VENNIC_TEST_EXIT_WRITES";
    vntest::ScopedEnvironment environment;
    std::optional<vntest::TempDir> dir;
    // In the child the variable is already set by the parent, so it reuses the parent's folder
    // instead of making its own.
    const char* given = std::getenv(kFolderVariable);
    if (!given) environment.set(kFolderVariable, dir.emplace().str());
    const fs::path folder = given ? fs::path(given) : dir->path();
    // 4 << 20 is 4 MiB per file, 20 MiB over five files, so writes can still be queued when exit
    // is called.
    const std::string big(4 << 20, 'x');
    EXPECT_EXIT(
        {
            for (int i = 0; i < 5; ++i) platform::writeFileAtomicallyInBackground((folder / std::to_string(i)).string(), big);
            platform::writeFileAtomicallyInBackground((folder / "last").string(), "last");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent checks after the child has exited: the last write and the last large file are
    // complete.
    EXPECT_EQ(vntest::readFile(folder / "last"), "last");
    EXPECT_EQ(vntest::readFile(folder / "4").size(), big.size());
}

TEST(UserFoldersTest, VariablesCountOnlyWhenAbsolute) {
    vntest::ScopedEnvironment environment;
    // A null value stands for an unset variable.
    auto set = [&](const char* name, const char* value) {
        if (value) {
            environment.set(name, value);
        } else {
            environment.unset(name);
        }
    };
    struct Case {
        const char* home;
        const char* data;
        const char* config;
        const char* runtime;
        std::string wantHome, wantData, wantConfig, wantRuntime;
    };
    // A trailing slash is trimmed, and "/" stays "/". Unset, relative or empty XDG values fall
    // back to folders under home. A runtime folder that is unset or relative gives "".
    const Case cases[] = {
        {"/home/u", "/d", "/c/", "/run/user/1", "/home/u", "/d", "/c", "/run/user/1"},
        {"/home/u/", nullptr, nullptr, nullptr, "/home/u", "/home/u/.local/share", "/home/u/.config", ""},
        {"/home/u", "relative", "", "tmp", "/home/u", "/home/u/.local/share", "/home/u/.config", ""},
        {"/", nullptr, nullptr, nullptr, "/", "/.local/share", "/.config", ""},
    };
    for (const auto& c : cases) {
        set("HOME", c.home);
        set("XDG_DATA_HOME", c.data);
        set("XDG_CONFIG_HOME", c.config);
        set("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(platform::homeFolder(), c.wantHome);
        EXPECT_EQ(platform::dataHomeFolder(), c.wantData);
        EXPECT_EQ(platform::configHomeFolder(), c.wantConfig);
        EXPECT_EQ(platform::runtimeFolder(), c.wantRuntime);
    }
    // A relative home is no home: the password database answers instead.
    environment.set("HOME", "relative");
    // Only the leading slash is checked, since the password database's answer depends on the user.
    EXPECT_EQ(platform::homeFolder().front(), '/');
}
