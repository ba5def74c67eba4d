#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Color.h"
#include "platform/base/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/TextField.h"

// The settings window's look: a light or a dark set of colours, picked once when the content is
// built. Layer colours keep the set they were built with; text colours follow it as well.
struct VNSettingsAppearance {
    bool dark = false;

    // Dark when the desktop asks for dark windows (platform::Appearance); light otherwise.
    static VNSettingsAppearance current();

    platform::Color background() const { return dark ? platform::Color::white(0.14) : platform::Color::white(0.96); }
    // White with the first alpha when dark, black with the second when light.
    platform::Color tone(double darkAlpha, double lightAlpha) const {
        return dark ? platform::Color::white(1, darkAlpha) : platform::Color::white(0, lightAlpha);
    }
    platform::Color label() const { return dark ? platform::Color::white(1, 0.85) : platform::Color::white(0, 0.85); }
    platform::Color secondaryLabel() const {
        return dark ? platform::Color::white(1, 0.55) : platform::Color::white(0, 0.5);
    }
    platform::Color tertiaryLabel() const {
        return dark ? platform::Color::white(1, 0.25) : platform::Color::white(0, 0.26);
    }
    platform::Color separator() const { return dark ? platform::Color::white(1, 0.1) : platform::Color::white(0, 0.1); }
    static platform::Color systemRed() { return platform::Color::rgb(1, 0.231, 0.188); }
    static platform::Color systemBlue() { return platform::Color::rgb(0, 0.478, 1); }
};

// The scroll document of the settings window. It reads from the top down (the scroll view keeps its
// top edge at the top), and holds the column of cards centred at its fixed width with margins above
// and below.
class VNFlippedView : public platform::InsetView {
public:
    using InsetView::InsetView;
    bool isFlipped() const { return true; }
};

// A link in the information card: a selectable label that opens its target on a plain click (or one
// with Command), never on a double click, a click with Shift, Control or Option, or a drag that
// selects text.
class VNSelectableLinkTextField : public platform::Label {
public:
    static constexpr double kMaximumClickTravelSquared = 9;
    static constexpr const char* kLinkValue = "vennic://settings-link";

    using Label::Label;

    std::function<void()> onCommandClick;
    platform::Point mouseDownLocationInWindow{0, 0};
    // The link attribute over the whole text.
    std::string link;
    std::string toolTip;
    bool allowsEditingTextAttributes = false;

    // The pointing hand over the whole field.
    platform::Rect cursorRect() const { return bounds(); }
    void resetCursorRects() {}

    void mouseDown(const platform::Event& event) override;
    void mouseUp(const platform::Event& event) override;
};

// What a drag of the launcher's icon hands to the window system: the bundle as a file URL, copied.
struct VNAppDragRequest {
    std::string fileURL;
    platform::ImageRef image;
    platform::Rect frame;
    bool copies = true;
    bool animatesBackWhenCancelled = true;
};

// The launcher's own icon in the accessibility help, which the user drags into the privacy list.
// A drag starts once the pointer has moved 3 points from the press, at most once per press.
class VNDraggableAppIconView : public platform::ImageView {
public:
    static constexpr double kDragThresholdSquared = 9;

    using ImageView::ImageView;

    std::optional<std::string> appURL;
    std::optional<platform::Point> dragStartLocationInWindow;
    std::string toolTip;

    void mouseDown(const platform::Event& event) override;
    void mouseDragged(const platform::Event& event) override;
    void mouseUp(const platform::Event& event) override;
    void beginAppDrag(const platform::Event& event);

    // As a dragging source: copy, inside the application and outside; modifier keys change nothing.
    static bool sourceOperationIsCopy(bool outsideApplication) { return true; }
    static bool ignoreModifierKeys() { return true; }

    // The window system's drag and drop takes the request; tests watch it. Unset, nothing leaves
    // the window (this backend has no drag and drop).
    static std::function<void(const VNAppDragRequest&)>& dragHandler();
};

// A clickable row of the action card: an icon and a title at the left, a chevron at the right and a
// transparent button over all of it.
class VNActionRowView : public platform::View {
public:
    static constexpr double kMinimumHeight = 38;
    static constexpr double kLeadingInset = 14;
    static constexpr double kChevronTrailingInset = 12;

    platform::ViewRef leading;  // the icon-and-title stack
    platform::ViewRef chevron;
    platform::ViewRef button;

    platform::Size intrinsicContentSize() const override;
    void layout() override;
};

// A 1-point row holding a separator line inset 12 points from both sides.
class VNSeparatorRowView : public platform::View {
public:
    static constexpr double kInset = 12;
    platform::ViewRef line;
    platform::Size intrinsicContentSize() const override { return {kNoIntrinsicMetric, 1}; }
    void layout() override;
};
