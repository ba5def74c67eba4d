/*
 * Lists an application folder tree with readdir and reads each bundle's files byte for byte
 * without parsing them. walk() hands every .app entry to readBundle() without descending into it,
 * and recurses into other folders up to kMaxDepth.
 */
#include "bench/support/RawWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "bench/support/BundleTree.h"

namespace vnbench {

namespace {

// As deep as the scan goes into folders that are not bundles.
constexpr int kMaxDepth = 16;

// The name must be longer than four characters, so a bare ".app" is not a bundle.
bool endsWithApp(std::string_view name) { return name.size() > 4 && name.substr(name.size() - 4) == ".app"; }

// Info.plist, the English table (Base.lproj only when en.lproj gave none) and the Chinese table.
size_t readBundle(const std::string& bundle) {
    size_t total = 0;
    bool englishRead = false;
    for (const auto& file : BundleTree::bundleFiles()) {
        // Base.lproj files are skipped only after an en.lproj file has returned bytes.
        if (englishRead && file.find("/Base.lproj/") != std::string::npos) continue;
        const size_t n = readWholeFile(bundle + "/" + file);
        if (n > 0 && file.find("/en.lproj/") != std::string::npos) englishRead = true;
        total += n;
    }
    return total;
}

size_t walk(const std::string& folder, int depth) {
    size_t total = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string path = folder + "/" + entry->d_name;
        if (endsWithApp(entry->d_name)) {
            total += readBundle(path);
        } else if (entry->d_type == DT_DIR && depth < kMaxDepth) {
            total += walk(path, depth + 1);
        }
    }
    ::closedir(dir);
    return total;
}

}  // namespace

size_t readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // Bytes are only counted; a read error ends the loop and keeps the count so far.
    char buffer[16384];
    size_t total = 0;
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) total += static_cast<size_t>(n);
    ::close(fd);
    return total;
}

size_t rawWalk(const std::string& folder) { return walk(folder, 0); }

}  // namespace vnbench
