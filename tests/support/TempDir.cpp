#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "platform/foundation/AtomicFile.h"

namespace vntest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vennic-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// The launcher writes some files in the background: a test that reads, writes or removes its files
// sees them only after every write handed over has landed.
TempDir::~TempDir() {
    platform::waitForBackgroundWrites();
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& relative, std::string_view contents) const {
    platform::waitForBackgroundWrites();
    auto full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return full;
}

std::filesystem::path TempDir::mkdir(const std::string& relative) const {
    auto full = path_ / relative;
    std::filesystem::create_directories(full);
    return full;
}

std::string readFile(const std::filesystem::path& path) {
    platform::waitForBackgroundWrites();
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace vntest
