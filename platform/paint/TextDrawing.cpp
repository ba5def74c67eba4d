/*
 * Draws text fields and their field editors in the toolkit's y-up space, using Pango layouts from
 * a TextLayoutCache, and installs the measurer and character locator that TextField calls during
 * layout. styleFor and wrapWidthFor turn a field's settings into a TextStyle and a wrap width.
 * Drawing, caret placement and hit-testing all use these two, so they agree on line breaks.
 * drawText flips to a local y-down origin at the box's top left, inset by kHorizontalInset. The
 * caret, the selection and the locator repeat that placement with lineOffsetX and baselineShift.
 * The measurer adds the same insets back to the widths it reports.
 */
#include "platform/paint/TextDrawing.h"

#include <algorithm>
#include <cmath>

#include "platform/paint/GraphicsContext.h"
#include "platform/ui/TextField.h"

namespace platform::textdrawing {

namespace {

constexpr double kBezelLineWidth = 1;
const Color kBezelColor = Color::white(0.6, 1);
const Color kSelectionColor = Color::rgb(0.26, 0.52, 0.96, 0.45);
constexpr double kCaretWidth = 1;

// Any alignment other than these three maps to Natural.
TextAlignment alignmentFor(HorizontalAlignment alignment) {
    switch (alignment) {
        case HorizontalAlignment::Left: return TextAlignment::Left;
        case HorizontalAlignment::Center: return TextAlignment::Center;
        case HorizontalAlignment::Right: return TextAlignment::Right;
        default: return TextAlignment::Natural;
    }
}

// Draws `text` hung from the top of `bounds` (y upwards), clipped to the bounds.
void drawText(cairo_t* cr, TextLayoutCache& layouts, const std::string& text, const TextStyle& style,
              double wrapWidth, const Rect& bounds, Color color, PangoLayout** usedLayout = nullptr) {
    // The layout is fetched even for empty text or a transparent colour, so callers can still
    // place a caret on it.
    PangoLayout* layout = layouts.layout(text, style, wrapWidth);
    if (usedLayout) *usedLayout = layout;
    if (text.empty() || color.alpha <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, bounds.minX(), bounds.minY(), bounds.width(), bounds.height());
    cairo_clip(cr);
    // Text is set in a y-down space whose origin is the top-left corner of the text box.
    cairo_translate(cr, bounds.minX() + kHorizontalInset, bounds.maxY());
    cairo_scale(cr, 1, -1);
    GraphicsContext::setSourceColor(cr, color);
    cairo_move_to(cr, 0, 0);
    // The text box is the bounds' width minus both insets, never below zero.
    TextLayoutCache::draw(cr, layout, style, std::max(bounds.width() - 2 * kHorizontalInset, 0.0));
    cairo_restore(cr);
}

}  // namespace

TextStyle styleFor(const TextField& field) {
    TextStyle style;
    style.fontFamily = field.font().family;
    // A point size of zero or less falls back to 13.
    style.pointSize = field.font().pointSize > 0 ? field.font().pointSize : 13;
    style.weight = field.font().weight;
    style.alignment = alignmentFor(field.alignment());
    const LineBreakMode mode = field.lineBreakMode();
    const bool wrapMode = mode == LineBreakMode::WordWrapping || mode == LineBreakMode::CharWrapping;
    // Only the word and character wrapping modes wrap, and not in single-line mode. The truncating
    // modes below leave wraps false.
    style.wraps = wrapMode && !field.usesSingleLineMode();
    style.maximumNumberOfLines = field.usesSingleLineMode() ? 1 : field.maximumNumberOfLines();
    switch (mode) {
        case LineBreakMode::TruncatingHead: style.truncation = TextTruncation::Head; break;
        case LineBreakMode::TruncatingMiddle: style.truncation = TextTruncation::Middle; break;
        case LineBreakMode::TruncatingTail: style.truncation = TextTruncation::Tail; break;
        default: break;
    }
    return style;
}

double wrapWidthFor(const TextField& field, double boundsWidth) {
    return std::max(boundsWidth - 2 * kHorizontalInset, 0.0);
}

void drawTextField(cairo_t* cr, TextLayoutCache& layouts, const TextField& field, const Rect& bounds) {
    if (field.drawsBackground() && field.backgroundColor().alpha > 0) {
        GraphicsContext::setSourceColor(cr, field.backgroundColor());
        cairo_rectangle(cr, bounds.minX(), bounds.minY(), bounds.width(), bounds.height());
        cairo_fill(cr);
    }
    if (field.isBezeled() || field.isBordered()) {
        GraphicsContext gc(cr, nullptr);
        // The stroke is inset by half its width, so a 1-point line sits fully inside the bounds.
        const double half = kBezelLineWidth / 2;
        gc.strokeRoundedRect(bounds.insetBy(half, half), 0, kBezelLineWidth, kBezelColor);
    }
    // While an editor is attached, drawFieldEditor draws the text, so the field stops after its
    // background and border.
    if (field.currentEditor()) return;
    const TextStyle style = styleFor(field);
    const double wrapWidth = wrapWidthFor(field, bounds.width());
    if (!field.stringValue().empty()) {
        PangoLayout* layout = nullptr;
        drawText(cr, layouts, field.stringValue(), style, wrapWidth, bounds, field.textColor(), &layout);
        if (field.isUnderlined() && layout) {
            // One line a point below the first line's baseline, as long as that line's text.
            PangoRectangle logical;
            pango_layout_line_get_pixel_extents(pango_layout_get_line_readonly(layout, 0), nullptr, &logical);
            const double baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
            // In y-up space: with a bounds top of 30 and a baseline 12 below it, the baseline is
            // at 18. The line is centred at 16.5, so its 1-point width spans 16 to 17.
            const double y = bounds.maxY() - baseline - 1.5;
            cairo_save(cr);
            GraphicsContext::setSourceColor(cr, field.textColor());
            cairo_set_line_width(cr, 1);
            cairo_move_to(cr, bounds.minX() + kHorizontalInset + logical.x, y);
            cairo_line_to(cr, bounds.minX() + kHorizontalInset + logical.x + logical.width, y);
            cairo_stroke(cr);
            cairo_restore(cr);
        }
    } else if (!field.placeholderString().empty()) {
        drawText(cr, layouts, field.placeholderString(), style, wrapWidth, bounds, field.placeholderColor());
    }
}

void drawFieldEditor(cairo_t* cr, TextLayoutCache& layouts, const FieldEditor& editor, const Rect& bounds) {
    const TextField* field = editor.field();
    if (!field) return;
    const TextStyle style = styleFor(*field);
    const double wrapWidth = wrapWidthFor(*field, bounds.width());
    const std::string& text = editor.string();
    // The placeholder is drawn under empty text. The empty text is still drawn next, so its layout
    // can place the caret.
    if (text.empty() && !field->placeholderString().empty()) {
        drawText(cr, layouts, field->placeholderString(), style, wrapWidth, bounds, field->placeholderColor());
    }
    PangoLayout* layout = nullptr;
    drawText(cr, layouts, text, style, wrapWidth, bounds, field->textColor(), &layout);
    if (!layout) return;

    // Caret or selection, measured on the same layout the text was drawn with.
    const size_t length = text.size();
    // Selection offsets are byte indices, as Pango uses, clamped to the text. Start 3 with length
    // 10 on 5 bytes of text gives 3 to 5.
    const int start = static_cast<int>(std::min(editor.selectionStart(), length));
    const int end = static_cast<int>(std::min(editor.selectionStart() + editor.selectionLength(), length));
    PangoRectangle from;
    PangoRectangle to;
    pango_layout_index_to_pos(layout, start, &from);
    pango_layout_index_to_pos(layout, end, &to);
    const double boxWidth = std::max(bounds.width() - 2 * kHorizontalInset, 0.0);
    cairo_save(cr);
    // The same translation as drawText plus the line's alignment offset, so positions from
    // pango_layout_index_to_pos land on the drawn glyphs.
    cairo_translate(cr, bounds.minX() + kHorizontalInset + TextLayoutCache::lineOffsetX(layout, style, boxWidth),
                    bounds.maxY());
    cairo_scale(cr, 1, -1);
    const double x0 = static_cast<double>(from.x) / PANGO_SCALE;
    const double y0 = static_cast<double>(from.y) / PANGO_SCALE - TextLayoutCache::baselineShift(layout);
    // At least the point size tall, so a caret on an empty line still shows.
    const double lineHeight = std::max(static_cast<double>(from.height) / PANGO_SCALE, style.pointSize);
    // The selection is filled only when both ends lie on one line; a selection spanning lines
    // paints nothing here.
    if (end > start && to.y == from.y) {
        GraphicsContext::setSourceColor(cr, kSelectionColor);
        cairo_rectangle(cr, x0, y0, static_cast<double>(to.x - from.x) / PANGO_SCALE, lineHeight);
        cairo_fill(cr);
    } else if (end == start) {
        GraphicsContext::setSourceColor(cr, field->textColor());
        cairo_rectangle(cr, x0, y0, kCaretWidth, lineHeight);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void installTextMeasurer() {
    // Installs once per process; later calls return at once.
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Measuring runs on the main thread only, like all layout; one cache serves it for the process.
    static TextLayoutCache layouts;
    TextField::setCharacterLocator([](const TextField& field, const std::string& text, Point point) -> size_t {
        // The boundary nearest to the point on the layout the editor draws, placed as it is drawn.
        const Rect bounds = field.bounds();
        const TextStyle style = styleFor(field);
        const double boxWidth = std::max(bounds.width() - 2 * kHorizontalInset, 0.0);
        PangoLayout* layout = layouts.layout(text, style, wrapWidthFor(field, bounds.width()));
        // Converts the point into layout x by removing the box's left edge, the inset and the
        // line's alignment offset.
        const double x = point.x - bounds.minX() - kHorizontalInset - TextLayoutCache::lineOffsetX(layout, style, boxWidth);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        // Measured down from the top and clamped into the layout's height, so points above or
        // below the text hit its first or last line.
        const double y = std::clamp(bounds.maxY() - point.y + TextLayoutCache::baselineShift(layout), 0.0,
                                    std::max(static_cast<double>(logical.height) / PANGO_SCALE - 1, 0.0));
        int index = 0;
        int trailing = 0;
        pango_layout_xy_to_index(layout, static_cast<int>(std::lround(x * PANGO_SCALE)),
                                 static_cast<int>(std::lround(y * PANGO_SCALE)), &index, &trailing);
        size_t offset = std::min(static_cast<size_t>(std::max(index, 0)), text.size());
        // A point in the right half of a character stands after it.
        for (; trailing > 0 && offset < text.size(); --trailing) {
            offset = static_cast<size_t>(g_utf8_next_char(text.c_str() + offset) - text.c_str());
        }
        return std::min(offset, text.size());
    });
    TextField::setMeasurer([](const std::string& text, const Font& font, double wrapWidth, int maxLines) {
        TextStyle style;
        style.fontFamily = font.family;
        style.pointSize = font.pointSize > 0 ? font.pointSize : 13;
        style.weight = font.weight;
        style.wraps = wrapWidth > 0;
        style.maximumNumberOfLines = std::max(maxLines, 0);
        // A wrap width of 0 means no wrapping. Otherwise both insets are removed, leaving at least
        // 1: a wrap width of 100 leaves 100 - 2 * inset.
        const double inner = wrapWidth > 0 ? std::max(wrapWidth - 2 * kHorizontalInset, 1.0) : 0;
        PangoLayout* layout = layouts.layout(text, style, inner);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        // The insets are added back, so the reported size fits the box that drawText lays text
        // into.
        const double width = static_cast<double>(logical.width) / PANGO_SCALE + 2 * kHorizontalInset;
        double height = TextLayoutCache::visibleHeight(layout, style);
        // For empty text the logical height of one line is used, so an empty field is not measured
        // as zero high.
        if (text.empty()) height = static_cast<double>(logical.height) / PANGO_SCALE;
        // Rounded up to whole points, so the measured box never cuts off a fraction of the text.
        return Size{std::ceil(width), std::ceil(height)};
    });
}

}  // namespace platform::textdrawing
