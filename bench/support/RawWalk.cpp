#include "bench/support/RawWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "bench/support/BundleTree.h"

namespace vnbench {

size_t readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buffer[16384];
    size_t total = 0;
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) total += static_cast<size_t>(n);
    ::close(fd);
    return total;
}

size_t rawWalk(const std::string& folder) {
    size_t total = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string bundle = folder + "/" + entry->d_name;
        for (const auto& file : BundleTree::bundleFiles()) total += readWholeFile(bundle + "/" + file);
    }
    ::closedir(dir);
    return total;
}

}  // namespace vnbench
