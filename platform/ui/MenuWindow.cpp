/*
 * Builds and runs a menu on screen. The constructor copies the menu's visible items into rows,
 * build() sizes the window from their titles and lays out views for them, and sendEvent turns
 * pointer and key events into highlight, choose and cancel. One process-wide pointer holds the
 * shown menu. popUp cancels the previous menu first; dismiss clears the pointer and gives the
 * keyboard back to the window that had it. highlighted_ indexes rows_, which leave out hidden
 * items.
 */
#include "platform/ui/MenuWindow.h"

#include <algorithm>

#include "platform/ui/Layer.h"
#include "platform/ui/PanelShadow.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"

namespace platform {

namespace {

constexpr double kFontSize = 13;
constexpr double kCheckInset = 6;
constexpr double kSeparatorInset = 8;
constexpr double kCornerRadius = 5;
constexpr Color kHighlightText = Color::whiteColor();
constexpr Color kHighlight = Color::rgb(0.2, 0.45, 0.9);
constexpr const char* kCheckMark = "✓";

// The menu shown holds itself here: nobody else keeps a pop-up alive while it is open.
std::shared_ptr<MenuWindow>& shownMenu() {
    static std::shared_ptr<MenuWindow> menu;
    return menu;
}

// For a switch row the switch's state decides, not the item's own on flag.
bool isOn(const MenuItem& item) {
    if (auto toggle = item.rowSwitch()) return toggle->isOn();
    return item.isOn();
}

// A switch row is enabled only when both the item and its switch are.
bool isEnabled(const MenuItem& item) {
    if (auto toggle = item.rowSwitch()) return item.isEnabled() && toggle->isEnabled();
    return item.isEnabled();
}

// Used both to measure titles in build() and as the row's visible label, so measured width and
// drawn text share one font.
std::shared_ptr<Label> rowLabel(const std::string& text, Color color) {
    auto label = std::make_shared<Label>(text);
    label->setFont(Font::system(kFontSize));
    label->setTextColor(color);
    label->setLineBreakMode(LineBreakMode::TruncatingTail);
    return label;
}

}  // namespace

std::shared_ptr<MenuWindow> MenuWindow::popUp(const Menu& menu, Point screenLocation) {
    // Cancelled before the new window exists, so at most one menu is shown at a time.
    if (auto previous = shown()) previous->cancel();
    auto window = std::make_shared<MenuWindow>(menu);
    // The top left corner at the point, kept on the screen that holds it.
    Rect frame = window->frame();
    // The y axis points up, so the top edge sits at the point when the origin is moved down by the
    // height. Example: a point at y 500 with height 70 gives origin y 430.
    frame.origin = {screenLocation.x, screenLocation.y - frame.height()};
    for (const auto& screen : Screen::screens()) {
        const Rect area = screen->frame();
        if (!area.contains(screenLocation)) continue;
        // The max keeps the upper bound at or above the lower when the menu is wider than the
        // screen, as std::clamp requires. Example: a screen from 0 to 1440, width 200 and x 1400
        // gives 1240. A point on no screen leaves the frame unclamped.
        frame.origin.x = std::clamp(frame.origin.x, area.minX(), std::max(area.minX(), area.maxX() - frame.width()));
        frame.origin.y = std::clamp(frame.origin.y, area.minY(), std::max(area.minY(), area.maxY() - frame.height()));
        break;
    }
    window->setFrame(frame);
    // Captured before makeKeyAndOrderFront makes this window key.
    window->previousKey_ = Window::keyWindow();
    shownMenu() = window;
    window->makeKeyAndOrderFront();
    return window;
}

std::shared_ptr<MenuWindow> MenuWindow::shown() {
    auto window = shownMenu();
    // A closed or hidden window left in the slot counts as none shown.
    return window && window->isVisible() && !window->isClosed() ? window : nullptr;
}

MenuWindow::MenuWindow(const Menu& menu)
    : Window({0, 0, kMinimumWidth, kRowHeight}, windowstyle::kBorderless),
      minimumWidth_(std::max(kMinimumWidth, menu.minimumWidth())),
      colors_(PanelColors::current()) {
    setLevel(windowlevel::kPopUpMenu);
    setBackgroundColor(colors_.background);
    setHasShadow(true);
    setAcceptsMouseMovedEvents(true);
    for (const auto& item : menu.items()) {
        if (item->isHidden()) continue;
        Row row;
        row.item = item;
        // Worked out once here, so a later change to the item's or the switch's enabled state does
        // not reach an open menu.
        row.selectable = !item->isSeparator() && isEnabled(*item);
        rows_.push_back(std::move(row));
    }
    build();
}

void MenuWindow::build() {
    double width = minimumWidth_;
    for (const auto& row : rows_) {
        if (row.item->isSeparator()) continue;
        // Example: a title 100 wide gives 22 + 100 + 16 = 138, which beats the minimum of 120.
        width = std::max(width, kTitleInset + rowLabel(row.item->title(), colors_.text)->fittingSize().width + kTrailingInset);
    }
    double height = 2 * kVerticalPadding;
    // Example: three items and one separator give 8 + 3 × 22 + 9 = 83.
    for (const auto& row : rows_) height += row.item->isSeparator() ? kSeparatorHeight : kRowHeight;
    setContentSize({width, height});

    auto content = contentView();
    content->setWantsLayer(true);
    content->layer()->setBackgroundColor(colors_.background);
    // Rows from the top down; the window's coordinates have y upwards.
    double top = height - kVerticalPadding;
    for (auto& row : rows_) {
        const double rowHeight = row.item->isSeparator() ? kSeparatorHeight : kRowHeight;
        row.frame = {0, top - rowHeight, width, rowHeight};
        top -= rowHeight;
        if (row.item->isSeparator()) {
            auto line = std::make_shared<View>(
                Rect{kSeparatorInset, row.frame.midY(), width - 2 * kSeparatorInset, 1});
            line->setWantsLayer(true);
            line->layer()->setBackgroundColor(colors_.separator);
            content->addSubview(line);
            continue;
        }
        row.highlight = std::make_shared<View>(row.frame);
        row.highlight->setWantsLayer(true);
        row.highlight->layer()->setBackgroundColor(kHighlight);
        // Stays hidden until highlight() shows it for this row.
        row.highlight->setHidden(true);
        content->addSubview(row.highlight);

        // Greyed text marks rows that cannot be chosen; highlight() only restores the normal
        // colour, which is right because only selectable rows get highlighted.
        const Color color = row.selectable ? colors_.text : colors_.disabledText;
        row.label = rowLabel(row.item->title(), color);
        const Size fitting = row.label->fittingSize();
        row.label->setFrame({kTitleInset, row.frame.midY() - fitting.height / 2,
                             width - kTitleInset - kTrailingInset, fitting.height});
        content->addSubview(row.label);
        if (isOn(*row.item)) {
            auto check = rowLabel(kCheckMark, color);
            const Size side = check->fittingSize();
            // The check mark sits in the 22-point title inset, 6 from the left edge.
            check->setFrame({kCheckInset, row.frame.midY() - side.height / 2, side.width, side.height});
            content->addSubview(check);
        }
    }
    decoratePanel(*content, colors_, kCornerRadius);
    shadow_ = std::make_unique<PanelShadow>(*this, colors_.background, kCornerRadius);
}

MenuWindow::~MenuWindow() = default;

// An out-of-range index gives an empty rect.
Rect MenuWindow::rowFrame(size_t index) const { return index < rows_.size() ? rows_[index].frame : Rect{}; }

// Only selectable rows are hit, so a pointer over a separator or a disabled row gets -1 and clears
// the highlight.
int MenuWindow::rowAt(Point location) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].selectable && rows_[i].frame.contains(location)) return static_cast<int>(i);
    }
    return -1;
}

void MenuWindow::highlight(int index) {
    if (index == highlighted_) return;
    if (highlighted_ >= 0) {
        auto& row = rows_[static_cast<size_t>(highlighted_)];
        row.highlight->setHidden(true);
        row.label->setTextColor(colors_.text);
    }
    highlighted_ = index;
    if (highlighted_ >= 0) {
        auto& row = rows_[static_cast<size_t>(highlighted_)];
        row.highlight->setHidden(false);
        row.label->setTextColor(kHighlightText);
    }
    contentView()->setNeedsDisplay();
}

void MenuWindow::moveHighlight(int step) {
    const int count = static_cast<int>(rows_.size());
    if (count == 0) return;
    int index = highlighted_;
    for (int tried = 0; tried < count; ++tried) {
        // From no highlight, stepping down starts at row 0 and stepping up at the last row;
        // otherwise it wraps. Example: count 4, index 0, step -1 gives (0 - 1 + 4) % 4 = 3. At
        // most count tries, so when no row is selectable nothing changes.
        index = index < 0 ? (step > 0 ? 0 : count - 1) : (index + step + count) % count;
        if (rows_[static_cast<size_t>(index)].selectable) {
            highlight(index);
            return;
        }
    }
}

void MenuWindow::dismiss() {
    // Keep this alive through the close; the list of shown menus forgets it.
    auto self = std::static_pointer_cast<MenuWindow>(shared_from_this());
    if (shownMenu() == self) shownMenu().reset();
    close();
    // The keyboard goes back only if that window still exists and is open and visible.
    if (auto previous = previousKey_.lock(); previous && previous->isVisible() && !previous->isClosed()) {
        previous->makeKeyWindow();
    }
}

void MenuWindow::cancel() {
    // Safe to call repeatedly: a closed menu is left alone.
    if (!isClosed()) dismiss();
}

void MenuWindow::chooseHighlighted() {
    if (highlighted_ < 0) return;
    // Copied before dismiss, since dismissing may release the window and its rows.
    auto item = rows_[static_cast<size_t>(highlighted_)].item;
    dismiss();
    // The menu is gone before the item acts: the action may open windows or pop up another menu.
    item->choose();
}

void MenuWindow::sendEvent(const Event& event) {
    if (isClosed()) return;
    const Point location = event.locationInWindow;
    const bool inside = contentView()->bounds().contains(location);
    switch (event.type) {
    case EventType::MouseMoved:
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
        // Drags highlight too, so press, drag and release on a row chooses it.
        highlight(rowAt(location));
        return;
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown:
    case EventType::OtherMouseDown:
        // A press outside closes the menu and goes no further, as a click beside a menu does.
        if (!inside) {
            cancel();
            return;
        }
        pressedInside_ = true;
        highlight(rowAt(location));
        return;
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp:
        // The release of the press that opened the menu lands beside it: it chooses nothing.
        if (inside && rowAt(location) >= 0) {
            highlight(rowAt(location));
            chooseHighlighted();
        }
        pressedInside_ = false;
        return;
    case EventType::KeyDown:
        switch (event.keyCode) {
        case keycode::kEscape:
            cancel();
            return;
        case keycode::kDownArrow:
            moveHighlight(1);
            return;
        case keycode::kUpArrow:
            moveHighlight(-1);
            return;
        case keycode::kReturn:
        case keycode::kKeypadEnter:
        // With no row highlighted these keys do nothing.
        case keycode::kSpace:
            chooseHighlighted();
            return;
        default:
            return;
        }
    default:
        return;
    }
}

}  // namespace platform
