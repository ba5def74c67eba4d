#pragma once

#include <cairo.h>

#include "platform/base/Geometry.h"

namespace platform {

class Button;
class PopUpButton;
class Switch;
class TextLayoutCache;
class ViewDrawing;

// The look of the small controls, which draw themselves with these (y upwards, bounds in the view's space).
namespace controldrawing {

// A pill with a round knob: blue with the knob on the right when on, grey with it on the left when off.
void drawSwitch(cairo_t* cr, const Switch& control, const Rect& bounds);
// A rounded bezel with the selected title and a pair of arrows on the right.
void drawPopUpButton(cairo_t* cr, TextLayoutCache& layouts, const PopUpButton& control, const Rect& bounds);
// A bordered button's bezel (blue for the default one), or none; its image and title centred side
// by side in its ink (a template image filled with it); darkened while pressed, faded while disabled.
void drawButton(const ViewDrawing& drawing, const Button& button, const Rect& bounds);

}  // namespace controldrawing
}  // namespace platform
