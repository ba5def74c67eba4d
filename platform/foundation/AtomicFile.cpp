#include "platform/foundation/AtomicFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace platform {

namespace {

constexpr mode_t kFileMode = 0644;

void setError(std::string* error, const std::string& what) {
    if (error) {
        *error = what + ": " + std::strerror(errno);
    }
}

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return home;
    }
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        return pw->pw_dir;
    }
    return "/";
}

}  // namespace

std::string configHomeDirectory() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        return xdg;
    }
    return homeDirectory() + "/.config";
}

bool writeFileAtomically(const std::string& path, std::string_view contents, std::string* error) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(folder, ec);

    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        setError(error, "cannot create a temporary file next to " + path);
        return false;
    }
    const std::string temp(name.data());
    auto fail = [&](const std::string& what) {
        setError(error, what);
        close(fd);
        unlink(temp.c_str());
        return false;
    };
    if (fchmod(fd, kFileMode) != 0) {
        return fail("cannot set the mode of " + temp);
    }
    size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail("cannot write " + temp);
        }
        written += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) {
        return fail("cannot flush " + temp);
    }
    if (close(fd) != 0) {
        setError(error, "cannot close " + temp);
        unlink(temp.c_str());
        return false;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        setError(error, "cannot replace " + path);
        unlink(temp.c_str());
        return false;
    }
    // The rename itself lives in the folder; flushing the folder makes it survive a power cut.
    if (const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

}  // namespace platform
