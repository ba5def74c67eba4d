#pragma once

#include <pango/pangocairo.h>

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

namespace platform {

enum class TextAlignment { Left, Center, Right, Justified, Natural };
// Where an ellipsis replaces what does not fit.
enum class TextTruncation { None, Head, Middle, Tail };

// What decides how a text is laid out. Sizes are in points, which the painter maps to
// pixels one to one (then scales), so a label looks the same at any backing scale.
struct TextStyle {
    std::string fontFamily;      // empty: the system's user-interface font
    double pointSize = 13;
    int weight = 400;            // CSS-style weights: 400 regular, 500 medium, 700 bold
    TextAlignment alignment = TextAlignment::Natural;
    bool wraps = true;           // word wrapping; false keeps one line and clips at the end
    int maximumNumberOfLines = 0;  // 0: no limit
    TextTruncation truncation = TextTruncation::None;

    bool operator==(const TextStyle&) const = default;
};

// Pango layouts keyed by text, style and wrap width. Shaping a label (fallback fonts for Chinese
// names, line breaking) costs far more than drawing it, and a grid repaints the same names every
// frame, so each layout is built once and reused until it falls out of the cache.
class TextLayoutCache {
public:
    static constexpr size_t kDefaultCapacity = 1024;

    explicit TextLayoutCache(size_t capacity = kDefaultCapacity);
    ~TextLayoutCache();
    TextLayoutCache(const TextLayoutCache&) = delete;
    TextLayoutCache& operator=(const TextLayoutCache&) = delete;

    // The layout for `text` wrapped to `width` points (`width` <= 0: no wrapping). The cache keeps
    // ownership; the pointer stays valid until the next call.
    PangoLayout* layout(const std::string& text, const TextStyle& style, double width);

    // Number of lines `layout` shows under `style`'s line limit.
    static int visibleLineCount(PangoLayout* layout, const TextStyle& style);
    // Height in points of the lines that are shown.
    static double visibleHeight(PangoLayout* layout, const TextStyle& style);

    // Draws the visible lines of `layout` in a box of `boxWidth` points whose top-left is the current
    // point of `cr`, in a user space whose y grows downwards.
    static void draw(cairo_t* cr, PangoLayout* layout, const TextStyle& style, double boxWidth);

    // How far, in points, the text is drawn above where pango would put it: the first baseline sits
    // where the style's own font puts it, even when a fallback font with a taller ascent (Noto CJK
    // for a Chinese name) sets the line's height. Positions measured on the layout move up by this.
    static double baselineShift(PangoLayout* layout);
    // How far `draw` moves an unwrapped line to align it in a box of `boxWidth` (0 for wrapped text,
    // which pango aligns itself).
    static double lineOffsetX(PangoLayout* layout, const TextStyle& style, double boxWidth);

    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string key;
        PangoLayout* layout = nullptr;
    };

    // The ascent, in pango units, of the font a style asks for, by font description.
    int primaryAscent(const PangoFontDescription* font);

    PangoContext* context_ = nullptr;
    std::unordered_map<std::string, int> ascents_;
    size_t capacity_;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace platform
