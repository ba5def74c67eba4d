#include "bench/support/BundleTree.h"

#include "platform/foundation/PropertyList.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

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

BundleTree::BundleTree(int count) {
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
}

BundleTree::~BundleTree() {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
}

}  // namespace vnbench
