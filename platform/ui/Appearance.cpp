/*
 * Decides whether windows are dark, taking the desktop's reported scheme first and then falling
 * back to environment variables. A change notification is posted only when the effective answer
 * flips. The file also supplies the two fixed panel palettes and adds a panel's border and bottom
 * edge view.
 */
#include "platform/ui/Appearance.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

namespace platform {

namespace {

// The desktop's last reported scheme for the whole process; it starts with no preference.
Appearance::Scheme gDesktopScheme = Appearance::Scheme::NoPreference;

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

bool Appearance::darkFromEnvironment() {
    if (const char* theme = std::getenv("GTK_THEME"); theme && *theme) {
        // "Adwaita:dark" names the theme's dark variant; "Adwaita-dark" is a theme of its own.
        const std::string_view name(theme);
        return endsWith(name, ":dark") || endsWith(name, "-dark");
    }
    // Read only when GTK_THEME is unset or empty; any value other than exactly "dark" counts as
    // light.
    const char* forced = std::getenv("VENNIC_APPEARANCE");
    return forced && std::string_view(forced) == "dark";
}

bool Appearance::isDark() {
    switch (gDesktopScheme) {
        case Scheme::PreferDark: return true;
        case Scheme::PreferLight: return false;
        case Scheme::NoPreference: break;
    }
    return darkFromEnvironment();
}

Appearance::Scheme Appearance::desktopScheme() { return gDesktopScheme; }

void Appearance::setDesktopScheme(Scheme scheme) {
    // Any value other than the two preferences, including an out-of-range cast, is stored as no
    // preference.
    if (scheme != Scheme::PreferDark && scheme != Scheme::PreferLight) scheme = Scheme::NoPreference;
    // Compares the effective answer rather than the scheme, so moving from PreferDark to
    // NoPreference under a dark environment posts nothing.
    const bool wasDark = isDark();
    gDesktopScheme = scheme;
    if (isDark() != wasDark) NotificationCenter::defaultCenter().post(changedNotification);
}

void Appearance::resetForTesting() { gDesktopScheme = Scheme::NoPreference; }

PanelColors PanelColors::light() {
    // Each palette lists its colours in the struct's field order, from background through border
    // to shadow edge.
    return {Color::white(0.97), Color::white(0.1), Color::white(0.3), Color::white(0.6), Color::white(0.82),
            Color::white(0, 0.22), Color::white(0, 0.12)};
}

PanelColors PanelColors::dark() {
    return {Color::white(0.19), Color::white(0.93), Color::white(0.7), Color::white(0.45), Color::white(0.3),
            Color::white(1, 0.16), Color::white(0, 0.35)};
}

PanelColors PanelColors::current() { return Appearance::isDark() ? dark() : light(); }

void decoratePanel(View& content, const PanelColors& colors, double cornerRadius) {
    constexpr double kBorderWidth = 1;
    constexpr double kShadowEdgeHeight = 2;
    content.setWantsLayer(true);
    content.layer()->setBorderWidth(kBorderWidth);
    content.layer()->setBorderColor(colors.border);
    content.layer()->setCornerRadius(cornerRadius);
    // Inside the border, along the bottom: the window's own edge where a shadow would fall below it.
    const Rect bounds = content.bounds();
    // The edge spans the width between the rounded corners, one border width in from minY and two
    // points tall. Example: bounds 200 wide with radius 8 give x at minX + 8 and width 184. A view
    // narrower than twice the radius gets width 0.
    auto edge = std::make_shared<View>(Rect{bounds.minX() + cornerRadius, bounds.minY() + kBorderWidth,
                                            std::max(0.0, bounds.width() - 2 * cornerRadius), kShadowEdgeHeight});
    edge->setWantsLayer(true);
    edge->layer()->setBackgroundColor(colors.shadowEdge);
    edge->setAccessibilityIdentifier("panel.shadow-edge");
    content.addSubview(edge);
}

}  // namespace platform
