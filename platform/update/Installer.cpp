#include "platform/update/Installer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "platform/foundation/ProgramIdentity.h"
#include "platform/foundation/PropertyList.h"
#include "platform/update/UpdateText.h"
#include "platform/update/Version.h"

namespace platform::update {

namespace fs = std::filesystem;

namespace {

// Inside a staging folder: the unpacked new version, the old entries moved aside, the plan of the
// switch, and the mark that it went through.
constexpr const char* kNewFolder = "new";
constexpr const char* kOldFolder = "old";
constexpr const char* kPlanFile = "plan";
constexpr const char* kDoneFile = "done";

constexpr std::size_t kMaximumInfoBytes = 1024 * 1024;
constexpr std::size_t kMaximumManifestBytes = 16 * 1024 * 1024;
constexpr std::size_t kShownVersionBytes = 40;
// Folders named before they carried the process number are taken for left over after this long: no
// download or install runs for an hour.
constexpr auto kUnnumberedLeftoverAge = std::chrono::hours(1);

std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<Installer::TestStep(int)>& stepHook() {
    static std::function<Installer::TestStep(int)> hook;
    return hook;
}

Installer::TestStep testStep(int step) {
    std::lock_guard lock(hookMutex());
    return stepHook() ? stepHook()(step) : Installer::TestStep::proceed;
}

enum class UnitKind : char { add = 'A', replace = 'R', remove = 'D' };

// One entry of the switch: a whole file, link or folder at `path`, relative to the prefix.
struct Unit {
    UnitKind kind;
    fs::path path;
};

bool isThere(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool isRealFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

// A relative path without "." or ".." (manifest lines and plan lines are read back through this).
std::optional<fs::path> safeRelative(const std::string& text) {
    if (text.empty() || text.front() == '/') return std::nullopt;
    fs::path result;
    for (const auto& part : fs::path(text)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        result /= part;
    }
    if (result.empty()) return std::nullopt;
    return result;
}

bool isInside(const fs::path& path, const fs::path& folder) {
    if (folder.empty()) return false;
    auto p = path.begin();
    for (const auto& part : folder) {
        if (p == path.end() || *p != part) return false;
        ++p;
    }
    return true;
}

std::string errnoText(int error) { return std::strerror(error); }

// What of the prefix is the program's own.
struct Ownership {
    fs::path prefix;
    fs::path dataFolder;
    std::set<std::string> manifest;

    bool owns(const fs::path& path) const {
        return isInside(path, dataFolder) || manifest.count(path.generic_string()) > 0;
    }

    // A file or link the program owns, or a folder (not a link to one) all of whose files it owns.
    bool ownsWhole(const fs::path& path) const {
        if (owns(path)) return true;
        const fs::path folder = prefix / path;
        if (!isRealFolder(folder)) return false;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (isRealFolder(it->path())) continue;
            if (!owns(path / it->path().lexically_relative(folder))) return false;
        }
        return !ec;
    }
};

std::set<std::string> readManifest(const fs::path& file) {
    std::set<std::string> paths;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaximumManifestBytes) return paths;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (const auto path = safeRelative(line)) paths.insert(path->generic_string());
    }
    return paths;
}

// Every file and link of the tree under `root`, relative to it.
std::vector<fs::path> filesOf(const fs::path& root) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!isRealFolder(it->path())) files.push_back(it->path().lexically_relative(root));
    }
    return files;
}

bool writeFileSynced(const fs::path& path, const std::string& contents) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool ok = done == contents.size() && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// The new copy's own version must be the feed's and newer than the running one.
bool checkVersion(const fs::path& staged, const InstallRequest& request, std::string* error) {
    const auto info = PropertyList::fromFile((staged / request.bundleFolder / "Info.plist").string(), kMaximumInfoBytes);
    std::string version;
    if (info) {
        if (auto v = info->stringForKey("CFBundleVersion")) version = trimmedText(*v);
        if (version.empty()) {
            if (auto v = info->stringForKey("CFBundleShortVersionString")) version = trimmedText(*v);
        }
    }
    const auto shown = [](const std::string& v) { return shortenedText(v, kShownVersionBytes); };
    if (version.empty()) {
        *error = "the update does not say which version it is";
        return false;
    }
    if (compareVersions(version, request.expectedVersion) != 0) {
        *error = "the update is version " + shown(version) + ", not the version " + shown(request.expectedVersion) +
                 " it was offered as";
        return false;
    }
    if (compareVersions(version, request.runningVersion) <= 0) {
        *error = "the update's version " + shown(version) + " is not newer than the running version " +
                 shown(request.runningVersion);
        return false;
    }
    return true;
}

// Lists what the switch does, the entries of `rel` in the new tree first.
bool planFolder(const fs::path& staged, const Ownership& own, const fs::path& rel, std::vector<Unit>& units,
                std::string* error) {
    std::vector<fs::path> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(staged / rel, ec)) children.push_back(entry.path().filename());
    if (ec) {
        *error = "the unpacked update cannot be read: " + ec.message();
        return false;
    }
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
        const fs::path path = rel / child;
        const fs::path target = own.prefix / path;
        if (!isThere(target)) {
            units.push_back({UnitKind::add, path});
            continue;
        }
        if (own.ownsWhole(path)) {
            units.push_back({UnitKind::replace, path});
            continue;
        }
        // A folder shared with other programs (bin, share) is entered, through a link to it as well.
        if (isRealFolder(staged / path) && fs::is_directory(target, ec)) {
            if (!planFolder(staged, own, path, units, error)) return false;
            continue;
        }
        *error = "the update would replace " + path.generic_string() + ", which is not part of this program";
        return false;
    }
    return true;
}

// The old manifest's files the new version lacks, where no entry of the switch covers them already.
void planRemovals(const Ownership& own, const std::vector<fs::path>& newFiles, std::vector<Unit>& units) {
    std::set<std::string> kept;
    for (const auto& file : newFiles) kept.insert(file.generic_string());
    const size_t switched = units.size();
    for (const auto& entry : own.manifest) {
        if (kept.count(entry)) continue;
        const fs::path path(entry);
        const bool covered = std::any_of(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(switched),
                                         [&](const Unit& unit) { return isInside(path, unit.path); });
        if (covered || !isThere(own.prefix / path) || isRealFolder(own.prefix / path)) continue;
        units.push_back({UnitKind::remove, path});
    }
}

std::string planText(const std::vector<Unit>& units) {
    std::string text;
    for (const auto& unit : units) {
        text += static_cast<char>(unit.kind);
        text += ' ';
        text += unit.path.generic_string();
        text += '\n';
    }
    return text;
}

std::vector<Unit> readPlan(const fs::path& file) {
    std::vector<Unit> units;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 3 || line[1] != ' ') continue;
        const char kind = line[0];
        if (kind != 'A' && kind != 'R' && kind != 'D') continue;
        if (const auto path = safeRelative(line.substr(2))) units.push_back({static_cast<UnitKind>(kind), *path});
    }
    return units;
}

bool moveEntry(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Puts the old version back after a switch that stopped, whatever the step: each entry in the
// prefix that came from `new` goes back there, and each entry in `old` returns to the prefix.
// Returns the entries that could not be put back.
std::vector<std::string> restoreOld(const fs::path& staging, const fs::path& prefix, const std::vector<Unit>& units) {
    std::vector<std::string> failed;
    const fs::path newRoot = staging / kNewFolder;
    const fs::path oldRoot = staging / kOldFolder;
    for (auto unit = units.rbegin(); unit != units.rend(); ++unit) {
        const fs::path installed = prefix / unit->path;
        const fs::path fresh = newRoot / unit->path;
        const fs::path aside = oldRoot / unit->path;
        bool ok = true;
        if (unit->kind != UnitKind::remove && isThere(installed) && !isThere(fresh) &&
            (unit->kind == UnitKind::add || isThere(aside))) {
            ok = moveEntry(installed, fresh);
        }
        if (ok && unit->kind != UnitKind::add && isThere(aside) && !isThere(installed)) ok = moveEntry(aside, installed);
        if (!ok) failed.push_back(unit->path.generic_string() + " (" + errnoText(errno) + ")");
    }
    return failed;
}

struct Interrupted {};

class Switch {
public:
    Switch(fs::path staging, fs::path prefix) : staging_(std::move(staging)), prefix_(std::move(prefix)) {}

    // Each rename; false with *error when one failed. Throws Interrupted when a test stops it dead.
    bool run(const std::vector<Unit>& units, std::string* error) {
        for (const auto& unit : units) {
            const std::string path = unit.path.generic_string();
            if (unit.kind != UnitKind::add &&
                !step(prefix_ / unit.path, staging_ / kOldFolder / unit.path,
                      unit.kind == UnitKind::remove ? "could not take away " + path : "could not move " + path + " aside",
                      error)) {
                return false;
            }
            if (unit.kind != UnitKind::remove &&
                !step(staging_ / kNewFolder / unit.path, prefix_ / unit.path, "could not put the new " + path + " in place",
                      error)) {
                return false;
            }
        }
        const auto decision = testStep(step_++);
        if (decision == Installer::TestStep::stop) throw Interrupted{};
        if (decision == Installer::TestStep::fail) errno = EACCES;
        if (decision == Installer::TestStep::fail || !writeFileSynced(staging_ / kDoneFile, "")) {
            *error = "the end of the install could not be recorded (" + errnoText(errno) + ")";
            // A mark half made would pass for a finished install at the next start.
            std::error_code ec;
            fs::remove(staging_ / kDoneFile, ec);
            return false;
        }
        return true;
    }

private:
    bool step(const fs::path& from, const fs::path& to, const std::string& what, std::string* error) {
        const auto decision = testStep(step_++);
        if (decision == Installer::TestStep::stop) throw Interrupted{};
        int failure = 0;
        if (decision == Installer::TestStep::fail) {
            failure = EACCES;
        } else if (!moveEntry(from, to)) {
            failure = errno;
        }
        if (failure == 0) return true;
        *error = what + " (" + errnoText(failure) + ")";
        return false;
    }

    fs::path staging_;
    fs::path prefix_;
    int step_ = 0;
};

}  // namespace

void Installer::setStepHookForTesting(std::function<TestStep(int step)> hook) {
    std::lock_guard lock(hookMutex());
    stepHook() = std::move(hook);
}

std::string Installer::stagingStem() { return std::string(".").append(ProgramIdentity::current().folderName).append("-update-"); }

std::string Installer::privateFolderPattern(const std::string& stem) {
    return stem + std::to_string(::getpid()) + "-XXXXXX";
}

bool Installer::isLeftover(const std::string& folder, const std::string& stem) {
    const std::string name = fs::path(folder).filename().string();
    if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) return false;
    const std::string rest = name.substr(stem.size());
    const size_t dash = rest.find('-');
    const bool numbered = dash != std::string::npos && dash > 0 && rest.size() == dash + 7 &&
                          std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dash),
                                      [](char c) { return c >= '0' && c <= '9'; });
    if (numbered) {
        const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
        // A folder of our own number is an earlier process's that had it before us.
        if (pid <= 0 || pid == ::getpid()) return true;
        return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }
    if (rest.size() != 6) return false;
    std::error_code ec;
    const auto modified = fs::last_write_time(folder, ec);
    return !ec && fs::file_time_type::clock::now() - modified > kUnnumberedLeftoverAge;
}

void Installer::removeLeftovers(const std::string& prefix) {
    const std::string stem = stagingStem();
    std::vector<fs::path> leftovers;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(prefix, ec)) {
        if (isRealFolder(entry.path()) && isLeftover(entry.path().string(), stem)) leftovers.push_back(entry.path());
    }
    for (const auto& staging : leftovers) {
        if (!isThere(staging / kDoneFile) && isThere(staging / kPlanFile)) {
            const auto failed = restoreOld(staging, prefix, readPlan(staging / kPlanFile));
            if (!failed.empty()) {
                // What could not be put back stays in the staging folder, for the next start to try.
                std::fprintf(stderr, "An interrupted update could not be undone for %s\n", failed.front().c_str());
                continue;
            }
        }
        fs::remove_all(staging, ec);
    }
}

bool Installer::install(const InstallRequest& request, std::string* error, const std::atomic<bool>* cancelled) {
    std::string scratch;
    if (!error) error = &scratch;
    const fs::path prefix = request.prefix;
    std::string pattern = (prefix / privateFolderPattern(stagingStem())).string();
    if (!::mkdtemp(pattern.data())) {
        *error = "the install folder cannot be written (" + errnoText(errno) + ")";
        return false;
    }
    const fs::path staging = pattern;
    const fs::path staged = staging / kNewFolder;
    const auto fail = [&](const std::string& message) {
        *error = message;
        std::error_code ec;
        fs::remove_all(staging, ec);
        return false;
    };

    if (!ArchiveUnpacker::unpack(request.archivePath, staged.string(), request.limits, error, cancelled)) {
        return fail(*error);
    }
    if (!checkVersion(staged, request, error)) return fail(*error);

    Ownership own{prefix, request.dataFolder, {}};
    const fs::path manifest = fs::path(request.dataFolder) / kManifestFileName;
    if (!request.dataFolder.empty()) own.manifest = readManifest(prefix / manifest);

    // The new manifest lists the new version's files, itself included.
    std::vector<fs::path> newFiles = filesOf(staged);
    if (!request.dataFolder.empty()) {
        if (std::find(newFiles.begin(), newFiles.end(), manifest) == newFiles.end()) newFiles.push_back(manifest);
        std::string listing;
        for (const auto& file : newFiles) listing += file.generic_string() + "\n";
        std::error_code ec;
        fs::create_directories(staged / request.dataFolder, ec);
        if (!writeFileSynced(staged / manifest, listing)) {
            return fail("the list of installed files could not be written (" + errnoText(errno) + ")");
        }
    }

    std::vector<Unit> units;
    if (!planFolder(staged, own, {}, units, error)) return fail(*error);
    planRemovals(own, newFiles, units);
    if (cancelled && cancelled->load()) return fail("the update was cancelled");
    // Written whole before the first rename, so a killed install can always be undone.
    if (!writeFileSynced(staging / (std::string(kPlanFile) + ".part"), planText(units)) ||
        ::rename((staging / (std::string(kPlanFile) + ".part")).c_str(), (staging / kPlanFile).c_str()) != 0) {
        return fail("the install could not be prepared (" + errnoText(errno) + ")");
    }

    Switch change(staging, prefix);
    try {
        if (!change.run(units, error)) {
            const auto failed = restoreOld(staging, prefix, units);
            if (failed.empty()) return fail(*error + "; the installed version was kept as it was");
            // Leave the staging folder: the next start tries again to put the rest back.
            *error += "; the installed version could not be put back completely, missing " + failed.front();
            return false;
        }
    } catch (const Interrupted&) {
        *error = "the install was stopped";
        return false;
    }
    std::error_code ec;
    fs::remove_all(staging, ec);
    return true;
}

}  // namespace platform::update
