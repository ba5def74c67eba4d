/*
 * Draws switches, pop-up buttons and buttons straight onto a cairo context in a y-upwards space,
 * from fixed colours chosen by state and, for pop-ups, by the light or dark appearance. Each
 * function brackets its drawing with cairo_save and cairo_restore. A disabled switch or button is
 * drawn into a cairo group and then painted at reduced alpha, so overlapping parts fade as one
 * picture rather than each on its own. Text comes from the TextLayoutCache and is drawn under a y
 * flip so it stands upright.
 */
#include "platform/paint/ControlDrawing.h"

#include <algorithm>

#include "platform/paint/GraphicsContext.h"
#include "platform/paint/TextLayoutCache.h"
#include "platform/paint/ViewDrawing.h"
#include "platform/ui/Button.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/Switch.h"

namespace platform::controldrawing {

namespace {

const Color kSwitchOnColor = Color::rgb(0.2, 0.47, 0.96);
const Color kSwitchOffColor = Color::white(0.62, 0.55);
const Color kKnobColor = Color::white(1);
const Color kKnobEdgeColor = Color::white(0, 0.18);
// A pop-up button's bezel, edge, title and arrows, in the light and the dark appearance.
struct PopUpColors {
    Color bezel, edge, title, arrows;
};
const PopUpColors kLightPopUp{Color::white(1, 0.92), Color::white(0, 0.16), Color::white(0.1), Color::white(0.25)};
const PopUpColors kDarkPopUp{Color::white(1, 0.1), Color::white(1, 0.14), Color::white(0.93), Color::white(0.75)};
// The alpha for a disabled switch; disabled buttons use kDisabledButtonAlpha.
constexpr double kDisabledAlpha = 0.45;
constexpr double kTitleInset = 8;
// Width kept at the right of a pop-up button for its arrows; the title is clipped short of it.
constexpr double kArrowBoxWidth = 16;
// Buttons: the bezel of a bordered button, and the colours of their titles and template images.
constexpr double kButtonCornerRadius = 5;
const Color kButtonBezelColor = Color::white(1, 0.9);
const Color kButtonBezelBorderColor = Color::white(0, 0.2);
const Color kButtonHighlightColor = Color::white(0, 0.15);
const Color kBorderedButtonInk = Color::white(0.1);
const Color kDefaultButtonBezelColor = Color::rgb(0.0, 0.45, 0.9);
const Color kDefaultButtonInk = Color::white(1);
const Color kBorderlessButtonInk = Color::white(1, 0.95);
constexpr double kDisabledButtonAlpha = 0.5;
constexpr double kButtonImageTitleGap = 4;

// Small gives 11 points, Mini 9, anything else 13.
double pointSizeFor(ControlSize size) {
    return size == ControlSize::Small ? 11 : (size == ControlSize::Mini ? 9 : 13);
}

}  // namespace

void drawSwitch(cairo_t* cr, const Switch& control, const Rect& bounds) {
    const Size size = control.intrinsicContentSize();
    // The track never grows past the control's own size and shrinks to fit smaller bounds, centred
    // in them.
    const double w = std::min(size.width, bounds.width());
    const double h = std::min(size.height, bounds.height());
    const Rect track{bounds.midX() - w / 2, bounds.midY() - h / 2, w, h};
    cairo_save(cr);
    if (!control.isEnabled()) cairo_push_group(cr);
    GraphicsContext gc(cr, nullptr);
    gc.fillRoundedRect(track, h / 2, control.isOn() ? kSwitchOnColor : kSwitchOffColor);
    const double inset = 1.5;
    // The knob fills the track's height less 1.5 on each side: a 20-high track gives a 17-wide
    // knob, 1.5 from the right end when on.
    const double knob = h - 2 * inset;
    const double x = control.isOn() ? track.maxX() - inset - knob : track.minX() + inset;
    const Rect knobRect{x, track.minY() + inset, knob, knob};
    gc.fillRoundedRect(knobRect, knob / 2, kKnobColor);
    // A half-wide line on a rect inset by a quarter keeps the edge inside the knob's outline.
    gc.strokeRoundedRect(knobRect.insetBy(0.25, 0.25), knob / 2, 0.5, kKnobEdgeColor);
    if (!control.isEnabled()) {
        // Ends the group pushed above and paints it faded; push and pop must stay paired inside
        // the save/restore.
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, kDisabledAlpha);
    }
    cairo_restore(cr);
}

void drawPopUpButton(cairo_t* cr, TextLayoutCache& layouts, const PopUpButton& control, const Rect& bounds) {
    cairo_save(cr);
    GraphicsContext gc(cr, nullptr);
    const PopUpColors& colors = Appearance::isDark() ? kDarkPopUp : kLightPopUp;
    // The half-point inset keeps the 1-wide stroke inside bounds; the corner radius caps at 6 or
    // half the height.
    const Rect bezel = bounds.insetBy(0.5, 0.5);
    const double radius = std::min(6.0, bezel.height() / 2);
    gc.fillRoundedRect(bezel, radius, colors.bezel);
    gc.strokeRoundedRect(bezel, radius, 1, colors.edge);

    TextStyle style;
    style.fontFamily = control.font().family;
    style.pointSize = pointSizeFor(control.controlSize());
    style.weight = control.font().weight;
    style.wraps = false;
    const std::string title = control.titleOfSelectedItem();
    if (!title.empty()) {
        PangoLayout* layout = layouts.layout(title, style, 0);
        const double height = TextLayoutCache::visibleHeight(layout, style);
        cairo_save(cr);
        // The clip stops short of the arrow box so a long title never runs under the arrows.
        cairo_rectangle(cr, bounds.minX(), bounds.minY(), std::max(0.0, bounds.width() - kArrowBoxWidth), bounds.height());
        cairo_clip(cr);
        // Moved up from the middle by half the visible height and flipped, so text laid out
        // downwards lands centred on the middle line.
        cairo_translate(cr, bounds.minX() + kTitleInset, bounds.midY() + height / 2);
        cairo_scale(cr, 1, -1);
        GraphicsContext::setSourceColor(cr, colors.title);
        cairo_move_to(cr, 0, 0);
        TextLayoutCache::draw(cr, layout, style, bounds.width());
        cairo_restore(cr);
    }
    // Two small chevrons, one up and one down, centred in the arrow box.
    const double cx = bounds.maxX() - kArrowBoxWidth / 2 - 1;
    const double cy = bounds.midY();
    const double half = 3;
    GraphicsContext::setSourceColor(cr, colors.arrows);
    cairo_set_line_width(cr, 1.3);
    cairo_move_to(cr, cx - half, cy + 1.5);
    cairo_line_to(cr, cx, cy + 1.5 + half);
    cairo_line_to(cr, cx + half, cy + 1.5);
    cairo_move_to(cr, cx - half, cy - 1.5);
    cairo_line_to(cr, cx, cy - 1.5 - half);
    cairo_line_to(cr, cx + half, cy - 1.5);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void drawButton(const ViewDrawing& drawing, const Button& button, const Rect& bounds) {
    cairo_t* cr = drawing.cairo();
    cairo_save(cr);
    // Grouped like a switch when disabled, so bezel, content and highlight fade together.
    const bool dim = !button.isEnabled();
    if (dim) cairo_push_group(cr);
    GraphicsContext gc(cr, &drawing.images());
    if (button.isBordered()) {
        const Rect bezel = bounds.insetBy(0.5, 0.5);
        const bool accent = button.isDefaultButton();
        gc.fillRoundedRect(bezel, kButtonCornerRadius, accent ? kDefaultButtonBezelColor : kButtonBezelColor);
        gc.strokeRoundedRect(bezel, kButtonCornerRadius, 1, kButtonBezelBorderColor);
    }
    // A borderless button uses its own ink even when it is the default; only bordered buttons pick
    // white or dark by default state.
    const Color ink = !button.isBordered()        ? kBorderlessButtonInk
                      : button.isDefaultButton() ? kDefaultButtonInk
                                                 : kBorderedButtonInk;

    TextStyle style;
    style.fontFamily = button.font().family;
    // A font with no positive point size falls back to 13.
    style.pointSize = button.font().pointSize > 0 ? button.font().pointSize : 13;
    style.weight = button.font().weight;
    style.wraps = false;
    PangoLayout* layout = button.title().empty() ? nullptr : drawing.textLayouts().layout(button.title(), style, 0);
    double titleWidth = 0;
    double titleHeight = 0;
    if (layout) {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        // Pango extents are in Pango units, divided by PANGO_SCALE to reach points.
        titleWidth = static_cast<double>(logical.width) / PANGO_SCALE;
        titleHeight = TextLayoutCache::visibleHeight(layout, style);
    }

    // The image fits the height (proportionally), then the title follows it; both centred.
    Rect imageRect;
    if (const ImageRef& image = button.image(); image && !image->isEmpty() && image->size().height > 0) {
        const Size size = image->size();
        // With a title the image may be as tall as the bounds and as wide as they allow; without
        // one it fits a square of the shorter side. For 100x30 bounds and a 64x32 image: with a
        // title the factor is min(30/32, 100/64) = 0.9375, giving 60x30; without, min(30/32,
        // 30/64) gives about 30x15.
        const double side = std::min(bounds.height(), layout ? bounds.height() : bounds.width());
        const double factor = std::min(side / size.height, (layout ? bounds.width() : side) / size.width);
        imageRect = Rect{0, 0, size.width * factor, size.height * factor};
    }
    // The gap appears only when both an image and a title are drawn.
    const double gap = (layout && !imageRect.isEmpty()) ? kButtonImageTitleGap : 0;
    const double total = imageRect.width() + gap + titleWidth;
    // Image and title are centred together as one run, the image first.
    double x = bounds.midX() - total / 2;
    if (!imageRect.isEmpty()) {
        imageRect = Rect{x, bounds.midY() - imageRect.height() / 2, imageRect.width(), imageRect.height()};
        // Either the button or the image can mark it as a template.
        if (button.imageIsTemplate() || button.image()->isTemplate()) {
            // A template image is a shape: its alpha filled with the button's ink.
            drawing.drawTemplateImage(button.image(), imageRect, button.contentTintColor().value_or(ink));
        } else {
            gc.drawImage(button.image(), imageRect);
        }
        // The title starts after the image and the gap.
        x += imageRect.width() + gap;
    }
    if (layout) {
        cairo_save(cr);
        // Same centring as the pop-up title.
        cairo_translate(cr, x, bounds.midY() + titleHeight / 2);
        cairo_scale(cr, 1, -1);
        // contentTintColor, when set, overrides the ink for both the title and a template image.
        GraphicsContext::setSourceColor(cr, button.contentTintColor().value_or(ink));
        cairo_move_to(cr, 0, 0);
        TextLayoutCache::draw(cr, layout, style, titleWidth);
        cairo_restore(cr);
    }
    // Drawn over the content so it darkens everything while pressed; square corners when
    // borderless.
    if (button.isHighlighted()) {
        gc.fillRoundedRect(bounds, button.isBordered() ? kButtonCornerRadius : 0, kButtonHighlightColor);
    }
    if (dim) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, kDisabledButtonAlpha);
    }
    cairo_restore(cr);
}

}  // namespace platform::controldrawing
