#pragma once

#include <cairo.h>

#include "platform/base/Geometry.h"

namespace platform {

class PopUpButton;
class Switch;
class TextLayoutCache;

// The look of the small controls the painter draws itself (y upwards, bounds in the view's space).
namespace controldrawing {

// A pill with a round knob: blue with the knob on the right when on, grey with it on the left when off.
void drawSwitch(cairo_t* cr, const Switch& control, const Rect& bounds);
// A rounded bezel with the selected title and a pair of arrows on the right.
void drawPopUpButton(cairo_t* cr, TextLayoutCache& layouts, const PopUpButton& control, const Rect& bounds);

}  // namespace controldrawing
}  // namespace platform
