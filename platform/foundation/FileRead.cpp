#include "platform/foundation/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

void report(FileReadStatus* status, FileReadStatus value) {
    if (status) *status = value;
}

}  // namespace

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes, FileReadStatus* status) {
    return readRegularFileAt(AT_FDCWD, path, maxBytes, status);
}

std::optional<std::string> readRegularFileAt(int directory, const std::string& path, std::size_t maxBytes,
                                             FileReadStatus* status) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        report(status, FileReadStatus::missing);
        return std::nullopt;
    }
    const int fd = ::openat(directory, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        report(status, errno == ENOENT || errno == ENOTDIR ? FileReadStatus::missing : FileReadStatus::unreadable);
        return std::nullopt;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        report(status, FileReadStatus::unreadable);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        report(status, FileReadStatus::notRegular);
        return std::nullopt;
    }
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > maxBytes) {
        report(status, FileReadStatus::tooLarge);
        return std::nullopt;
    }

    // The size is a hint: the file may grow or shrink while it is read, and the limit still holds.
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > maxBytes) {
                report(status, FileReadStatus::tooLarge);
                return std::nullopt;
            }
            bytes.resize(std::min(maxBytes + 1, bytes.size() * 2));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            report(status, FileReadStatus::unreadable);
            return std::nullopt;
        }
        if (n == 0) break;
        const bool shortRead = static_cast<std::size_t>(n) < bytes.size() - filled;
        filled += static_cast<std::size_t>(n);
        // A regular file that gives fewer bytes than asked for is at its end: asking again only to
        // hear so costs a call into the kernel for every file read.
        if (shortRead) break;
    }
    if (filled > maxBytes) {
        report(status, FileReadStatus::tooLarge);
        return std::nullopt;
    }
    bytes.resize(filled);
    report(status, FileReadStatus::ok);
    return bytes;
}

}  // namespace platform
