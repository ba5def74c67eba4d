#pragma once

#include "platform/base/Color.h"

namespace platform {

class View;

// Whether the desktop wants dark windows. The desktop's own setting comes first (the settings
// portal's colour scheme, which a portal watcher reports here); when it states no preference or
// no portal answers, GTK_THEME decides (a theme named with ":dark" or "-dark" is dark, any other
// is light); without it VENNIC_APPEARANCE does ("dark" or "light"); else the windows are light.
// Alerts, menus and controls read it each time they are drawn or made; a change is posted as
// `changedNotification` on the default notification centre, without an object.
class Appearance {
public:
    static constexpr const char* changedNotification = "AppearanceChanged";

    // The values of the portal's "color-scheme" setting.
    enum class Scheme { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

    static bool isDark();
    // The desktop's setting, as the portal last reported it; values out of range count as no
    // preference.
    static void setDesktopScheme(Scheme scheme);
    static Scheme desktopScheme();
    // The answer without the desktop's setting: GTK_THEME, then VENNIC_APPEARANCE.
    static bool darkFromEnvironment();
    // No desktop setting known, as at start.
    static void resetForTesting();
};

// The colours of the small windows the program draws itself above others (alerts, pop-up menus)
// in the current appearance.
struct PanelColors {
    Color background;
    Color text;
    Color secondaryText;
    Color disabledText;
    Color separator;
    Color border;
    // The darker edge along the bottom, where a raised panel's shadow starts.
    Color shadowEdge;

    static PanelColors current();
    static PanelColors light();
    static PanelColors dark();
};

// Gives a panel's content view (which fills its window) the border and the shadowed bottom edge
// that set it apart from a window of the same colour under it; `cornerRadius` rounds the border.
void decoratePanel(View& content, const PanelColors& colors, double cornerRadius);

}  // namespace platform
