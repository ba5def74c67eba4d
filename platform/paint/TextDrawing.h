#pragma once

#include <cairo.h>

#include "platform/base/Geometry.h"
#include "platform/paint/TextLayoutCache.h"

namespace platform {

class FieldEditor;
class TextField;

// How text fields and labels put their text down: the style taken from the field's font,
// alignment, line breaking and line limit, the text inset from the sides and hung from the top of
// the bounds, clipped to them. Shared by the painter and by the measurer that TextField uses, so a
// label sized to fit is exactly as large as what is drawn.
namespace textdrawing {

// Space kept clear on the left and the right of a field's text.
constexpr double kHorizontalInset = 2;

TextStyle styleFor(const TextField& field);
// The width text wraps to inside a field of `boundsWidth`; 0 when the field does not wrap.
double wrapWidthFor(const TextField& field, double boundsWidth);

// Draws a field's background, bezel and text (or placeholder). `cr`'s user space is the field's
// bounds coordinates, y upwards. While an editor is open the editor draws the text instead.
void drawTextField(cairo_t* cr, TextLayoutCache& layouts, const TextField& field, const Rect& bounds);
// The text being edited, with the caret or the selection.
void drawFieldEditor(cairo_t* cr, TextLayoutCache& layouts, const FieldEditor& editor, const Rect& bounds);

// Makes TextField measure with the same layouts the painter draws. Idempotent.
void installTextMeasurer();

}  // namespace textdrawing

}  // namespace platform
