/*
 * Builds the top bar with its update badge: a small round red dot, hidden until an update is to be
 * shown.
 */
#include "overlay/VNTopBarView.h"

#include "platform/base/Color.h"

VNTopBarView::VNTopBarView(const platform::Rect& frame)
    : platform::View(frame), gearBadgeView(std::make_shared<platform::View>(platform::Rect(0, 0, kBadgeSide, kBadgeSide))) {
    gearBadgeView->setWantsLayer(true);
    // Half the side as radius turns the square into a circle.
    gearBadgeView->layer()->setCornerRadius(kBadgeSide / 2);
    gearBadgeView->layer()->setBackgroundColor(platform::Color::rgb(1, 0.23, 0.19));
    gearBadgeView->setHidden(true);
    addSubview(gearBadgeView);
}
