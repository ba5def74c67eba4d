/*
 * Keeps shadow views in the content views of the program's windows that lie behind a panel window.
 * The constructor subscribes to visibility and frame changes of every window and runs update()
 * once. Each update() removes the views placed before and places new ones. The views are kept only
 * as weak pointers, so a view that something else has freed is skipped. The destructor removes
 * both observers before the views, so no notification reaches the object once it is gone.
 */
#include "platform/ui/PanelShadow.h"

#include "platform/ui/Layer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// Room beyond the panel that the blurred shadow reaches.
constexpr double kReach = 3 * PanelShadow::kRadius;

// Draws only: a point over it reaches the window's views under it, as the panel above takes every
// point it covers anyway.
class CastShadowView : public View {
public:
    using View::View;
    View* hitTest(Point) override { return nullptr; }
};

}  // namespace

PanelShadow::PanelShadow(Window& panel, Color body, double cornerRadius)
    : panel_(panel), body_(body), cornerRadius_(cornerRadius) {
    auto& center = NotificationCenter::defaultCenter();
    // The lambda captures `this`, which stays valid only because the destructor removes both
    // observers.
    const auto follow = [this](const Notification&) { update(); };
    // A null sender means every window's changes arrive, not only the panel's, because a window
    // behind the panel that moves changes where the shadow falls.
    visibilityObserver_ = center.addObserver(Window::kDidChangeVisibilityNotification, nullptr, follow);
    frameObserver_ = center.addObserver(Window::kDidChangeFrameNotification, nullptr, follow);
    update();
}

PanelShadow::~PanelShadow() {
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(visibilityObserver_);
    center.removeObserver(frameObserver_);
    removeViews();
}

// The cast is to a type local to this file, so it matches the views of every PanelShadow and no
// other view.
bool PanelShadow::isCastView(const View& view) { return dynamic_cast<const CastShadowView*>(&view) != nullptr; }

std::vector<std::shared_ptr<View>> PanelShadow::castViews() const {
    std::vector<std::shared_ptr<View>> views;
    for (const auto& weak : views_) {
        if (auto view = weak.lock()) views.push_back(std::move(view));
    }
    return views;
}

void PanelShadow::removeViews() {
    for (const auto& view : castViews()) {
        view->removeFromSuperview();
    }
    views_.clear();
}

void PanelShadow::update() {
    // Each call rebuilds from scratch, so a window that has left the reach keeps no stale view.
    removeViews();
    if (!panel_.isVisible() || panel_.isClosed()) {
        return;
    }
    const Rect panelFrame = panel_.frame();
    // Example: a panel at (100, 100) sized 200 x 100 moves to (100, 94) with the offset, then
    // grows by 48 on each side, giving (52, 46) sized 296 x 196.
    const Rect reach = panelFrame.offsetBy(kOffset.width, kOffset.height).insetBy(-kReach, -kReach);
    // This flips to true when the loop meets the panel, and only windows after that point get a
    // view.
    bool behind = false;
    // Front to back: the windows after the panel lie behind it.
    for (const auto& window : Window::orderedWindows()) {
        if (window.get() == &panel_) {
            behind = true;
            continue;
        }
        const auto& content = window->contentView();
        if (!behind || !content || window->isClosed() || !window->frame().intersects(reach)) {
            continue;
        }
        // The panel's frame is moved into the window's coordinates by subtracting the window's
        // origin, so a panel at (300, 200) over a window at (100, 50) gives (200, 150). The
        // conversion from nil then maps that into the content view.
        const Rect frame = panelFrame.offsetBy(-window->frame().minX(), -window->frame().minY());
        auto view = std::make_shared<CastShadowView>(content->convertRectFrom(frame, nullptr));
        view->setWantsLayer(true);
        Layer& layer = *view->layer();
        layer.setBackgroundColor(body_);
        layer.setCornerRadius(cornerRadius_);
        layer.setShadowColor(Color::black());
        layer.setShadowOpacity(kOpacity);
        layer.setShadowRadius(kRadius);
        layer.setShadowOffset(kOffset);
        content->addSubview(view);
        content->setNeedsDisplay();
        // Only a weak pointer is kept, so the content view alone owns the shadow view.
        views_.push_back(view);
    }
}

}  // namespace platform
