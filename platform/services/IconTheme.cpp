/*
 * Turns an icon name into the path of an icon file by the freedesktop icon theme rules, and loads
 * such a file as an image. Each Theme reads one theme's index.theme, lists the files in the
 * folders it declares and keeps a stamp of every folder it looked at. lookup builds, once per set
 * of environment values, a chain of themes: the user's theme, then what it inherits depth first,
 * then hicolor. It asks each theme in turn for the best-sized file and falls back to the pixmap
 * folders. A miss drops the themes whose folders changed and tries once more; themes_ and
 * contexts_ are only touched under mutex_.
 */
#include "platform/services/IconTheme.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cairo.h>
#include <glib.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <set>
#include <tuple>
#include <unordered_map>

#include "platform/foundation/BundleLayout.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/UserFolders.h"
#include "platform/paint/ImageFile.h"
#include "platform/services/DesktopEntry.h"
#include "platform/services/DesktopPictureSetting.h"
#include "platform/services/IconReader.h"

namespace platform {

namespace {

constexpr const char* kFallbackTheme = "hicolor";
constexpr const char* kThemeGroup = "Icon Theme";
constexpr const char* kIndexFile = "index.theme";
constexpr const char* kSystemPixmaps = "/usr/share/pixmaps";
// A theme index or settings file larger than 1 MiB is not read at all.
constexpr std::size_t kMaxThemeIndexBytes = 1u << 20;
// Every theme file format a desktop reads, in the order the icon theme rules prefer them.
constexpr std::array<std::string_view, 3> kIconExtensions = {".png", ".svg", ".xpm"};
constexpr int kDefaultThreshold = 2;
// A theme inherits a handful of others at most; a deeper chain is a loop the visited set missed.
constexpr std::size_t kMaxThemeChain = 32;

// The position of the name's extension in kIconExtensions, which is also its preference, or -1.
// The name must be longer than the extension, so "firefox.svg" gives 1 and a bare ".png" gives -1.
int extensionRank(std::string_view name) {
    for (std::size_t i = 0; i < kIconExtensions.size(); ++i) {
        if (name.size() > kIconExtensions[i].size() && name.ends_with(kIconExtensions[i])) return static_cast<int>(i);
    }
    return -1;
}

struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// Nothing when the file is not a regular file, is over the size limit or does not parse; callers
// treat all three as a missing file.
KeyFile loadKeyFile(const std::string& path) {
    auto bytes = readRegularFile(path, kMaxThemeIndexBytes);
    if (!bytes) return nullptr;
    KeyFile file(g_key_file_new());
    // Theme indexes separate their lists (Inherits, Directories) with commas.
    g_key_file_set_list_separator(file.get(), ',');
    if (!g_key_file_load_from_data(file.get(), bytes->data(), bytes->size(), G_KEY_FILE_NONE, nullptr)) return nullptr;
    return file;
}

// A missing key and an empty value both give an empty string, and callers treat both as unset.
std::string keyString(GKeyFile* file, const char* group, const char* key) {
    gchar* value = g_key_file_get_string(file, group, key, nullptr);
    std::string result = value ? value : "";
    g_free(value);
    return result;
}

// The fallback stands in for a missing key and for a value that is not an integer.
int keyInteger(GKeyFile* file, const char* group, const char* key, int fallback) {
    GError* error = nullptr;
    const int value = g_key_file_get_integer(file, group, key, &error);
    if (error) {
        g_error_free(error);
        return fallback;
    }
    return value;
}

// A missing key gives an empty list. Empty entries are skipped, so "a,,b" gives a and b.
std::vector<std::string> keyList(GKeyFile* file, const char* group, const char* key) {
    std::vector<std::string> items;
    gchar** list = g_key_file_get_string_list(file, group, key, nullptr, nullptr);
    for (gchar** item = list; item && *item; ++item) {
        if (**item) items.emplace_back(*item);
    }
    g_strfreev(list);
    return items;
}

// Two paths that both fail to stat compare equal, because stampOf leaves changed at zero for them.
struct Stamp {
    bool exists = false;
    struct timespec changed {};
    bool operator==(const Stamp& other) const {
        return exists == other.exists && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

// A directory's modification time moves when entries are added or removed, which is what a rebuild
// needs to notice.
Stamp stampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {true, info.st_mtim};
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A cairo ARGB32 surface (premultiplied, native-endian words) as premultiplied RGBA bytes.
ImageRef imageFromArgbSurface(cairo_surface_t* surface) {
    // Flushing makes any pending drawing reach the data before it is read.
    cairo_surface_flush(surface);
    const int side = cairo_image_surface_get_width(surface);
    const int rows = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<uint8_t> rgba;
    rgba.reserve(static_cast<std::size_t>(side) * static_cast<std::size_t>(rows) * 4);
    for (int y = 0; y < rows; ++y) {
        // Rows may be padded, so each row starts at y times the stride, not y times the width
        // times four.
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < side; ++x) {
            // Reading whole 32-bit words makes the shifts pick alpha, red, green and blue on
            // either byte order; they are stored as R, G, B, A.
            const uint32_t word = row[x];
            rgba.insert(rgba.end(), {static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                                     static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 24)});
        }
    }
    return std::make_shared<const Image>(side, rows, std::move(rgba), Size(kIconPointSize, kIconPointSize));
}

// Draws the whole document scaled into a square of pixelSize pixels. Any failure to load, render
// or allocate gives nothing.
ImageRef renderSvg(const std::string& path, int pixelSize) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &error);
    if (!handle) {
        if (error) g_error_free(error);
        return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelSize, pixelSize);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(pixelSize), static_cast<double>(pixelSize)};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    g_object_unref(handle);
    if (error) g_error_free(error);
    // An image needs both a successful render and a sound surface; a failed surface creation shows
    // up here.
    ImageRef image = drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS ? imageFromArgbSurface(surface) : nullptr;
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace

// One theme's folders as its index.theme declares them, and every icon file in them by name.
struct IconTheme::Theme {
    enum class Kind { fixed, scalable, threshold };
    struct Folder {
        std::string relative;
        Kind kind = Kind::threshold;
        int size = 0;
        int scale = 1;
        int minSize = 0;
        int maxSize = 0;
        int threshold = kDefaultThreshold;

        // The pixel sizes the folder's icons serve.
        std::pair<int, int> pixelRange() const {
            switch (kind) {
                case Kind::fixed: return {size * scale, size * scale};
                case Kind::scalable: return {minSize * scale, maxSize * scale};
                case Kind::threshold: return {(size - threshold) * scale, (size + threshold) * scale};
            }
            return {size, size};
        }
    };
    struct File {
        // An index into folders; rank is the extension's preference, lower first.
        std::size_t folder;
        int rank;
        std::string path;
    };

    // Set once an index.theme was read from any base; an unfound theme indexes nothing.
    bool found = false;
    std::vector<std::string> inherits;
    std::vector<Folder> folders;
    // Keyed by file name without extension. One name may have files in many folders and formats.
    std::unordered_map<std::string, std::vector<File>> icons;
    // Every folder looked at while building, with how it was then; a change means a rebuild.
    std::vector<std::pair<std::string, Stamp>> looked;

    // The first pass stamps the theme's root under every base, even a missing one, so a theme
    // installed later triggers a rebuild. Only the first index found is read. The second pass
    // lists the declared folders under every base where the root exists, so a theme spread over
    // several bases merges into one index.
    void build(const std::string& name, const std::vector<std::string>& bases, int& listings) {
        for (const auto& base : bases) {
            const std::string root = appendPathComponent(base, name);
            looked.emplace_back(root, stampOf(root));
            if (found) continue;
            if (KeyFile index = loadKeyFile(appendPathComponent(root, kIndexFile))) {
                found = true;
                readIndex(index.get());
            }
        }
        if (!found) return;
        for (const auto& base : bases) {
            const std::string root = appendPathComponent(base, name);
            if (!stampOf(root).exists) continue;
            for (std::size_t i = 0; i < folders.size(); ++i) {
                const std::string folder = appendPathComponent(root, folders[i].relative);
                looked.emplace_back(folder, stampOf(folder));
                // A missing folder is still recorded, so its later creation is noticed.
                if (!looked.back().second.exists) continue;
                ++listings;
                listFolder(folder, i);
            }
        }
    }

    void readIndex(GKeyFile* index) {
        inherits = keyList(index, kThemeGroup, "Inherits");
        auto relatives = keyList(index, kThemeGroup, "Directories");
        // ScaledDirectories entries join Directories; a name listed twice is taken once.
        for (auto& scaled : keyList(index, kThemeGroup, "ScaledDirectories")) relatives.push_back(std::move(scaled));
        std::set<std::string> seen;
        for (auto& relative : relatives) {
            const char* group = relative.c_str();
            if (!seen.insert(relative).second || !g_key_file_has_group(index, group)) continue;
            Folder folder;
            folder.size = keyInteger(index, group, "Size", 0);
            // A folder without its own group or without a positive Size is ignored.
            if (folder.size <= 0) continue;
            folder.scale = std::max(1, keyInteger(index, group, "Scale", 1));
            const std::string kind = keyString(index, group, "Type");
            // Any Type other than Fixed or Scalable, including none, is threshold.
            folder.kind = kind == "Fixed" ? Kind::fixed : kind == "Scalable" ? Kind::scalable : Kind::threshold;
            // MinSize and MaxSize default to Size, so a scalable folder without them serves only
            // its nominal size.
            folder.minSize = keyInteger(index, group, "MinSize", folder.size);
            folder.maxSize = keyInteger(index, group, "MaxSize", folder.size);
            folder.threshold = keyInteger(index, group, "Threshold", kDefaultThreshold);
            folder.relative = std::move(relative);
            folders.push_back(std::move(folder));
        }
    }

    void listFolder(const std::string& folder, std::size_t index) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return;
        while (const dirent* item = ::readdir(dir)) {
            const std::string_view name = item->d_name;
            const int rank = extensionRank(name);
            // Hidden files are skipped. front() is safe because a ranked name is longer than its
            // extension.
            if (rank < 0 || name.front() == '.') continue;
            const std::string stem(name.substr(0, name.size() - kIconExtensions[static_cast<std::size_t>(rank)].size()));
            icons[stem].push_back({index, rank, appendPathComponent(folder, name)});
        }
        ::closedir(dir);
    }

    bool changed() const {
        return std::any_of(looked.begin(), looked.end(), [](const auto& item) { return !(stampOf(item.first) == item.second); });
    }

    // The file of `name` nearest at or above `pixelSize`, else the largest below.
    std::optional<std::string> best(const std::string& name, int pixelSize) const {
        const auto it = icons.find(name);
        if (it == icons.end()) return std::nullopt;
        const File* chosen = nullptr;
        std::tuple<int, int, int, std::size_t> chosenKey{};
        for (const auto& file : it->second) {
            const auto [low, high] = folders[file.folder].pixelRange();
            const std::tuple<int, int, int, std::size_t> key =
                low <= pixelSize && pixelSize <= high ? std::tuple{0, 0, file.rank, file.folder}
                : low > pixelSize                     ? std::tuple{1, low - pixelSize, file.rank, file.folder}
                                                      : std::tuple{2, pixelSize - high, file.rank, file.folder};
            if (!chosen || key < chosenKey) {
                chosen = &file;
                chosenKey = key;
            }
        }
        // chosen is set, because a name enters icons only with a file pushed.
        return chosen->path;
    }
};

IconTheme::IconTheme() = default;
IconTheme::~IconTheme() = default;

IconTheme& IconTheme::shared() {
    // Never destroyed: icons may be asked for from other threads while the process ends.
    static IconTheme* theme = new IconTheme();
    return *theme;
}

std::vector<std::string> IconTheme::baseFolders() {
    // The home folder comes first, and build reads only the first index found, so a user's copy of
    // a theme wins.
    std::vector<std::string> bases{appendPathComponent(homeFolder(), ".icons")};
    for (const auto& data : xdgDataFolders()) bases.push_back(appendPathComponent(data, "icons"));
    return bases;
}

std::vector<std::string> IconTheme::pixmapFolders() {
    std::vector<std::string> folders;
    for (const auto& data : xdgDataFolders()) folders.push_back(appendPathComponent(data, "pixmaps"));
    // The system pixmap folder is searched last if the data folders don't already name it.
    if (std::find(folders.begin(), folders.end(), kSystemPixmaps) == folders.end()) folders.emplace_back(kSystemPixmaps);
    return folders;
}

// Tried in order: KDE's kdeglobals, the GNOME-like desktop setting, then the GTK 4 and GTK 3
// settings files. Empty when none names a theme, which leaves only hicolor in the chain.
std::string IconTheme::userThemeName() {
    const auto desktops = currentDesktops();
    if (std::find(desktops.begin(), desktops.end(), "KDE") != desktops.end()) {
        if (KeyFile globals = loadKeyFile(appendPathComponent(configHomeFolder(), "kdeglobals"))) {
            if (auto name = keyString(globals.get(), "Icons", "Theme"); !name.empty()) return name;
        }
    }
    if (onGnomeLikeDesktop()) {
        if (auto name = desktopInterfaceSetting("icon-theme"); name && !name->empty()) return *name;
    }
    for (const char* gtk : {"gtk-4.0/settings.ini", "gtk-3.0/settings.ini"}) {
        if (KeyFile settings = loadKeyFile(appendPathComponent(configHomeFolder(), gtk))) {
            if (auto name = keyString(settings.get(), "Settings", "gtk-icon-theme-name"); !name.empty()) return name;
        }
    }
    return {};
}

IconTheme::Theme* IconTheme::theme(const std::string& name, const std::vector<std::string>& bases) {
    std::string key = name;
    // The bases join the key, so the same theme name under different folders is indexed apart.
    for (const auto& base : bases) key += '\n' + base;
    auto& slot = themes_[key];
    // A theme without an index is cached as unfound too, and is not rebuilt until
    // forgetChangedThemes drops it.
    if (!slot) {
        slot = std::make_unique<Theme>();
        slot->build(name, bases, folderListings_);
        ++indexBuilds_;
    }
    return slot->found ? slot.get() : nullptr;
}

// Example: A inherits B and C, B inherits D; the chain is A, B, D, C, then hicolor. hicolor is
// skipped wherever it is inherited and added once at the end.
std::vector<IconTheme::Theme*> IconTheme::chain(const std::string& userTheme, const std::vector<std::string>& bases) {
    std::vector<Theme*> themes;
    std::set<std::string> visited;
    // Depth first: a theme, then what it inherits in order, then hicolor for everyone.
    std::vector<std::string> pending;
    if (!userTheme.empty()) pending.push_back(userTheme);
    while (!pending.empty() && themes.size() < kMaxThemeChain) {
        const std::string name = pending.back();
        pending.pop_back();
        if (name == kFallbackTheme || !visited.insert(name).second) continue;
        Theme* found = theme(name, bases);
        if (!found) continue;
        themes.push_back(found);
        // Pushed in reverse so the first inherited theme is popped next.
        for (auto it = found->inherits.rbegin(); it != found->inherits.rend(); ++it) pending.push_back(*it);
    }
    if (Theme* fallback = theme(kFallbackTheme, bases)) themes.push_back(fallback);
    return themes;
}

std::optional<std::string> IconTheme::lookup(const std::string& icon, int pixelSize) {
    if (icon.empty()) return std::nullopt;
    // An absolute path is answered only when it names a regular file. Any other name with a slash
    // is refused.
    if (icon.front() == '/') {
        if (isRegularFile(icon)) return icon;
        return std::nullopt;
    }
    if (icon.find('/') != std::string::npos) return std::nullopt;
    std::string name = icon;
    // A name given with an extension, such as "app.png", matches that icon in any format.
    if (const int rank = extensionRank(name); rank >= 0) name.resize(name.size() - kIconExtensions[static_cast<std::size_t>(rank)].size());

    // Everything the answer depends on besides the files, as the environment names it now.
    std::string contextKey;
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP"}) {
        const char* value = std::getenv(variable);
        contextKey += value ? value : "";
        contextKey += '\n';
    }
    // The lock covers the whole search, including the pixmap fallback.
    std::lock_guard<std::mutex> lock(mutex_);
    // The second attempt runs only when forgetChangedThemes dropped at least one theme, so a miss
    // with nothing changed costs one pass.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto context = contexts_.find(contextKey);
        if (context == contexts_.end()) {
            const auto bases = baseFolders();
            context = contexts_.emplace(contextKey, chain(userThemeName(), bases)).first;
        }
        for (const Theme* theme : context->second) {
            if (auto path = theme->best(name, pixelSize)) return path;
        }
        // Not in any theme: an icon (or theme) installed since the indexes were built is picked up
        // once the folders that changed are listed again; otherwise the same answer follows.
        if (attempt > 0 || !forgetChangedThemes()) break;
    }
    // Each pixmap folder is tried with each extension in preference order before the next folder.
    for (const auto& folder : pixmapFolders()) {
        for (const auto extension : kIconExtensions) {
            const std::string path = appendPathComponent(folder, name + std::string(extension));
            if (isRegularFile(path)) return path;
        }
    }
    return std::nullopt;
}

bool IconTheme::forgetChangedThemes() {
    bool forgot = false;
    // The chains point into the indexes.
    contexts_.clear();
    for (auto it = themes_.begin(); it != themes_.end();) {
        if (it->second->changed()) {
            it = themes_.erase(it);
            forgot = true;
        } else {
            ++it;
        }
    }
    return forgot;
}

int IconTheme::indexBuildCountForTesting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return indexBuilds_;
}

int IconTheme::folderListingCountForTesting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return folderListings_;
}

// SVG files are rendered at pixelSize. Other formats are loaded and copied, so setSize leaves the
// loaded picture as it was. Example: a 64 by 32 picture is given 128 by 64 points.
ImageRef loadThemeIcon(const std::string& path, int pixelSize) {
    if (path.ends_with(".svg") || path.ends_with(".svgz")) return renderSvg(path, pixelSize);
    ImageRef picture = loadImageFile(path);
    if (!picture || picture->isEmpty()) return nullptr;
    auto icon = std::make_shared<Image>(*picture);
    // The longer side fills the icon's square; a picture that is not square keeps its proportions.
    const double longer = std::max(picture->pixelWidth(), picture->pixelHeight());
    icon->setSize(Size(kIconPointSize * picture->pixelWidth() / longer, kIconPointSize * picture->pixelHeight() / longer));
    return icon;
}

}  // namespace platform
