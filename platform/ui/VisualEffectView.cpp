/*
 * Draws the view by asking the drawing context to paint a backdrop over its bounds.
 */
#include "platform/ui/VisualEffectView.h"

#include "platform/paint/ViewDrawing.h"

namespace platform {

void VisualEffectView::drawContent(ViewDrawing& drawing, const Rect& bounds) { drawing.drawBackdrop(*this, bounds); }

}  // namespace platform
