#include "catalogue/VNLayoutStorage.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>

#include "catalogue/VNAppLoader.h"
#include "catalogue/VNLocalizedText.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Collation.h"

namespace {

constexpr const char* kLayoutFolderName = "Vennic";
constexpr const char* kLayoutFileName = "layout.json";
constexpr const char* kDefaultDataHome = ".local/share";
// Hidden, so a file manager never shows a half-written temporary next to the layout.
constexpr const char* kTemporaryPattern = ".layout.json.XXXXXX";

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// The XDG rule: a relative $XDG_DATA_HOME is invalid and ignored.
std::string dataHome() {
    if (const char* value = std::getenv("XDG_DATA_HOME"); value && value[0] == '/') return value;
    return (std::filesystem::path(homeFolder()) / kDefaultDataHome).string();
}

bool writeAll(int fd, const std::string& data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// The new content goes to a temporary file in the same folder, reaches the disk, and only then
// replaces the old file by a rename, which is atomic; the folder is synced last so the rename itself
// survives a power cut. At any moment the layout file is either the old one or the new one.
bool writeFileAtomically(const std::string& path, const std::string& data) {
    const std::filesystem::path target(path);
    const std::string folder = target.parent_path().string();
    std::string temporary = (target.parent_path() / kTemporaryPattern).string();

    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

std::optional<std::string> readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string data;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;  // also a directory in place of the file
        }
        if (n == 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

bool pathExists(const std::string& path) {
    // A stored path with a NUL inside would be checked as its prefix ("/Applications\0x" as
    // "/Applications"); no such file can exist.
    if (path.find('\0') != std::string::npos) return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string lowercased(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// The last path component without its extension, as the file manager names a bundle.
std::string fileStem(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

using PathViews = std::unordered_set<std::string_view>;

void collectPaths(const VNStoredPages& pages, PathViews& into) {
    for (const auto& page : pages)
        for (const auto& item : page) {
            if (item.isApp()) {
                into.insert(item.path);
            } else {
                for (const auto& group : item.pageGroups) into.insert(group.begin(), group.end());
            }
        }
}

// The first occurrence of a path that exists is kept and marked; a path that does not exist is not
// marked, so a later occurrence is checked again.
template <typename Seen>
bool isFirstExisting(const std::string& path, Seen& seen) {
    if (seen.count(path) || !pathExists(path)) return false;
    seen.insert(path);
    return true;
}

std::vector<VNLayoutStorage::InitialFolderTemplate> makeTemplates() {
    auto lowerAll = [](std::initializer_list<const char*> ids) {
        std::set<std::string> out;
        for (const char* id : ids) out.insert(lowercased(id));
        return out;
    };
    std::vector<VNLayoutStorage::InitialFolderTemplate> templates;
    templates.push_back({
        "productivity",
        "folder.productivity",
        {"便笺", "文本编辑", "备忘录", "查找", "提醒事项", "电话", "信息", "地图", "播客", "股市", "家庭",
         "计算器", "facetime通话", "照片", "语音备忘录", "通讯率", "通讯录", "notes", "textedit", "reminders",
         "findmy", "phone", "messages", "maps", "podcasts", "stocks", "home", "calculator", "facetime", "photos",
         "voicememos", "contacts"},
        lowerAll({"com.apple.Notes", "com.apple.TextEdit", "com.apple.reminders", "com.apple.findmy",
                  "com.apple.mobilephone", "com.apple.MobileSMS", "com.apple.Maps", "com.apple.podcasts",
                  "com.apple.stocks", "com.apple.Home", "com.apple.calculator", "com.apple.FaceTime",
                  "com.apple.Photos", "com.apple.VoiceMemos", "com.apple.AddressBook"}),
    });
    templates.push_back({
        "other",
        "folder.other",
        {"磁盘工具", "打印中心", "放大器", "活动监视器", "脚本编辑器", "截屏", "控制台", "蓝牙文件交换",
         "旁白实用工具", "屏幕共享", "启动转换助理", "迁移助手", "色彩同步实用工具", "数码测色计", "系统信息",
         "音频midi设置", "终端", "airport实用工具", "grapher", "quicktimeplayer", "siri", "图像捕捉", "字体册",
         "快捷指令", "提示", "时间机器", "自动操作", "词典", "语音备忘录", "调度中心", "预览", "diskutility",
         "printcenter", "magnifier", "activitymonitor", "scripteditor", "screenshot", "console",
         "bluetoothfileexchange", "voiceoverutility", "screensharing", "bootcampassistant", "migrationassistant",
         "colorsyncutility", "digitalcolormeter", "systeminformation", "audiomidisetup", "terminal",
         "airportutility", "imagecapture", "fontbook", "shortcuts", "tips", "timemachine", "automator",
         "dictionary", "voicememos", "missioncontrol", "preview"},
        lowerAll({"com.apple.DiskUtility", "com.apple.printcenter", "com.apple.Magnifier",
                  "com.apple.ActivityMonitor", "com.apple.ScriptEditor2", "com.apple.screenshot.launcher",
                  "com.apple.Console", "com.apple.BluetoothFileExchange", "com.apple.VoiceOverUtility",
                  "com.apple.ScreenSharing", "com.apple.bootcampassistant", "com.apple.MigrationAssistant",
                  "com.apple.ColorSyncUtility", "com.apple.DigitalColorMeter", "com.apple.SystemProfiler",
                  "com.apple.AudioMIDISetup", "com.apple.Terminal", "com.apple.airport.airportutility",
                  "com.apple.grapher", "com.apple.QuickTimePlayerX", "com.apple.Siri", "com.apple.Image_Capture",
                  "com.apple.FontBook", "com.apple.shortcuts", "com.apple.Tips", "com.apple.TimeMachine",
                  "com.apple.Automator", "com.apple.Dictionary", "com.apple.VoiceMemos",
                  "com.apple.MissionControl", "com.apple.Preview"}),
    });
    return templates;
}

}  // namespace

namespace {

std::unique_ptr<VNLayoutStorage>& sharedStorage() {
    static auto* storage = new std::unique_ptr<VNLayoutStorage>(std::make_unique<VNLayoutStorage>());
    return *storage;
}

}  // namespace

VNLayoutStorage& VNLayoutStorage::shared() { return *sharedStorage(); }

void VNLayoutStorage::resetSharedForTesting() { sharedStorage() = std::make_unique<VNLayoutStorage>(); }

// ---- the file

std::string VNLayoutStorage::layoutFileURL() const {
    const std::filesystem::path folder = std::filesystem::path(dataHome()) / kLayoutFolderName;
    std::error_code ignored;  // an existing folder, or one that cannot be made, shows up at the write
    std::filesystem::create_directories(folder, ignored);
    return (folder / kLayoutFileName).string();
}

std::optional<VNStoredLayout> VNLayoutStorage::loadLayout() {
    const auto data = readWholeFile(layoutFileURL());
    if (!data) return std::nullopt;
    auto result = VNStoredLayoutCoding::decode(*data, untitledFolderName());
    if (!result.layout) return std::nullopt;
    memoryLayout = *result.layout;
    return result.layout;
}

void VNLayoutStorage::save(const VNStoredPages& pages, std::int64_t currentPage) {
    memoryLayout = VNStoredLayout{pages, currentPage};
    const auto data = VNStoredLayoutCoding::encode(*memoryLayout);
    if (!data) return;
    writeFileAtomically(layoutFileURL(), *data);
}

// ---- reconciliation and the first-use layout

const std::vector<VNLayoutStorage::InitialFolderTemplate>& VNLayoutStorage::initialFolderTemplates() const {
    if (templates_.empty()) templates_ = makeTemplates();
    return templates_;
}

std::string VNLayoutStorage::normalizedName(const std::string& name) {
    const icu::UnicodeString lower = icu::UnicodeString::fromUTF8(name).toLower(icu::Locale::getRoot());
    icu::UnicodeString kept;
    for (int32_t i = 0; i < lower.length();) {
        const UChar32 c = lower.char32At(i);
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) kept.append(c);
        i += U16_LENGTH(c);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

void VNLayoutStorage::sortByName(std::vector<VNAppInfo>& apps) {
    if (apps.size() < 2) return;
    const auto collator = platform::Collator::forCurrentLocale();
    std::stable_sort(apps.begin(), apps.end(),
                     [&](const VNAppInfo& a, const VNAppInfo& b) { return collator->compare(a.name, b.name) < 0; });
}

const VNLayoutStorage::InitialFolderTemplate* VNLayoutStorage::matchingTemplate(
    const VNAppInfo& app, const std::vector<InitialFolderTemplate>& templates) {
    std::set<std::string> candidates{normalizedName(app.name), normalizedName(app.englishName),
                                     normalizedName(app.pinyinSourceName), normalizedName(fileStem(app.path))};
    candidates.erase(std::string());
    const std::string identifier = lowercased(VNAppLoader::bundleIdentifier(app.path));

    for (const auto& folderTemplate : templates) {
        if (!identifier.empty() && folderTemplate.bundleIDs.count(identifier)) return &folderTemplate;
        for (const auto& candidate : candidates)
            if (folderTemplate.aliases.count(candidate)) return &folderTemplate;
    }
    return nullptr;
}

std::vector<VNAppInfo> VNLayoutStorage::apps(const std::vector<VNAppInfo>& apps,
                                             const std::unordered_set<std::string>& notIn) {
    std::vector<VNAppInfo> out;
    for (const auto& app : apps)
        if (!notIn.count(app.path)) out.push_back(app);
    return out;
}

std::vector<std::string> VNLayoutStorage::existingUniquePaths(const std::vector<std::string>& paths,
                                                              std::unordered_set<std::string>& seen) {
    std::vector<std::string> kept;
    for (const auto& path : paths)
        if (isFirstExisting(path, seen)) kept.push_back(path);
    return kept;
}

std::vector<int> VNLayoutStorage::pageBreakStarts(const VNStoredPages& pages) {
    if (pages.empty()) return {0};
    std::vector<int> starts;
    starts.reserve(pages.size());
    int sum = 0;
    for (const auto& page : pages) {
        starts.push_back(sum);
        sum += static_cast<int>(page.size());
    }
    return starts;
}

VNStoredPages VNLayoutStorage::chunkIntoPages(const std::vector<VNStoredItem>& items) {
    VNStoredPages pages;
    for (std::size_t i = 0; i < items.size(); i += kPageCapacity) {
        const auto end = items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), i + kPageCapacity));
        pages.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(i), end);
    }
    return pages;
}

VNStoredLayout VNLayoutStorage::makeInitialLayout(const std::vector<VNAppInfo>& apps) const {
    std::vector<VNAppInfo> sorted = apps;
    sortByName(sorted);
    if (sorted.empty()) return VNStoredLayout{VNStoredPages(1), 0};

    const auto& templates = initialFolderTemplates();
    std::map<std::string, std::vector<std::string>> gathered;
    std::unordered_set<std::string> assigned;
    for (const auto& app : sorted) {
        if (const auto* folderTemplate = matchingTemplate(app, templates)) {
            gathered[folderTemplate->id].push_back(app.path);
            assigned.insert(app.path);
        }
    }

    std::vector<VNStoredItem> items;
    for (const auto& folderTemplate : templates) {
        const auto it = gathered.find(folderTemplate.id);
        if (it == gathered.end() || it->second.empty()) continue;
        std::vector<std::vector<std::string>> groups;
        for (std::size_t i = 0; i < it->second.size(); i += kPageCapacity) {
            const auto begin = it->second.begin() + static_cast<std::ptrdiff_t>(i);
            groups.emplace_back(begin, it->second.begin() + static_cast<std::ptrdiff_t>(
                                                                std::min(it->second.size(), i + kPageCapacity)));
        }
        items.push_back(VNStoredItem::folder(std::move(groups), localizedText(folderTemplate.titleKey)));
    }
    for (const auto& app : sorted)
        if (!assigned.count(app.path)) items.push_back(VNStoredItem::app(app.path));

    return VNStoredLayout{chunkIntoPages(items), 0};
}

VNStoredLayout VNLayoutStorage::reconcile(const VNStoredPages& pages, std::int64_t currentPage,
                                          const std::vector<VNAppInfo>& installed) const {
    // The sets hold views into `pages`, which outlives them: no path is copied just to be looked up.
    std::size_t pathCount = 0;
    for (const auto& page : pages)
        for (const auto& item : page) {
            pathCount += item.isApp() ? 1 : 0;
            for (const auto& group : item.pageGroups) pathCount += group.size();
        }
    PathViews known;
    known.reserve(pathCount);
    collectPaths(pages, known);

    PathViews seen;
    seen.reserve(pathCount);
    VNStoredPages result;
    result.reserve(pages.size() + 1);
    for (const auto& page : pages) {
        std::vector<VNStoredItem> kept;
        kept.reserve(page.size());
        for (const auto& item : page) {
            if (item.isApp()) {
                if (!isFirstExisting(item.path, seen)) continue;
                kept.push_back(item);
                continue;
            }
            std::vector<std::vector<std::string>> groups;
            for (const auto& group : item.pageGroups) {
                std::vector<std::string> members;
                for (const auto& path : group)
                    if (isFirstExisting(path, seen)) members.push_back(path);
                if (!members.empty()) groups.push_back(std::move(members));
            }
            if (!groups.empty()) kept.push_back(VNStoredItem::folder(std::move(groups), item.name));
        }
        result.push_back(std::move(kept));
    }

    std::vector<VNAppInfo> newcomers;
    for (const auto& app : installed)
        if (!known.count(app.path)) newcomers.push_back(app);
    sortByName(newcomers);
    if (!newcomers.empty()) {
        if (result.empty()) result.emplace_back();
        for (const auto& app : newcomers) {
            if (result.back().size() >= kPageCapacity) result.emplace_back();
            result.back().push_back(VNStoredItem::app(app.path));
        }
    }

    while (result.size() > 1 && result.back().empty()) result.pop_back();
    if (result.empty()) result.emplace_back();
    return VNStoredLayout{std::move(result), currentPage};
}
