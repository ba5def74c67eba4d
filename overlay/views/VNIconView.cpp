/*
 * Only passes the frame on; the pass counters take their values from the initialisers.
 */
#include "overlay/views/VNIconView.h"

VNIconView::VNIconView(const platform::Rect& frame) : platform::View(frame) {}

VNIconView::~VNIconView() = default;
