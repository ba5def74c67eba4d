/*
 * Writes a generated Applications folder to disk for scan benchmarks. The constructor makes the
 * temporary base, then writes each bundle in one of two layouts: flat, or nested with category
 * folders and uneven strings tables. With hostile set, it then adds pipes, device links, large
 * files and a deep folder chain. The destructor removes the whole base.
 */
#include "bench/support/BundleTree.h"

#include "bench/support/BenchWorld.h"
#include "platform/foundation/PropertyList.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vnbench {

namespace {

// Parent folders are made first so callers can name any depth; truncating means a rewrite leaves
// exactly `contents`.
void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// Identifier and names carry the index so bundles stay distinct: index 3 gives "App 3" and, being
// odd, a binary plist.
std::string infoPlist(int index) {
    const std::string name = "App " + std::to_string(index);
    platform::PropertyList::Dictionary dict{
        {"CFBundleIdentifier", "com.example.bench.app" + std::to_string(index)},
        {"CFBundleName", name},
        {"CFBundleDisplayName", name},
        {"CFBundleExecutable", "app"},
        {"CFBundleIconFile", "AppIcon"},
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

// In .strings syntax the display name carries the index, while CFBundleName is the same "App" in
// every bundle.
std::string englishTable(int index) {
    return "/* English */\n\"CFBundleDisplayName\" = \"App " + std::to_string(index) + "\";\n\"CFBundleName\" = \"App\";\n";
}

// The Chinese counterpart of englishTable: "应用 <index>" as display name and "应用" as bundle name.
std::string chineseTable(int index) {
    return "/* 简体中文 */\n\"CFBundleDisplayName\" = \"应用 " + std::to_string(index) + "\";\n\"CFBundleName\" = \"应用\";\n";
}

// Where the nested tree puts bundle `index`: most straight in the folder, some in categories.
std::string nestedFolderOf(int index) {
    // For example 9 gives "Utilities/", 19 "Games/" and 29 "Developer/Tools/", two levels down; 59
    // wraps back to Utilities; any index not ending in 9 gives "".
    static const char* const categories[] = {"Utilities", "Games", "Developer/Tools", "Office", "Graphics/Editors"};
    if (index % 10 != 9) return {};
    return std::string(categories[(index / 10) % 5]) + "/";
}

}  // namespace

// The hostile entries pick files by position here (0 Info.plist, 1 en, 3 zh-Hans), so the order
// must not change.
const std::vector<std::string>& BundleTree::bundleFiles() {
    static const std::vector<std::string> files = {
        "Contents/Info.plist",
        "Contents/Resources/en.lproj/InfoPlist.strings",
        "Contents/Resources/Base.lproj/InfoPlist.strings",
        "Contents/Resources/zh-Hans.lproj/InfoPlist.strings",
    };
    return files;
}

void BundleTree::addNestedBundle(int index) {
    const std::filesystem::path bundle = applications_ + "/" + nestedFolderOf(index) + "App " + std::to_string(index) + ".app";
    const std::filesystem::path resources = bundle / "Contents/Resources";
    writeFile(bundle / "Contents/Info.plist", infoPlist(index));
    writeFile(bundle / "Contents/PkgInfo", "APPL????");
    writeFile(bundle / "Contents/MacOS/app", "#!/bin/sh\n");
    writeFile(bundle / "Contents/_CodeSignature/CodeResources", "<plist/>");
    writeFile(resources / "AppIcon.icns", std::string(64, '\0'));
    writeFile(resources / "Assets.car", std::string(64, '\0'));
    writeFile(resources / "Base.lproj/MainMenu.nib", std::string(32, '\0'));
    // Branch order matters: 15 and 31 also satisfy index % 8 == 7 but get no table. The Base-only
    // case is 7, 23, 39 and so on.
    if (index % 16 == 15) {
        // No strings table at all: the names come from Info.plist.
    } else if (index % 8 == 7) {
        writeFile(resources / "Base.lproj/InfoPlist.strings", englishTable(index));
    } else {
        writeFile(resources / "en.lproj/InfoPlist.strings", englishTable(index));
        writeFile(resources / "en.lproj/Localizable.strings", "\"OK\" = \"OK\";\n");
    }
    // The Chinese table is skipped for 3, 7, 11, 15 and so on, independently of the English branch
    // above.
    if (index % 4 != 3) writeFile(resources / "zh-Hans.lproj/InfoPlist.strings", chineseTable(index));
    for (const char* language : {"de", "fr", "ja", "es"}) {
        writeFile(resources / (std::string(language) + ".lproj/Localizable.strings"), "\"OK\" = \"OK\";\n");
    }
}

// applications_ depends on base_ being made first, and hostile entries come after the bundles in
// the same folder.
BundleTree::BundleTree(int count, bool hostile, Shape shape) {
    base_ = makeTemporaryFolder("tree");
    applications_ = base_ + "/Applications";
    for (int i = 0; i < count; ++i) {
        if (shape == Shape::nested) {
            addNestedBundle(i);
            continue;
        }
        const std::filesystem::path bundle = applications_ + "/App " + std::to_string(i) + ".app";
        writeFile(bundle / "Contents/Info.plist", infoPlist(i));
        writeFile(bundle / "Contents/Resources/en.lproj/InfoPlist.strings", englishTable(i));
        writeFile(bundle / "Contents/Resources/zh-Hans.lproj/InfoPlist.strings", chineseTable(i));
        writeFile(bundle / "Contents/MacOS/app", "#!/bin/sh\n");
    }
    if (hostile) addHostileEntries();
}

void BundleTree::addHostileEntries() {
    namespace fs = std::filesystem;
    constexpr int kCopies = 6;
    constexpr int kChainDepth = 2024;
    // 60u << 20 is 60 MiB of spaces, held in memory once as `huge` and written to every copy.
    constexpr std::uintmax_t kHugeBytes = 60u << 20;
    // 80 MiB, reached through resize_file without writing the bytes.
    constexpr std::uintmax_t kSparseBytes = 80u << 20;
    const std::string huge(static_cast<std::size_t>(kHugeBytes), ' ');
    for (int copy = 0; copy < kCopies; ++copy) {
        // Makes one hostile bundle with its en and zh-Hans folders and counts it. Six kinds times
        // kCopies gives 36 listed bundles; the folder chain is not counted.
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
            // A valid Info.plist, but the en table links to /dev/zero and the zh-Hans table is a
            // pipe; the Base table is absent.
            const auto path = bundle("strings");
            writeFile(path / files[0], infoPlist(copy));
            fs::create_symlink("/dev/zero", path / files[1]);
            ::mkfifo((path / files[3]).c_str(), 0600);
        }
    }
    // Too long a path to make in one call: each level is made inside the one before.
    int fd = ::open(applications_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Each level is made and opened relative to the previous descriptor, so every call names one
    // component. A failed open ends the loop early.
    for (int level = 0; level < kChainDepth && fd >= 0; ++level) {
        const char* name = level == 0 ? "Hostile chain" : "d";
        ::mkdirat(fd, name, 0700);
        // The next level is opened before the current descriptor is closed, keeping at most two
        // open.
        const int next = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd >= 0) ::close(fd);
}

BundleTree::~BundleTree() {
    // The error_code form keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
}

}  // namespace vnbench
