/*
 * Turns a few symbol names into template images for the desktop. themeNames maps each known symbol
 * to icon theme names, in order of preference. themeFile looks for the first of those names as a
 * scalable SVG under the XDG icon folders, and renderedFile rasterizes that file with librsvg onto
 * a square cairo surface. named chains these steps and falls back to drawn, which paints the
 * symbol itself with cairo. Both paths go through imageFromSurface, so every result is RGBA bytes
 * whose size in points is its pixels divided by the scale. An unknown symbol gives null on every
 * path.
 */
#include "platform/services/SymbolImage.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace platform {

namespace {

constexpr const char* kMagnifier = "magnifyingglass";
constexpr const char* kGear = "gearshape";
constexpr const char* kGrid = "square.grid.2x2";
// Themes looked in, the desktop's usual first; "hicolor" is every theme's fallback.
constexpr const char* kThemes[] = {"Adwaita", "hicolor"};
constexpr const char* kScalableFolders[] = {"scalable", "symbolic"};

// The user's folder comes first (XDG_DATA_HOME, else ~/.local/share), then each entry of
// XDG_DATA_DIRS in order. Empty entries are skipped, so "/a::/b" yields /a/icons and /b/icons.
std::vector<std::string> iconBases() {
    std::vector<std::string> bases;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && *dataHome) bases.push_back(std::string(dataHome) + "/icons");
    else if (home && *home) bases.push_back(std::string(home) + "/.local/share/icons");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream dirs((dataDirs && *dataDirs) ? dataDirs : "/usr/local/share:/usr/share");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty()) bases.push_back(dir + "/icons");
    return bases;
}

// A cairo ARGB32 surface as an image (premultiplied RGBA bytes), `scale` pixels per point.
ImageRef imageFromSurface(cairo_surface_t* surface, double scale, const std::string& description) {
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t pixel;
            // Rows are addressed by stride because cairo may pad them. Cairo's ARGB32 keeps alpha
            // in the top byte of a native-endian word, so these shifts give R, G, B, A. The bytes
            // stay premultiplied.
            std::memcpy(&pixel, data + y * stride + x * 4, 4);
            uint8_t* out = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            out[0] = static_cast<uint8_t>(pixel >> 16);
            out[1] = static_cast<uint8_t>(pixel >> 8);
            out[2] = static_cast<uint8_t>(pixel);
            out[3] = static_cast<uint8_t>(pixel >> 24);
        }
    }
    // The logical size is pixels over scale, so 32 pixels at scale 2 is 16 points.
    auto image = std::make_shared<Image>(width, height, std::move(rgba), Size{width / scale, height / scale});
    image->setAccessibilityDescription(description);
    return image;
}

int pixelSide(double pointSize, double scale) { return std::max(1, static_cast<int>(std::lround(pointSize * scale))); }

}  // namespace

std::vector<std::string> SymbolImage::themeNames(const std::string& symbolName) {
    if (symbolName == kMagnifier) return {"system-search-symbolic", "edit-find-symbolic"};
    if (symbolName == kGear) return {"emblem-system-symbolic", "preferences-system-symbolic"};
    if (symbolName == kGrid) return {"view-grid-symbolic", "view-app-grid-symbolic"};
    return {};
}

// The name is the outermost loop, so the first name found anywhere wins over the second name
// anywhere. Each context subfolder of scalable or symbolic is probed for name.svg. Filesystem
// errors only skip that candidate. The result is empty when nothing matches.
std::string SymbolImage::themeFile(const std::vector<std::string>& iconNames) {
    const auto bases = iconBases();
    std::error_code error;
    for (const auto& name : iconNames) {
        for (const auto& base : bases) {
            for (const char* theme : kThemes) {
                for (const char* folder : kScalableFolders) {
                    const std::filesystem::path sizeFolder = std::filesystem::path(base) / theme / folder;
                    if (!std::filesystem::is_directory(sizeFolder, error)) continue;
                    for (const auto& context : std::filesystem::directory_iterator(sizeFolder, error)) {
                        const auto candidate = context.path() / (name + ".svg");
                        if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
                    }
                }
            }
        }
    }
    return {};
}

ImageRef SymbolImage::renderedFile(const std::string& svgPath, double pointSize, double scale) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(svgPath.c_str(), &error);
    if (!handle) {
        if (error) g_error_free(error);
        return nullptr;
    }
    // The whole document is scaled into a side-by-side pixel viewport on a fresh transparent
    // surface.
    const int side = pixelSide(pointSize, scale);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(side), static_cast<double>(side)};
    const bool rendered = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    g_object_unref(handle);
    // On a failed render the result is null. The surface and any GError are released either way.
    ImageRef image = rendered ? imageFromSurface(surface, scale, {}) : nullptr;
    cairo_surface_destroy(surface);
    if (error) g_error_free(error);
    return image;
}

ImageRef SymbolImage::named(const std::string& symbolName, const std::string& accessibilityDescription,
                            double pointSize, double scale) {
    const auto names = themeNames(symbolName);
    if (names.empty()) return nullptr;
    const std::string file = themeFile(names);
    // The image was just made by renderedFile and is shared with no one yet, so casting away const
    // only changes this copy.
    if (ImageRef image = file.empty() ? nullptr : renderedFile(file, pointSize, scale)) {
        auto& symbol = *std::const_pointer_cast<Image>(image);
        symbol.setTemplate(true);
        symbol.setAccessibilityDescription(accessibilityDescription);
        symbol.setSymbolName(symbolName);
        return image;
    }
    // The fallback is used when no theme file exists or rendering fails. drawn leaves the
    // description empty, so it is set here.
    ImageRef fallback = drawn(symbolName, pointSize, scale);
    if (fallback) std::const_pointer_cast<Image>(fallback)->setAccessibilityDescription(accessibilityDescription);
    return fallback;
}

ImageRef SymbolImage::drawn(const std::string& symbolName, double pointSize, double scale) {
    // Only symbols with theme names can be drawn. That leaves three, so the final else branch is
    // the gear.
    if (themeNames(symbolName).empty()) return nullptr;
    const int side = pixelSide(pointSize, scale);
    const double s = side;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    if (symbolName == kGrid) {
        // Four rounded squares, two by two.
        const double cell = s * 0.375, gap = s * 0.125, inset = (s - 2 * cell - gap) / 2, radius = s * 0.06;
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 2; ++col) {
                const double x = inset + col * (cell + gap), y = inset + row * (cell + gap);
                cairo_new_sub_path(cr);
                // Four quarter arcs, clockwise from the top-right corner, trace one rounded
                // square. new_sub_path keeps the squares apart so one fill paints all four.
                cairo_arc(cr, x + cell - radius, y + radius, radius, -M_PI / 2, 0);
                cairo_arc(cr, x + cell - radius, y + cell - radius, radius, 0, M_PI / 2);
                cairo_arc(cr, x + radius, y + cell - radius, radius, M_PI / 2, M_PI);
                cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
                cairo_close_path(cr);
            }
        }
        cairo_fill(cr);
    } else if (symbolName == kMagnifier) {
        // A lens in the upper left and its handle towards the lower right.
        cairo_set_line_width(cr, s * 0.12);
        cairo_arc(cr, s * 0.42, s * 0.42, s * 0.28, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_set_line_width(cr, s * 0.14);
        // The handle starts 0.21·s·√2 ≈ 0.297·s from the lens centre along the diagonal. That is
        // just beyond the lens radius of 0.28·s, so the handle meets the rim.
        cairo_move_to(cr, s * 0.63, s * 0.63);
        cairo_line_to(cr, s * 0.88, s * 0.88);
        cairo_stroke(cr);
    } else {
        // Eight teeth around a ring.
        const double centre = s / 2;
        cairo_set_line_width(cr, s * 0.16);
        // There are eight radial strokes 45° apart, from 0.30·s to 0.44·s, with round caps. The
        // ring at radius 0.26·s is stroked afterwards, so its thicker line joins the teeth.
        for (int tooth = 0; tooth < 8; ++tooth) {
            const double angle = tooth * M_PI / 4;
            cairo_move_to(cr, centre + std::cos(angle) * s * 0.30, centre + std::sin(angle) * s * 0.30);
            cairo_line_to(cr, centre + std::cos(angle) * s * 0.44, centre + std::sin(angle) * s * 0.44);
        }
        cairo_stroke(cr);
        cairo_set_line_width(cr, s * 0.13);
        cairo_arc(cr, centre, centre, s * 0.26, 0, 2 * M_PI);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    // This path sets no description; named adds one when it is the caller.
    ImageRef image = imageFromSurface(surface, scale, {});
    cairo_surface_destroy(surface);
    std::const_pointer_cast<Image>(image)->setTemplate(true);
    std::const_pointer_cast<Image>(image)->setSymbolName(symbolName);
    return image;
}

}  // namespace platform
