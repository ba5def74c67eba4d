#pragma once

#include <memory>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {

class View;
class Window;

// The soft shadow a panel window (an alert, a pop-up menu) casts on the program's own windows
// behind it. Without a compositor nothing shows through a window, so a shadow painted in a margin
// around the panel would cover what lies there with the wrong picture. Instead every shown window
// of the program behind the panel that the shadow reaches draws it: a view at the panel's place,
// whose body (in the panel's colour and corners) lies hidden under the panel and whose blurred
// shadow falls on that window around it. The views follow as the panel or the windows behind it
// move, show or hide, and go when the panel is hidden or this object is destroyed. The panel must
// outlive this object. Main thread only.
class PanelShadow {
public:
    static constexpr double kRadius = 16;
    static constexpr double kOpacity = 0.38;
    // Downwards (y grows upwards): the light falls from above.
    static constexpr Size kOffset{0, -6};

    PanelShadow(Window& panel, Color body, double cornerRadius);
    ~PanelShadow();
    PanelShadow(const PanelShadow&) = delete;
    PanelShadow& operator=(const PanelShadow&) = delete;

    // Places the views again for where the panel and the windows behind it are now.
    void update();
    // The views drawing the shadow now, one in each window it falls on.
    std::vector<std::shared_ptr<View>> castViews() const;
    // Whether `view` is one of those views (of any panel).
    static bool isCastView(const View& view);

private:
    void removeViews();

    Window& panel_;
    Color body_;
    double cornerRadius_;
    std::vector<std::weak_ptr<View>> views_;
    ObserverToken visibilityObserver_;
    ObserverToken frameObserver_;
};

}  // namespace platform
