#include "bench/support/BundleTree.h"

#include "platform/foundation/PropertyList.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vnbench {

namespace {

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string infoPlist(int index) {
    const std::string name = "App " + std::to_string(index);
    platform::PropertyList::Dictionary dict{
        {"CFBundleIdentifier", "com.example.bench.app" + std::to_string(index)},
        {"CFBundleName", name},
        {"CFBundleDisplayName", name},
        {"CFBundleExecutable", "app"},
        {"CFBundlePackageType", "APPL"},
        {"CFBundleShortVersionString", "1.0"},
        {"CFBundleVersion", "100"},
        {"LSMinimumSystemVersion", "12.0"},
        {"NSHighResolutionCapable", true},
    };
    const platform::PropertyList plist(std::move(dict));
    // Real application folders hold both forms; alternate so the reader pays for each.
    return index % 2 == 0 ? plist.toXML() : plist.toBinary();
}

}  // namespace

const std::vector<std::string>& BundleTree::bundleFiles() {
    static const std::vector<std::string> files = {
        "Contents/Info.plist",
        "Contents/Resources/en.lproj/InfoPlist.strings",
        "Contents/Resources/zh-Hans.lproj/InfoPlist.strings",
    };
    return files;
}

BundleTree::BundleTree(int count, bool hostile) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vennic-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    applications_ = base_ + "/Applications";
    for (int i = 0; i < count; ++i) {
        const std::filesystem::path bundle = applications_ + "/App " + std::to_string(i) + ".app";
        const auto& files = bundleFiles();
        writeFile(bundle / files[0], infoPlist(i));
        writeFile(bundle / files[1], "/* English */\n\"CFBundleDisplayName\" = \"App " + std::to_string(i) +
                                         "\";\n\"CFBundleName\" = \"App\";\n");
        writeFile(bundle / files[2], "/* 简体中文 */\n\"CFBundleDisplayName\" = \"应用 " + std::to_string(i) +
                                         "\";\n\"CFBundleName\" = \"应用\";\n");
        writeFile(bundle / "Contents/MacOS/app", "#!/bin/sh\n");
    }
    if (hostile) addHostileEntries();
}

void BundleTree::addHostileEntries() {
    namespace fs = std::filesystem;
    constexpr int kCopies = 6;
    constexpr int kChainDepth = 2024;
    constexpr std::uintmax_t kHugeBytes = 60u << 20;
    constexpr std::uintmax_t kSparseBytes = 80u << 20;
    const std::string huge(static_cast<std::size_t>(kHugeBytes), ' ');
    for (int copy = 0; copy < kCopies; ++copy) {
        auto bundle = [&](const std::string& kind) {
            const fs::path path = applications_ + "/Hostile " + kind + " " + std::to_string(copy) + ".app";
            fs::create_directories(path / "Contents/Resources/en.lproj");
            fs::create_directories(path / "Contents/Resources/zh-Hans.lproj");
            ++listedHostile_;
            return path;
        };
        const auto& files = bundleFiles();
        ::mkfifo((bundle("fifo") / files[0]).c_str(), 0600);
        fs::create_symlink("/dev/zero", bundle("zero") / files[0]);
        fs::create_symlink("/dev/urandom", bundle("random") / files[0]);
        writeFile(bundle("huge") / files[0], huge);
        {
            const auto path = bundle("sparse") / files[0];
            writeFile(path, "");
            fs::resize_file(path, kSparseBytes);
        }
        {
            const auto path = bundle("strings");
            writeFile(path / files[0], infoPlist(copy));
            fs::create_symlink("/dev/zero", path / files[1]);
            ::mkfifo((path / files[2]).c_str(), 0600);
        }
    }
    // Too long a path to make in one call: each level is made inside the one before.
    int fd = ::open(applications_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < kChainDepth && fd >= 0; ++level) {
        const char* name = level == 0 ? "Hostile chain" : "d";
        ::mkdirat(fd, name, 0700);
        const int next = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd >= 0) ::close(fd);
}

BundleTree::~BundleTree() {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
}

}  // namespace vnbench
