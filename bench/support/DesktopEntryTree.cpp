/*
 * Generates an XDG data tree for desktop-entry scan benchmarks: a hicolor index.theme, then per
 * entry a .desktop file with many translations plus matching PNG and SVG icons. The constructor
 * then points XDG_DATA_HOME and XDG_DATA_DIRS into the tree, and the destructor removes it.
 * rawEntryWalk measures the least a scan must read.
 */
#include "bench/support/DesktopEntryTree.h"
#include "bench/support/RawWalk.h"

#include <dirent.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vnbench {

namespace {

// Every size is declared in index.theme, but only 48, 128 and 256 receive PNG files.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};
// 36 locales, each adding one Name and one Comment line to every entry.
constexpr const char* kTranslations[] = {"ar", "bg", "ca", "cs", "da", "de", "el", "en_GB", "es", "et", "eu", "fi",
                                         "fr", "gl", "he", "hu", "id", "it", "ja", "ko", "lt", "nb", "nl", "pl",
                                         "pt", "pt_BR", "ro", "ru", "sk", "sl", "sr", "sv", "tr", "uk", "zh_CN", "zh_TW"};

void write(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// For index 2 the entry has Name=Application 2, Name[de]=Application 2 (de) and Icon=bench-app-2,
// the same stem as its icon files.
std::string entry(int index) {
    const std::string name = "Application " + std::to_string(index);
    std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\n";
    for (const char* locale : kTranslations) text += std::string("Name[") + locale + "]=" + name + " (" + locale + ")\n";
    text += "GenericName=Sample Tool\nComment=Does what sample tools do\n";
    for (const char* locale : kTranslations) text += std::string("Comment[") + locale + "]=Does what sample tools do\n";
    text += "Exec=true %U\nIcon=bench-app-" + std::to_string(index) +
            "\nTerminal=false\nCategories=Utility;\nKeywords=sample;tool;\nStartupNotify=true\nMimeType=text/plain;\n";
    return text;
}

}  // namespace

DesktopEntryTree::DesktopEntryTree(int count) {
    // A writable array, because mkdtemp replaces the XXXXXX in place.
    char pattern[] = "/tmp/vennic-bench-entries-XXXXXX";
    base_ = ::mkdtemp(pattern);
    const std::filesystem::path data = std::filesystem::path(base_) / "share";
    applications_ = (data / "applications").string();
    // Directories lists "16x16/apps" through "512x512/apps" as Threshold groups and ends with
    // scalable/apps, whose group spans 16 to 512.
    std::string index = "[Icon Theme]\nName=Hicolor\nDirectories=";
    std::string groups;
    for (int size : kIconSizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size) + "/apps";
        index += folder + ",";
        groups += "[" + folder + "]\nSize=" + std::to_string(size) + "\nType=Threshold\n";
    }
    index += "scalable/apps\n";
    groups += "[scalable/apps]\nSize=16\nMinSize=16\nMaxSize=512\nType=Scalable\n";
    write(data / "icons/hicolor/index.theme", index + groups);
    for (int i = 0; i < count; ++i) {
        write(std::filesystem::path(applications_) / ("org.example.App" + std::to_string(i) + ".desktop"), entry(i));
        const std::string icon = "bench-app-" + std::to_string(i);
        for (int size : {48, 128, 256}) {
            write(data / "icons/hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / (icon + ".png"), "png");
        }
        write(data / "icons/hicolor/scalable/apps" / (icon + ".svg"), "<svg/>");
    }
    ::setenv("XDG_DATA_HOME", (std::filesystem::path(base_) / "home-data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", data.c_str(), 1);
}

DesktopEntryTree::~DesktopEntryTree() {
    // The error_code form keeps the destructor from throwing.
    std::error_code error;
    std::filesystem::remove_all(base_, error);
}

// Names starting with '.' are skipped, which covers "." and ".." and hidden files. An unopenable
// folder gives 0, and the result is the sum of readWholeFile over the rest.
size_t rawEntryWalk(const std::string& folder) {
    size_t total = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    while (const dirent* item = ::readdir(dir)) {
        if (item->d_name[0] != '.') total += readWholeFile(folder + "/" + item->d_name);
    }
    ::closedir(dir);
    return total;
}

}  // namespace vnbench
