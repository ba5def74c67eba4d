/*
 * Unpacks a tar or zip update archive into a folder with libarchive, reading the file twice.
 * unpack derives a byte budget from the archive's size, then checkEntries reads every header
 * without writing anything. It refuses bad names, hard links, special files, links that leave the
 * tree, too many entries or declared sizes over the budget. Only after that pass does extractInto
 * reopen the archive and write each entry under the folder, counting the bytes it writes against
 * the same budget and checking for cancellation.
 */
#include "platform/update/ArchiveUnpacker.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>


namespace platform::update {

namespace fs = std::filesystem;

namespace {

// Deleters free the libarchive handles on every early return of the passes below.
struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;

Reader openReader(const std::string& path) {
    Reader reader(archive_read_new());
    if (!reader) return nullptr;
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    archive_read_support_format_zip(reader.get());
    // A failed open returns null, and the deleter frees the half-made reader.
    if (archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) return nullptr;
    return reader;
}

// The components of a relative path with "." dropped; nothing when it is absolute, empty or uses "..".
std::optional<std::vector<std::string>> safeComponents(const std::string& path) {
    // For example "./app/bin/" gives {"app", "bin"}, while "/etc", "a/../b" and "." alone give
    // nothing.
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    for (const auto& part : fs::path(path)) {
        const std::string p = part.string();
        if (p.empty() || p == ".") continue;
        if (p == "..") return std::nullopt;
        parts.push_back(p);
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

// Whether a link's target stays inside the tree. Targets are read strictly: relative and without any
// "..", because a lexical reading of ".." goes wrong as soon as another link of the archive lies on
// the way.
bool linkStaysInside(const std::string& target) {
    if (target.empty() || target.front() == '/') return false;
    for (const auto& part : fs::path(target)) {
        if (part == "..") return false;
    }
    return true;
}

// Whether a name holds a byte below the space (a newline, a tab, an escape).
bool hasControlCharacters(const std::string& name) {
    for (const char ch : name) {
        // DEL (0x7f) is refused as well; bytes of 0x80 and above pass, so UTF-8 names are kept.
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return true;
    }
    return false;
}

// The unpacked size `limits` allow for an archive of `archiveBytes`.
uint64_t allowedBytes(const UnpackLimits& limits, uint64_t archiveBytes) {
    // The product is clamped at UINT64_MAX instead of wrapping, and a ratio of 0 divides by 1
    // instead. With the defaults a 10 MiB archive gets max(64 MiB, 500 MiB) = 500 MiB, a 1 MiB
    // archive gets the 64 MiB allowance, and a 30 MiB archive would get 1500 MiB but is held to 1
    // GiB.
    const uint64_t byRatio = archiveBytes > UINT64_MAX / std::max<uint64_t>(limits.maximumRatio, 1)
                                 ? UINT64_MAX
                                 : archiveBytes * limits.maximumRatio;
    return std::min(limits.maximumBytes, std::max(limits.ratioAllowance, byRatio));
}

const char* tooLargeError() { return "the update archive unpacks to more than is allowed"; }

// First pass: headers only, with entry data skipped by the reader; the first entry that breaks a
// rule stops it with the reason in *error, which unpack makes sure is never null.
bool checkEntries(const std::string& archivePath, const UnpackLimits& limits, uint64_t allowed, std::string* error) {
    Reader reader = openReader(archivePath);
    if (!reader) {
        *error = "the update archive cannot be read";
        return false;
    }
    archive_entry* entry = nullptr;
    uint64_t count = 0;
    uint64_t declared = 0;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const char* rawName = archive_entry_pathname(entry);
        // A header without a name becomes the empty string, which the path check refuses.
        const std::string name = rawName ? rawName : "";
        const auto components = safeComponents(name);
        if (!components || hasControlCharacters(name)) {
            *error = "the update archive holds an unsafe path: " + name.substr(0, 200);
            return false;
        }
        if (archive_entry_hardlink(entry)) {
            *error = "the update archive holds a hard link: " + name;
            return false;
        }
        switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
            // Unset or zero sizes add nothing here; such entries are still held to the budget by
            // the byte count in extractInto.
            if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
                declared += static_cast<uint64_t>(archive_entry_size(entry));
            }
            break;
        case AE_IFDIR:
            break;
        case AE_IFLNK: {
            const char* target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(target)) {
                *error = "the update archive holds a link leaving its folder: " + name;
                return false;
            }
            break;
        }
        default:
            *error = "the update archive holds a special file: " + name;
            return false;
        }
        // Both limits are tested after each accepted entry, so an archive is refused as soon as a
        // running total passes its limit, without reading on to the end.
        if (++count > limits.maximumEntries) {
            *error = "the update archive holds more entries than are allowed";
            return false;
        }
        if (declared > allowed) {
            *error = tooLargeError();
            return false;
        }
    }
    // Any other status, warnings included, ends the loop and is taken as damage.
    if (status != ARCHIVE_EOF) {
        *error = "the update archive is damaged";
        return false;
    }
    if (count == 0) {
        *error = "the update archive is empty";
        return false;
    }
    return true;
}

// Second pass, run only after checkEntries accepted the same file, so each name is already known
// to be relative and free of "..".
bool extractInto(const std::string& archivePath, const fs::path& folder, uint64_t allowed,
                 const std::atomic<bool>* cancelled, std::string* error) {
    Reader reader = openReader(archivePath);
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) {
        *error = "the update archive cannot be read";
        return false;
    }
    // Paths become absolute below (inside the folder), so of the library's own refusals only the
    // one of ".." applies; the rest were checked above.
    archive_write_disk_set_options(writer.get(),
                                   ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    // Tested before each header and each data block; on cancellation the reason is recorded and
    // the caller returns false, keeping what was already written.
    const auto stopped = [cancelled, error] {
        if (!cancelled || !cancelled->load()) return false;
        *error = "the update was cancelled";
        return true;
    };
    uint64_t written = 0;
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        if (stopped()) return false;
        // Joining a checked relative name puts the entry under the folder: folder /tmp/u and entry
        // app/bin give /tmp/u/app/bin.
        const fs::path target = folder / archive_entry_pathname(entry);
        archive_entry_set_pathname(entry, target.c_str());
        // Permissions of the archive, without set-id bits or write access for others.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        // The header is written with the masked mode, so an entry marked 04777 is made with 0755.
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            *error = std::string("the update could not be unpacked: ") + archive_error_string(writer.get());
            return false;
        }
        if (archive_entry_filetype(entry) == AE_IFREG) {
            const void* block;
            size_t size;
            la_int64_t offset;
            int r;
            while ((r = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                // Counting real blocks holds to the budget formats whose headers give no size, and
                // the test comes before the write, so the block that passes the limit is never
                // written.
                written += size;
                if (written > allowed) {
                    *error = tooLargeError();
                    return false;
                }
                if (stopped()) return false;
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                    *error = std::string("the update could not be written: ") + archive_error_string(writer.get());
                    return false;
                }
            }
            if (r != ARCHIVE_EOF) {
                *error = "the update archive is damaged";
                return false;
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            *error = std::string("the update could not be written: ") + archive_error_string(writer.get());
            return false;
        }
    }
    if (status != ARCHIVE_EOF) {
        *error = "the update archive is damaged";
        return false;
    }
    // Closing lets libarchive apply what it deferred, such as folder times and permissions, so a
    // failure here fails the unpack.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        *error = "the update could not be written";
        return false;
    }
    return true;
}

}  // namespace

bool ArchiveUnpacker::unpack(const std::string& archivePath, const std::string& folder, const UnpackLimits& limits,
                             std::string* error, const std::atomic<bool>* cancelled) {
    std::string scratch;
    // A local string stands in for a null error pointer, so the helpers can always write their
    // reason.
    if (!error) error = &scratch;
    std::error_code ec;
    // The archive's size on disk feeds the ratio limit, so it is needed before either pass.
    const auto archiveBytes = fs::file_size(archivePath, ec);
    if (ec) {
        *error = "the update archive cannot be read";
        return false;
    }
    const uint64_t allowed = allowedBytes(limits, archiveBytes);
    if (!checkEntries(archivePath, limits, allowed, error)) return false;
    // The folder is made only after the whole archive passed the check, so a refused archive
    // leaves nothing on disk.
    fs::create_directories(folder, ec);
    if (ec) {
        *error = "the update could not be unpacked: " + ec.message();
        return false;
    }
    return extractInto(archivePath, folder, allowed, cancelled, error);
}

}  // namespace platform::update
