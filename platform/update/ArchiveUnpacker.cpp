#include "platform/update/ArchiveUnpacker.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/foundation/ProgramIdentity.h"

namespace platform::update {

namespace fs = std::filesystem;

namespace {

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
    if (archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) return nullptr;
    return reader;
}

// The components of a relative path with "." dropped; nothing when it is absolute, empty or uses "..".
std::optional<std::vector<std::string>> safeComponents(const std::string& path) {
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

bool checkEntries(const std::string& archivePath, std::string* error) {
    Reader reader = openReader(archivePath);
    if (!reader) {
        *error = "the update archive cannot be read";
        return false;
    }
    archive_entry* entry = nullptr;
    int count = 0;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        const auto components = safeComponents(name);
        if (!components) {
            *error = "the update archive holds an unsafe path: " + name;
            return false;
        }
        if (archive_entry_hardlink(entry)) {
            *error = "the update archive holds a hard link: " + name;
            return false;
        }
        switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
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
        ++count;
    }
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

bool extractInto(const std::string& archivePath, const fs::path& staging, std::string* error) {
    Reader reader = openReader(archivePath);
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) {
        *error = "the update archive cannot be read";
        return false;
    }
    // Paths become absolute below (inside the staging folder), so of the library's own refusals only
    // the one of ".." applies; the rest were checked above.
    archive_write_disk_set_options(writer.get(),
                                   ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const fs::path target = staging / archive_entry_pathname(entry);
        archive_entry_set_pathname(entry, target.c_str());
        // Permissions of the archive, without set-id bits or write access for others.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            *error = std::string("the update could not be unpacked: ") + archive_error_string(writer.get());
            return false;
        }
        if (archive_entry_size(entry) > 0) {
            const void* block;
            size_t size;
            la_int64_t offset;
            int r;
            while ((r = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                    *error = "the update could not be written";
                    return false;
                }
            }
            if (r != ARCHIVE_EOF) {
                *error = "the update archive is damaged";
                return false;
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            *error = "the update could not be written";
            return false;
        }
    }
    if (status != ARCHIVE_EOF) {
        *error = "the update archive is damaged";
        return false;
    }
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

// Moves every file and link of `staging` to the same place under `destination`; folders are made.
bool moveIntoPlace(const fs::path& staging, const fs::path& destination, std::string* error) {
    std::error_code ec;
    // Listed first, so the tree is not walked while it is being emptied.
    std::vector<fs::path> entries;
    for (auto it = fs::recursive_directory_iterator(staging, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        entries.push_back(it->path());
    }
    for (const fs::path& path : entries) {
        if (ec) break;
        const fs::path target = destination / path.lexically_relative(staging);
        const fs::file_status status = fs::symlink_status(path, ec);
        if (ec) break;
        const fs::file_status existing = fs::symlink_status(target);
        if (fs::is_directory(status)) {
            if (fs::is_symlink(existing) || fs::is_regular_file(existing)) fs::remove(target, ec);
            if (!ec) fs::create_directories(target, ec);
        } else {
            if (fs::is_directory(existing)) fs::remove_all(target, ec);
            if (!ec) fs::rename(path, target, ec);
        }
    }
    if (ec) {
        *error = "the update could not be moved into place: " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

bool ArchiveUnpacker::unpack(const std::string& archivePath, const std::string& destination, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    if (!checkEntries(archivePath, error)) return false;

    std::error_code ec;
    fs::create_directories(destination, ec);
    // A hidden folder beside what it replaces, so the move into place stays on one file system.
    std::string staged = ".";
    staged += ProgramIdentity::current().folderName;
    staged += "-update-XXXXXX";
    std::string pattern = (fs::path(destination) / staged).string();
    if (!::mkdtemp(pattern.data())) {
        *error = "the install folder cannot be written";
        return false;
    }
    const fs::path staging = pattern;
    const bool ok = extractInto(archivePath, staging, error) && moveIntoPlace(staging, destination, error);
    fs::remove_all(staging, ec);
    return ok;
}

}  // namespace platform::update
