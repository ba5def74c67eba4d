#include "platform/paint/ImageFile.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FileRead.h"

namespace platform {

namespace {

// Decodes a file read whole and bounded, so a pipe or device planted at the path never blocks.
GdkPixbuf* decodePicture(const std::string& path) {
    const auto bytes = readRegularFile(path, kMaxPictureFileBytes);
    if (!bytes || bytes->empty()) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), &error);
    if (error) g_clear_error(&error);
    const bool closed = gdk_pixbuf_loader_close(loader, &error);
    if (error) g_clear_error(&error);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf && (gdk_pixbuf_get_width(pixbuf) <= 0 || gdk_pixbuf_get_height(pixbuf) <= 0)) pixbuf = nullptr;
    if (pixbuf) g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

// The file as it is now: which file the path names and when its contents last changed. A picture
// rewritten in place, replaced by another file or touched gets another one.
std::optional<std::string> fileIdentity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return "file:" + path + "|" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + "|" +
           std::to_string(info.st_size) + "|" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + "|" + std::to_string(info.st_ctim.tv_sec) + "." +
           std::to_string(info.st_ctim.tv_nsec);
}

// The last pictures decoded, by identity. Decoding a screen-sized picture costs far more than
// looking at the file, and a desktop picture is read again by every overlay window.
constexpr size_t kKeptPictures = 2;

struct KeptPictures {
    std::mutex mutex;
    std::deque<std::pair<std::string, ImageRef>> pictures;  // most recently used first
};

KeptPictures& keptPictures() {
    static KeptPictures* kept = new KeptPictures();
    return *kept;
}

ImageRef keptPicture(const std::string& identity) {
    KeptPictures& kept = keptPictures();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (auto it = kept.pictures.begin(); it != kept.pictures.end(); ++it) {
        if (it->first != identity) continue;
        auto entry = *it;
        kept.pictures.erase(it);
        kept.pictures.push_front(entry);
        return entry.second;
    }
    return nullptr;
}

void keepPicture(const std::string& identity, const ImageRef& image) {
    KeptPictures& kept = keptPictures();
    std::lock_guard<std::mutex> lock(kept.mutex);
    kept.pictures.emplace_front(identity, image);
    while (kept.pictures.size() > kKeptPictures) kept.pictures.pop_back();
}

ImageRef decodeImageFile(const std::string& path);

}  // namespace

ImageRef loadImageFile(const std::string& path) {
    // The same file unchanged gives the same pixels, so the same image; anything else is read anew.
    if (const auto identity = fileIdentity(path)) {
        if (ImageRef kept = keptPicture(*identity)) return kept;
    }
    ImageRef image = decodeImageFile(path);
    if (image && !image->sourceIdentity().empty()) keepPicture(image->sourceIdentity(), image);
    return image;
}

namespace {

ImageRef decodeImageFile(const std::string& path) {
    // Taken before and after the read: a file that changed meanwhile gives pixels of no one state,
    // and those get no identity.
    const auto identityBefore = fileIdentity(path);
    GdkPixbuf* loaded = decodePicture(path);
    if (!loaded) return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_apply_embedded_orientation(loaded);
    g_object_unref(loaded);
    if (!pixbuf) return nullptr;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    if (width <= 0 || height <= 0 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < 3 || !data) {
        g_object_unref(pixbuf);
        return nullptr;
    }
    // The pixbuf keeps straight alpha; images keep it premultiplied.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        const guchar* row = data + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const guchar* in = row + x * channels;
            uint8_t* out = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
            const unsigned a = alpha ? in[3] : 255;
            out[0] = static_cast<uint8_t>((in[0] * a + 127) / 255);
            out[1] = static_cast<uint8_t>((in[1] * a + 127) / 255);
            out[2] = static_cast<uint8_t>((in[2] * a + 127) / 255);
            out[3] = static_cast<uint8_t>(a);
        }
    }
    g_object_unref(pixbuf);
    auto image = std::make_shared<Image>(width, height, std::move(rgba),
                                         Size(static_cast<double>(width), static_cast<double>(height)));
    if (identityBefore && fileIdentity(path) == identityBefore) image->setSourceIdentity(*identityBefore);
    return image;
}

}  // namespace

}  // namespace platform
