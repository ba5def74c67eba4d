#include "platform/paint/TextLayoutCache.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define VENNIC_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VENNIC_LEAK_CHECKED 1
#endif
#endif

#ifdef VENNIC_LEAK_CHECKED
// Fontconfig keeps its font configuration and caches for the life of the process by design; the
// leak checker would otherwise report them at the exit of every program that has drawn text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace platform {

namespace {

// The user-interface family; fontconfig falls back per glyph (Noto CJK for Chinese names).
constexpr const char* kSystemFontFamily = "Sans";
constexpr double kFallbackPointSize = 13;
constexpr double kLargestPointSize = 1000;
// The language whose font gives a style its line metrics: the user-interface font's Latin face.
constexpr const char* kMetricsLanguage = "en";
// Where a layout keeps its baseline shift (pango units), read by the static drawing helpers.
constexpr const char* kBaselineShiftKey = "platform-baseline-shift";

PangoAlignment pangoAlignment(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::Center: return PANGO_ALIGN_CENTER;
        case TextAlignment::Right: return PANGO_ALIGN_RIGHT;
        default: return PANGO_ALIGN_LEFT;
    }
}

PangoEllipsizeMode pangoEllipsize(TextTruncation truncation) {
    switch (truncation) {
        case TextTruncation::Head: return PANGO_ELLIPSIZE_START;
        case TextTruncation::Middle: return PANGO_ELLIPSIZE_MIDDLE;
        case TextTruncation::Tail: return PANGO_ELLIPSIZE_END;
        default: return PANGO_ELLIPSIZE_NONE;
    }
}

std::string cacheKey(const std::string& text, const TextStyle& style, double width) {
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "%.3f|%d|%d|%d|%d|%d|%.3f|", style.pointSize, style.weight,
                  static_cast<int>(style.alignment), style.wraps ? 1 : 0, style.maximumNumberOfLines,
                  static_cast<int>(style.truncation), width);
    std::string key = style.fontFamily;
    key += '\x1f';
    key += numbers;
    key += text;
    return key;
}

}  // namespace

TextLayoutCache::TextLayoutCache(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {
    // A private context with unhinted metrics: a cached layout then measures the same whatever
    // transform it is later drawn under (the overlay draws its grid at 1.05 while it opens).
    context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context_, 72.0);
}

TextLayoutCache::~TextLayoutCache() {
    for (auto& entry : entries_) g_object_unref(entry.layout);
    g_object_unref(context_);
}

PangoLayout* TextLayoutCache::layout(const std::string& text, const TextStyle& requested, double width) {
    // Sizes that pango cannot take (not a number, beyond its fixed-point range) become sane ones.
    TextStyle style = requested;
    if (!std::isfinite(style.pointSize) || style.pointSize <= 0) style.pointSize = kFallbackPointSize;
    style.pointSize = std::min(style.pointSize, kLargestPointSize);
    if (!std::isfinite(width) || width * PANGO_SCALE >= INT_MAX) width = 0;
    const std::string key = cacheKey(text, style, width);
    if (auto found = index_.find(key); found != index_.end()) {
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->layout;
    }

    PangoLayout* layout = pango_layout_new(context_);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, style.fontFamily.empty() ? kSystemFontFamily : style.fontFamily.c_str());
    pango_font_description_set_absolute_size(font, style.pointSize * PANGO_SCALE);
    pango_font_description_set_weight(font, static_cast<PangoWeight>(style.weight));
    pango_layout_set_font_description(layout, font);
    const int ascent = primaryAscent(font);
    pango_font_description_free(font);

    // Outside text is shown as text, never parsed as markup; bytes that are not UTF-8 (a broken
    // bundle name) show as replacement characters instead of being refused.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    } else {
        gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        pango_layout_set_text(layout, valid, -1);
        g_free(valid);
    }
    pango_layout_set_alignment(layout, pangoAlignment(style.alignment));
    pango_layout_set_justify(layout, style.alignment == TextAlignment::Justified);
    if (width > 0) {
        pango_layout_set_width(layout, static_cast<int>(std::lround(width * PANGO_SCALE)));
        if (style.truncation != TextTruncation::None) {
            pango_layout_set_ellipsize(layout, pangoEllipsize(style.truncation));
            // A negative height counts lines: the last one allowed gets the ellipsis.
            const int lines = style.wraps ? style.maximumNumberOfLines : 1;
            pango_layout_set_height(layout, lines > 0 ? -lines : -1);
            if (style.wraps) pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        } else if (style.wraps) {
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        } else {
            // One line; a text that does not fit is cut at the edge, as a clipping label does.
            pango_layout_set_width(layout, -1);
        }
    }

    // A line is as tall as the tallest font in it; without this shift a Chinese name would sit a
    // few points lower than the Latin name in the next tile of the same row.
    const int shift = std::max(pango_layout_get_baseline(layout) - ascent, 0);
    g_object_set_data(G_OBJECT(layout), kBaselineShiftKey, GINT_TO_POINTER(shift));

    entries_.push_front({key, layout});
    index_[key] = entries_.begin();
    while (entries_.size() > capacity_) {
        g_object_unref(entries_.back().layout);
        index_.erase(entries_.back().key);
        entries_.pop_back();
    }
    return layout;
}

int TextLayoutCache::primaryAscent(const PangoFontDescription* font) {
    char* description = pango_font_description_to_string(font);
    std::string key = description;
    g_free(description);
    if (auto found = ascents_.find(key); found != ascents_.end()) return found->second;
    PangoFontMetrics* metrics =
        pango_context_get_metrics(context_, font, pango_language_from_string(kMetricsLanguage));
    const int ascent = metrics ? pango_font_metrics_get_ascent(metrics) : 0;
    if (metrics) pango_font_metrics_unref(metrics);
    ascents_[key] = ascent;
    return ascent;
}

double TextLayoutCache::baselineShift(PangoLayout* layout) {
    if (!layout) return 0;
    return static_cast<double>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(layout), kBaselineShiftKey))) /
           PANGO_SCALE;
}

int TextLayoutCache::visibleLineCount(PangoLayout* layout, const TextStyle& style) {
    const int lines = pango_layout_get_line_count(layout);
    if (!style.wraps) return lines > 0 ? 1 : 0;
    if (style.maximumNumberOfLines > 0 && lines > style.maximumNumberOfLines) return style.maximumNumberOfLines;
    return lines;
}

double TextLayoutCache::visibleHeight(PangoLayout* layout, const TextStyle& style) {
    const int shown = visibleLineCount(layout, style);
    if (shown <= 0) return 0;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    int bottom = 0;
    for (int line = 0; line < shown; ++line) {
        int y0 = 0;
        int y1 = 0;
        pango_layout_iter_get_line_yrange(iter, &y0, &y1);
        bottom = y1;
        if (!pango_layout_iter_next_line(iter)) break;
    }
    pango_layout_iter_free(iter);
    return std::max(static_cast<double>(bottom) / PANGO_SCALE - baselineShift(layout), 0.0);
}

double TextLayoutCache::lineOffsetX(PangoLayout* layout, const TextStyle& style, double boxWidth) {
    if (pango_layout_get_width(layout) >= 0 || boxWidth <= 0) return 0;
    // An unwrapped line is as wide as its text; it is placed in the box by hand.
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double slack = boxWidth - static_cast<double>(logical.width) / PANGO_SCALE;
    if (style.alignment == TextAlignment::Center) return slack / 2;
    if (style.alignment == TextAlignment::Right) return slack;
    return 0;
}

void TextLayoutCache::draw(cairo_t* cr, PangoLayout* layout, const TextStyle& style, double boxWidth) {
    const int shown = visibleLineCount(layout, style);
    if (shown <= 0) return;
    double originX = 0;
    double originY = 0;
    cairo_get_current_point(cr, &originX, &originY);
    originY -= baselineShift(layout);
    originX += lineOffsetX(layout, style, boxWidth);
    cairo_move_to(cr, originX, originY);
    if (shown == pango_layout_get_line_count(layout)) {
        pango_cairo_show_layout(cr, layout);
        return;
    }
    // A line limit: draw line by line and stop, so a third line of a long name never shows.
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    for (int line = 0; line < shown; ++line) {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        const int baseline = pango_layout_iter_get_baseline(iter);
        cairo_move_to(cr, originX + static_cast<double>(logical.x) / PANGO_SCALE,
                      originY + static_cast<double>(baseline) / PANGO_SCALE);
        pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
        if (!pango_layout_iter_next_line(iter)) break;
    }
    pango_layout_iter_free(iter);
}

}  // namespace platform
