/*
 * Loads, saves and rebuilds the stored arrangement of the application grid. memoryLayout holds the
 * layout last loaded or saved. Every replacement calls layoutReplaced(), which gives generation_ a
 * fresh number, and encodedPages_ keeps the encoded bytes of each page for that generation, so
 * savePages() can re-encode only the pages that changed while its basis still matches. reconcile()
 * filters a stored layout against the disk, records in heldPaths_ the entries whose search folder
 * is out of reach, and appends newly installed applications; every later full save passes through
 * withHeldEntries(), which puts the held entries back. makeInitialLayout() builds a first-use
 * layout from the folder templates.
 */
#include "catalogue/VNLayoutStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <unordered_set>
#include <string_view>

#include "catalogue/VNAppLoader.h"
#include "catalogue/VNLocalizedText.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/UserFolders.h"
#include "platform/runloop/ForkJoin.h"

namespace {

// The page capacity as a count of stored items.
constexpr std::size_t kPageSize = kPageCapacity;
// The first-use layout matches applications to its folders on up to this many threads, one more
// for every so many applications.
constexpr std::size_t kMaxMatchThreads = 4;
// For example, with 100 applications the matching would use three threads at most, capped at
// kMaxMatchThreads.
constexpr std::size_t kAppsPerMatchThread = 32;

constexpr const char* kLayoutFolderName = "Vennic";
constexpr const char* kLayoutFileName = "layout.json";

// loadLayout returns before calling this on missing, so ok and missing fall through to the generic
// word.
const char* describe(platform::FileReadStatus status) {
    switch (status) {
    case platform::FileReadStatus::notRegular: return "not a regular file";
    case platform::FileReadStatus::tooLarge: return "larger than any arrangement";
    case platform::FileReadStatus::unreadable: return "unreadable";
    case platform::FileReadStatus::ok:
    case platform::FileReadStatus::missing: break;
    }
    return "unreadable";
}

// The fallback replaces the file at the next save, so a file that cannot be used is kept beside it
// first: an item of a type a newer version writes must not cost the user the whole arrangement.
void keepUnusableLayout(const std::string& path, const std::optional<std::string>& bytes, const std::string& why) {
    // With bytes absent, the file is kept aside by path alone; the printed line says whether
    // keeping it worked.
    const auto kept = platform::keepBrokenFile(path, bytes);
    std::printf("[VNLayoutStorage] %s cannot be used (%s); %s\n", path.c_str(), why.c_str(),
                kept ? ("kept as " + *kept).c_str() : "it could not be kept aside");
    std::fflush(stdout);
}

// stat follows links, and any failure, a permission error included, counts as not existing.
bool pathExists(const std::string& path) {
    // A stored path with a NUL inside would be checked as its prefix ("/Applications\0x" as
    // "/Applications"); no such file can exist.
    if (path.find('\0') != std::string::npos) return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Lower-cases under the root locale, so the result does not depend on the user's language rules.
std::string lowercased(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// The last path component without its extension, as the file manager names a bundle.
std::string fileStem(const std::string& path) {
    // Example: "/Applications/Foo.app/" is trimmed to "Foo.app" and gives "Foo"; dot > 0 keeps a
    // name like ".hidden" whole.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

using PathViews = std::unordered_set<std::string_view>;

// The set holds views into the strings of `pages`, so `pages` must stay alive and unchanged while
// the set is used.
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
    // A duplicate path is rejected before stat runs, so each distinct path is checked on disk at
    // most once while it exists.
    if (seen.count(path) || !pathExists(path)) return false;
    seen.insert(path);
    return true;
}

// Whether `path` lies inside `folder` (which may end with a separator).
bool isInside(std::string_view path, std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    // Example: "/Apps/x" is inside "/Apps/" and inside "/Apps", while "/Apps" itself and
    // "/Apps2/x" are not.
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// A path that is missing because its search folder cannot be read now, not because it was removed.
bool isOutOfReach(const std::string& path, const std::vector<std::string>& unavailableFolders) {
    // Both must hold: a path under an unreadable folder that still answers stat is not treated as
    // out of reach.
    return std::any_of(unavailableFolders.begin(), unavailableFolders.end(),
                       [&](const std::string& folder) { return isInside(path, folder); }) &&
           !pathExists(path);
}

// Identifiers are lower-cased here because matchingTemplate compares a lower-cased identifier.
// Aliases are written already in the form normalizedName produces, lower case with no spaces or
// punctuation, because they are compared with its output.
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
    // Allocated on the heap and never freed, so the storage outlives static teardown; the inner
    // unique_ptr lets resetSharedForTesting swap in a fresh instance.
    static auto* storage = new std::unique_ptr<VNLayoutStorage>(std::make_unique<VNLayoutStorage>());
    return *storage;
}

}  // namespace

VNLayoutStorage& VNLayoutStorage::shared() { return *sharedStorage(); }

// Any reference taken earlier from shared() is left pointing at the destroyed instance.
void VNLayoutStorage::resetSharedForTesting() { sharedStorage() = std::make_unique<VNLayoutStorage>(); }

// ---- the file

std::string VNLayoutStorage::layoutFileURL() const {
    // Creating the folder is a side effect of every call, so a save always has somewhere to write.
    const std::filesystem::path folder = std::filesystem::path(platform::dataHomeFolder()) / kLayoutFolderName;
    std::error_code ignored;  // an existing folder, or one that cannot be made, shows up at the write
    std::filesystem::create_directories(folder, ignored);
    return (folder / kLayoutFileName).string();
}

std::optional<VNStoredLayout> VNLayoutStorage::loadLayout() {
    // A save still on its way to the disk is part of what this read must see.
    platform::waitForBackgroundWrites();
    const std::string path = layoutFileURL();
    if (!staleTemporariesRemoved_) {
        // Only this process writes the file, and never while it reads it.
        staleTemporariesRemoved_ = true;
        // Done once per storage instance, on its first load.
        platform::removeStaleTemporaryFiles(path);
    }
    platform::FileReadStatus status = platform::FileReadStatus::ok;
    const auto data = platform::readRegularFile(path, platform::kMaxLayoutFileBytes, &status);
    // A file that is simply absent is not an error, and nothing is kept aside.
    if (status == platform::FileReadStatus::missing) return std::nullopt;
    if (!data) {
        keepUnusableLayout(path, std::nullopt, describe(status));
        return std::nullopt;
    }
    auto result = VNStoredLayoutCoding::decode(*data, untitledFolderName());
    if (!result.layout) {
        // Example: an error with coding path "pages[2]" reads "pages[2]: <description>"; without a
        // coding path only the description is used.
        const std::string why = result.error ? result.error->codingPath.empty()
                                                   ? result.error->description
                                                   : result.error->codingPath + ": " + result.error->description
                                             : std::string("does not decode");
        keepUnusableLayout(path, data, why);
        return std::nullopt;
    }
    // memoryLayout changes only when decoding succeeds. The new generation makes savePages discard
    // any page bytes encoded for the old layout.
    memoryLayout = *result.layout;
    layoutReplaced();
    return result.layout;
}

// Unlike loadLayout, this neither waits for pending writes nor creates the folder, and it leaves
// memoryLayout and the generation alone.
std::optional<VNStoredLayout> VNLayoutStorage::peekLayout() const {
    const std::filesystem::path path =
        std::filesystem::path(platform::dataHomeFolder()) / kLayoutFolderName / kLayoutFileName;
    const auto data = platform::readRegularFile(path.string(), platform::kMaxLayoutFileBytes);
    if (!data) return std::nullopt;
    return VNStoredLayoutCoding::decode(*data, untitledFolderName()).layout;
}

void VNLayoutStorage::layoutReplaced() {
    // The counter is shared by every instance and starts at 1, so generations never repeat across
    // instances, even after resetSharedForTesting, and never equal 0, which savePages and
    // preparePages use to mean no basis.
    static std::atomic<std::uint64_t> generations{0};
    generation_ = ++generations;
}

void VNLayoutStorage::save(VNStoredPages pages, std::int64_t currentPage) {
    // Held entries are merged in before the layout is stored. If encoding fails, memory is still
    // updated but nothing is written.
    memoryLayout = VNStoredLayout{withHeldEntries(std::move(pages)), currentPage};
    layoutReplaced();
    auto data = VNStoredLayoutCoding::encode(*memoryLayout);
    if (!data) return;
    platform::writeFileAtomicallyInBackground(layoutFileURL(), std::move(*data));
}

void VNLayoutStorage::saveUnlessUnchanged(VNStoredPages pages, std::int64_t currentPage) {
    memoryLayout = VNStoredLayout{withHeldEntries(std::move(pages)), currentPage};
    layoutReplaced();
    auto data = VNStoredLayoutCoding::encode(*memoryLayout);
    if (!data) return;
    std::string path = layoutFileURL();
    // Waits for queued writes so the comparison sees the latest bytes; identical bytes mean no
    // write at all.
    platform::waitForBackgroundWrites();
    if (platform::readRegularFile(path, platform::kMaxLayoutFileBytes) == *data) return;
    platform::writeFileAtomicallyInBackground(std::move(path), std::move(*data));
}

std::uint64_t VNLayoutStorage::savePages(std::uint64_t basis, const std::vector<bool>& changed,
                                         const PageSource& pageAt, std::int64_t currentPage) {
    const std::size_t count = changed.size();
    // While entries are held, a partial save cannot be used: the whole layout is rebuilt and
    // encoded, and every page counts as encoded.
    if (!heldPaths_.empty()) {
        // The held entries go back where they stood in the whole layout.
        VNStoredPages pages;
        pages.reserve(count);
        for (std::size_t p = 0; p < count; ++p) pages.push_back(pageAt(p));
        pagesEncoded_ = count;
        save(std::move(pages), currentPage);
        return generation_;
    }
    // The cached page bytes are reused only when the caller's basis is the current generation and
    // those bytes were made for it. Otherwise memory and cache are reset, `before` becomes 0, and
    // every page is encoded.
    const bool kept = basis != 0 && basis == generation_ && encodedGeneration_ == generation_ && memoryLayout &&
                      memoryLayout->pages.size() == encodedPages_.size();
    if (!kept) {
        memoryLayout = VNStoredLayout{};
        encodedPages_.clear();
    }
    const std::size_t before = encodedPages_.size();
    // Example: with 3 cached pages, count 5 and changed false, true, false, false, false, pages 1,
    // 3 and 4 are encoded and pagesEncoded_ is 3. Shrinking drops trailing pages. `changed` must
    // have one flag per page.
    memoryLayout->pages.resize(count);
    encodedPages_.resize(count);
    pagesEncoded_ = 0;
    for (std::size_t p = 0; p < count; ++p) {
        if (p < before && !changed[p]) continue;
        ++pagesEncoded_;
        memoryLayout->pages[p] = pageAt(p);
        encodedPages_[p] = std::make_shared<const std::string>(VNStoredLayoutCoding::encodePage(memoryLayout->pages[p]));
    }
    memoryLayout->currentPage = currentPage;
    layoutReplaced();
    encodedGeneration_ = generation_;
    // The pages are joined on the writer thread: the bytes of a page are never changed once made.
    platform::writeFileAtomicallyInBackground(
        layoutFileURL(), [pages = encodedPages_, currentPage] { return VNStoredLayoutCoding::encodeFromPages(pages, currentPage); });
    return generation_;
}

std::uint64_t VNLayoutStorage::preparePages(std::size_t count, const PageSource& pageAt) {
    // Returns 0, which savePages treats as no basis, when entries are held or when any page
    // differs from the layout in memory; the cache is then left as it was.
    if (!memoryLayout || !heldPaths_.empty() || memoryLayout->pages.size() != count) return 0;
    std::vector<std::shared_ptr<const std::string>> encoded;
    encoded.reserve(count);
    for (std::size_t p = 0; p < count; ++p) {
        const std::vector<VNStoredItem> page = pageAt(p);
        if (page != memoryLayout->pages[p]) return 0;
        encoded.push_back(std::make_shared<const std::string>(VNStoredLayoutCoding::encodePage(page)));
    }
    encodedPages_ = std::move(encoded);
    encodedGeneration_ = generation_;
    return generation_;
}

// ---- reconciliation and the first-use layout

const std::vector<VNLayoutStorage::InitialFolderTemplate>& VNLayoutStorage::initialFolderTemplates() const {
    // Built on first use and kept for the life of the instance.
    if (templates_.empty()) templates_ = makeTemplates();
    return templates_;
}

std::string VNLayoutStorage::normalizedName(const std::string& name) {
    // Most names are plain ASCII, whose letters and digits are exactly what is kept.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out;
        out.reserve(name.size());
        for (char c : name) {
            if (c >= 'A' && c <= 'Z') {
                out.push_back(static_cast<char>(c - 'A' + 'a'));
            } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                out.push_back(c);
            }
        }
        return out;
    }
    // Other names are lower-cased under the root locale, and only letters, marks and digits are
    // kept. The loop steps by U16_LENGTH so a character outside the basic plane is read as one
    // code point, not as two halves.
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
    // stable_sort keeps the original order of names the collator ranks equal.
    if (apps.size() < 2) return;
    const auto collator = platform::Collator::forCurrentLocale();
    std::stable_sort(apps.begin(), apps.end(),
                     [&](const VNAppInfo& a, const VNAppInfo& b) { return collator->compare(a.name, b.name) < 0; });
}

namespace {

// The longest beginning all the folders' identifiers share (they are lower-cased).
std::string_view sharedIdentifierPrefix(const std::vector<VNLayoutStorage::InitialFolderTemplate>& templates) {
    // Example: "com.x.a" and "com.x.b" give "com.x.". The views point into the templates' strings,
    // which must outlive the result; with no identifiers at all the prefix is empty.
    std::optional<std::string_view> prefix;
    for (const auto& folderTemplate : templates) {
        for (const auto& id : folderTemplate.bundleIDs) {
            if (!prefix) {
                prefix = id;
                continue;
            }
            const auto differs = std::mismatch(prefix->begin(), prefix->end(), id.begin(), id.end()).first;
            prefix = prefix->substr(0, static_cast<std::size_t>(differs - prefix->begin()));
        }
    }
    return prefix.value_or(std::string_view());
}

}  // namespace

const VNLayoutStorage::InitialFolderTemplate* VNLayoutStorage::matchingTemplate(
    const VNAppInfo& app, const std::vector<InitialFolderTemplate>& templates) {
    // The set drops duplicate names. Removing the empty string means a name that normalizes to
    // nothing never matches an alias.
    std::set<std::string> candidates{normalizedName(app.name), normalizedName(app.englishName),
                                     normalizedName(app.pinyinSourceName), normalizedName(fileStem(app.path))};
    candidates.erase(std::string());
    // A wrapped application has no bundle at its own path, so it is matched by its names only. Only
    // an identifier that begins as every folder's identifiers begin can match, so most bundles'
    // Info.plist is not parsed for it.
    const std::string identifier = lowercased(VNAppLoader::identifierOfBundleAt(app.path, sharedIdentifierPrefix(templates)));

    // The first template that matches wins. Within a template the identifier is checked before the
    // names.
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

// Example: page sizes 3, 0 and 5 give starts 0, 3 and 3; a layout with no pages gives the single
// start 0.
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

// Consecutive runs of kPageSize items make each page, and only the last page may be shorter; no
// items give no pages.
VNStoredPages VNLayoutStorage::chunkIntoPages(const std::vector<VNStoredItem>& items) {
    VNStoredPages pages;
    for (std::size_t i = 0; i < items.size(); i += kPageSize) {
        const auto end = items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), i + kPageSize));
        pages.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(i), end);
    }
    return pages;
}

VNStoredLayout VNLayoutStorage::makeInitialLayout(const std::vector<VNAppInfo>& apps) const {
    std::vector<VNAppInfo> sorted = apps;
    sortByName(sorted);
    // With no applications the layout is still one empty page.
    if (sorted.empty()) return VNStoredLayout{VNStoredPages(1), 0};

    const auto& templates = initialFolderTemplates();
    // Matching reads each bundle's identifier from its Info.plist, so the applications are matched
    // side by side; the folders then gather them in name order.
    std::vector<const InitialFolderTemplate*> matches(sorted.size());
    // Each index is written by one task only, into a vector sized beforehand, so the tasks never
    // share a slot.
    platform::forEachInParallel(sorted.size(), kMaxMatchThreads, kAppsPerMatchThread,
                                [&](std::size_t i) { matches[i] = matchingTemplate(sorted[i], templates); });
    // Each folder's paths are gathered in name order, since `sorted` is walked in order.
    std::map<std::string, std::vector<std::string>> gathered;
    std::unordered_set<std::string> assigned;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (const auto* folderTemplate = matches[i]) {
            gathered[folderTemplate->id].push_back(sorted[i].path);
            assigned.insert(sorted[i].path);
        }
    }

    std::vector<VNStoredItem> items;
    // Folders come first, in template order, with empty ones skipped. Each folder's members are
    // split into groups of kPageSize paths.
    for (const auto& folderTemplate : templates) {
        const auto it = gathered.find(folderTemplate.id);
        if (it == gathered.end() || it->second.empty()) continue;
        std::vector<std::vector<std::string>> groups;
        for (std::size_t i = 0; i < it->second.size(); i += kPageSize) {
            const auto begin = it->second.begin() + static_cast<std::ptrdiff_t>(i);
            groups.emplace_back(begin, it->second.begin() + static_cast<std::ptrdiff_t>(
                                                                std::min(it->second.size(), i + kPageSize)));
        }
        items.push_back(VNStoredItem::folder(std::move(groups), localizedText(folderTemplate.titleKey)));
    }
    // Unmatched applications follow the folders, in name order.
    for (const auto& app : sorted)
        if (!assigned.count(app.path)) items.push_back(VNStoredItem::app(app.path));

    return VNStoredLayout{chunkIntoPages(items), 0};
}

VNStoredLayout VNLayoutStorage::reconcile(const VNStoredPages& pages, std::int64_t currentPage,
                                          const std::vector<VNAppInfo>& installed,
                                          const std::vector<std::string>& unavailableFolders) const {
    // heldPaths_ is replaced on every reconcile, so only paths out of reach in this run stay held.
    heldPaths_.clear();
    // Kept when it exists and is the first of its path; held when its folder is out of reach.
    auto keeps = [&](const std::string& path, PathViews& seen) {
        if (isFirstExisting(path, seen)) return true;
        // A path already seen is a duplicate, and it is dropped without being held.
        if (!unavailableFolders.empty() && !seen.count(path) && isOutOfReach(path, unavailableFolders)) {
            heldPaths_.insert(path);
        }
        return false;
    };
    // The sets hold views into `pages`, which outlives them: no path is copied just to be looked up.
    std::size_t pathCount = 0;
    // The paths are counted so both sets can be sized once up front.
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
                if (!keeps(item.path, seen)) continue;
                kept.push_back(item);
                continue;
            }
            std::vector<std::vector<std::string>> groups;
            for (const auto& group : item.pageGroups) {
                std::vector<std::string> members;
                for (const auto& path : group)
                    if (keeps(path, seen)) members.push_back(path);
                if (!members.empty()) groups.push_back(std::move(members));
            }
            // A folder whose members all went is dropped. A surviving folder keeps its stored
            // name.
            if (!groups.empty()) kept.push_back(VNStoredItem::folder(std::move(groups), item.name));
        }
        // A page emptied here stays in place; only trailing empty pages are removed at the end.
        result.push_back(std::move(kept));
    }

    std::vector<VNAppInfo> newcomers;
    // Newcomers are applications absent from the stored layout, not applications dropped from it,
    // so a stored duplicate or a held path is never added a second time.
    for (const auto& app : installed)
        if (!known.count(app.path)) newcomers.push_back(app);
    sortByName(newcomers);
    if (!newcomers.empty()) {
        if (result.empty()) result.emplace_back();
        for (const auto& app : newcomers) {
            // The last page is filled up to kPageSize before a new page is started.
            if (result.back().size() >= kPageSize) result.emplace_back();
            result.back().push_back(VNStoredItem::app(app.path));
        }
    }

    while (result.size() > 1 && result.back().empty()) result.pop_back();
    if (result.empty()) result.emplace_back();
    return VNStoredLayout{std::move(result), currentPage};
}

// Held entries go back after the entry that stood before them in the layout last saved (on their own
// page, at its start when nothing visible stood before them there), wherever the user has moved that
// entry since; held members of a folder go back into the folder that holds its visible members now,
// or make a folder of their own again when that folder is gone.
VNStoredPages VNLayoutStorage::withHeldEntries(VNStoredPages pages) const {
    // With nothing held, or no layout in memory to say where held entries stood, the pages pass
    // through unchanged.
    if (heldPaths_.empty() || !memoryLayout) return pages;
    std::unordered_set<std::string> present;
    for (const auto& page : pages)
        for (const auto& item : page) {
            if (item.isApp()) present.insert(item.path);
            for (const auto& group : item.pageGroups) present.insert(group.begin(), group.end());
        }
    std::unordered_set<std::string> restored;  // a path stored twice comes back once
    auto isHeld = [&](const std::string& path) {
        return heldPaths_.count(path) && !present.count(path) && !restored.count(path);
    };

    VNStoredPages out = std::move(pages);
    struct Place {
        std::size_t page = 0;
        std::size_t index = 0;
    };
    // Where the entry holding `path` stands now.
    auto locate = [&](const std::string& path) -> std::optional<Place> {
        for (std::size_t p = 0; p < out.size(); ++p)
            for (std::size_t i = 0; i < out[p].size(); ++i) {
                const auto& item = out[p][i];
                if (item.isApp() ? item.path == path
                                 : std::any_of(item.pageGroups.begin(), item.pageGroups.end(), [&](const auto& group) {
                                       return std::find(group.begin(), group.end(), path) != group.end();
                                   }))
                    return Place{p, i};
            }
        return std::nullopt;
    };

    const VNStoredPages& previous = memoryLayout->pages;
    // Walks the previous layout in order, placing each held entry after the nearest entry that
    // came before it on the same page.
    for (std::size_t p = 0; p < previous.size(); ++p) {
        std::optional<std::string> anchor;  // the last visible entry of this page so far
        std::optional<Place> cursor;        // where the next held entry goes; found when needed
        auto insert = [&](VNStoredItem item) {
            // The place is found lazily, right after the anchor's current position. Without an
            // anchor, or when the anchor is no longer in `out`, the entry goes to the start of
            // page p, and empty pages are added until page p exists.
            if (!cursor) {
                if (anchor) {
                    if (auto at = locate(*anchor)) cursor = Place{at->page, at->index + 1};
                }
                if (!cursor) {
                    while (out.size() <= p) out.emplace_back();
                    cursor = Place{p, 0};
                }
            }
            auto& page = out[cursor->page];
            page.insert(page.begin() + static_cast<std::ptrdiff_t>(cursor->index), std::move(item));
            // Held entries that follow one another go back in their old order.
            ++cursor->index;
        };
        for (const auto& item : previous[p]) {
            if (item.isApp()) {
                if (isHeld(item.path)) {
                    restored.insert(item.path);
                    insert(item);
                } else {
                    // Any app that is not held becomes the anchor, even one no longer present, in
                    // which case locate fails and the next held entry goes to the start of the
                    // page.
                    anchor = item.path;
                    cursor.reset();
                }
                continue;
            }
            // Sorts a folder's held members by their old group, and notes the first member that is
            // still present as the folder's visible one.
            std::vector<std::vector<std::string>> heldGroups(item.pageGroups.size());
            std::optional<std::string> visible;
            bool anyHeld = false;
            for (std::size_t g = 0; g < item.pageGroups.size(); ++g)
                for (const auto& path : item.pageGroups[g]) {
                    if (isHeld(path)) {
                        restored.insert(path);
                        heldGroups[g].push_back(path);
                        anyHeld = true;
                    } else if (!visible && present.count(path)) {
                        visible = path;
                    }
                }
            if (!anyHeld) {
                if (visible) {
                    anchor = visible;
                    cursor.reset();
                }
                continue;
            }
            heldGroups.erase(std::remove_if(heldGroups.begin(), heldGroups.end(), [](const auto& g) { return g.empty(); }),
                             heldGroups.end());
            // When the visible member now sits in a folder, every held group is appended to that
            // folder's last group. For example, held groups [a] and [b] both join its last group.
            const auto home = visible ? locate(*visible) : std::nullopt;
            if (home && !out[home->page][home->index].isApp()) {
                auto& groups = out[home->page][home->index].pageGroups;
                for (auto& group : heldGroups) {
                    if (groups.empty()) groups.emplace_back();
                    groups.back().insert(groups.back().end(), group.begin(), group.end());
                }
            } else {
                // When the visible member is loose, or gone, the held members make a new folder
                // with the old name, placed after the anchor.
                insert(VNStoredItem::folder(std::move(heldGroups), item.name));
            }
            if (visible) {
                anchor = visible;
                cursor.reset();
            }
        }
    }
    return out;
}
