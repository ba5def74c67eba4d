#include "platform/foundation/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/foundation/FileRead.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// New files take what the umask leaves of this.
constexpr mode_t kNewFileMode = 0666;
// Deep enough for any real chain of links, short enough to stop a loop.
constexpr int kMaxLinkHops = 40;
constexpr int kMaxNameAttempts = 100;
constexpr int kMaxBrokenCopies = 1000;
constexpr const char* kTemporaryInfix = ".";
constexpr const char* kBrokenSuffix = ".broken";
constexpr std::size_t kTemporaryTagLength = 6;

void setError(std::string* error, const std::string& what, int code) {
    if (error) *error = what + ": " + std::strerror(code);
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The file a write to `path` must replace: `path` itself, or the end of the chain of links that
// starts there (which need not exist yet). Nothing for a loop.
std::optional<fs::path> resolveLinks(const fs::path& path) {
    fs::path current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
        const fs::path target = fs::read_symlink(current, ec);
        if (ec) return std::nullopt;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return std::nullopt;
}

std::string randomTag() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string tag;
    for (std::size_t i = 0; i < kTemporaryTagLength; ++i) tag += kAlphabet[pick(generator)];
    return tag;
}

std::string temporaryPrefix(const fs::path& target) {
    // Appended piece by piece: "." + std::string makes GCC 12's optimiser warn (-Wrestrict) about
    // a copy inside the library's own headers that cannot overlap.
    std::string prefix = ".";
    prefix += target.filename().string();
    prefix += kTemporaryInfix;
    return prefix;
}

bool writeAll(int fd, std::string_view contents) {
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Gives an open file a name in `folder` that no other file has; the name, or nothing with errno set.
std::optional<std::string> linkUnnamed(int fd, const fs::path& folder, const fs::path& target) {
    const std::string source = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        const std::string name = (folder / (temporaryPrefix(target) + randomTag())).string();
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

// A named temporary file, for file systems that cannot make unnamed ones.
int openNamedTemporary(const fs::path& folder, const fs::path& target, std::string& name) {
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        name = (folder / (temporaryPrefix(target) + randomTag())).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kNewFileMode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool sameBytes(const std::string& path, const std::string& contents) {
    const auto existing = readRegularFile(path, contents.size());
    return existing && *existing == contents;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::string_view contents, std::string* error) {
    const auto resolved = resolveLinks(fs::path(path));
    if (!resolved) {
        setError(error, "cannot follow the links at " + path, ELOOP);
        return false;
    }
    const fs::path target = *resolved;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(folder, ec);

    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    if (replacing && !S_ISREG(existing.st_mode)) {
        setError(error, "refusing to replace " + target.string() + ", which is not a regular file", EEXIST);
        return false;
    }

    Fd file;
    std::string named;  // set once the new file has a name in the folder
    file.fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
    const bool unnamed = file.fd >= 0;
    if (!unnamed) {
        file.fd = openNamedTemporary(folder, target, named);
        if (file.fd < 0) {
            setError(error, "cannot create a temporary file next to " + target.string(), errno);
            return false;
        }
    }
    auto fail = [&](const std::string& what) {
        const int code = errno;
        if (!named.empty()) ::unlink(named.c_str());
        setError(error, what, code);
        return false;
    };
    if (replacing && ::fchmod(file.fd, existing.st_mode & 07777) != 0) return fail("cannot set the mode of the new " + target.string());
    if (!writeAll(file.fd, contents)) return fail("cannot write the new " + target.string());
    if (::fsync(file.fd) != 0) return fail("cannot flush the new " + target.string());
    if (unnamed) {
        auto name = linkUnnamed(file.fd, folder, target);
        if (!name) return fail("cannot link the new " + target.string());
        named = *name;
    }
    const int closed = ::close(file.fd);
    file.fd = -1;
    if (closed != 0) return fail("cannot close the new " + target.string());
    if (::rename(named.c_str(), target.c_str()) != 0) return fail("cannot replace " + target.string());
    // The rename itself lives in the folder; flushing the folder makes it survive a power cut.
    if (const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

void removeStaleTemporaryFiles(const std::string& path) {
    // Writes land beside the file a link points to; older ones landed beside the link itself.
    std::vector<fs::path> targets{fs::path(path)};
    if (const auto resolved = resolveLinks(targets.front()); resolved && *resolved != targets.front())
        targets.push_back(*resolved);
    for (const auto& target : targets) {
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        const std::string prefix = temporaryPrefix(target);
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) continue;
        std::vector<std::string> stale;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() == prefix.size() + kTemporaryTagLength && name.compare(0, prefix.size(), prefix) == 0)
                stale.push_back(name);
        }
        ::closedir(dir);
        for (const auto& name : stale) ::unlinkat(AT_FDCWD, (folder / name).c_str(), 0);
    }
}

std::optional<std::string> keepBrokenFile(const std::string& path, const std::optional<std::string>& contents) {
    for (int index = 0; index < kMaxBrokenCopies; ++index) {
        std::string candidate = path + kBrokenSuffix;
        if (index > 0) candidate.append(".").append(std::to_string(index));
        if (contents) {
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kNewFileMode);
            if (fd < 0) {
                if (errno != EEXIST) return std::nullopt;
                if (sameBytes(candidate, *contents)) return candidate;
                continue;
            }
            const bool ok = writeAll(fd, *contents) && ::fsync(fd) == 0;
            ::close(fd);
            if (!ok) {
                ::unlink(candidate.c_str());
                return std::nullopt;
            }
            return candidate;
        }
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
        // A file system without the no-replace rename: a hard link of the entry (never followed)
        // refuses an existing name just as well.
        if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), 0) == 0) {
            ::unlink(path.c_str());
            return candidate;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace platform
