#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Appearance.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

namespace platform {

class Label;
class PanelShadow;

// A menu popped up on a live display: a borderless window at the pop-up menu level that draws the
// menu's items as rows, with their titles, a check mark for an item that is on (or a row whose
// switch is), separators, and disabled items greyed, in the desktop's light or dark colours, with
// a border, a shadowed bottom edge and the soft shadow it casts on the program's windows behind it
// (PanelShadow). It takes the keyboard while it is shown, and
// the display gives it every pointer event, also those outside it.
//
// The pointer highlights the row under it and a release on an enabled row chooses it; the arrow
// keys move the highlight over the enabled rows, Return, Enter or Space choose the highlighted
// one, Escape closes the menu, and so does a press outside it. Choosing closes the menu first and
// then does what the item does. The window that was key before gets the keyboard back.
class MenuWindow : public Window {
public:
    static constexpr double kRowHeight = 22;
    static constexpr double kSeparatorHeight = 9;
    static constexpr double kVerticalPadding = 4;
    static constexpr double kTitleInset = 22;
    static constexpr double kTrailingInset = 16;
    static constexpr double kMinimumWidth = 120;

    // Shows `menu` with its top left corner at `screenLocation` (global coordinates), moved as
    // little as needed to stay on the screen there. Closes the menu shown before.
    static std::shared_ptr<MenuWindow> popUp(const Menu& menu, Point screenLocation);
    // The menu shown now; null when none is.
    static std::shared_ptr<MenuWindow> shown();

    explicit MenuWindow(const Menu& menu);
    ~MenuWindow() override;

    // The highlighted row's item index in the menu; -1 when none is.
    int highlightedIndex() const { return highlighted_; }
    // The row of item `index`, in the window's coordinates.
    Rect rowFrame(size_t index) const;
    // Closes without choosing.
    void cancel();

    void sendEvent(const Event& event) override;
    bool canBecomeKeyWindow() const override { return true; }

private:
    struct Row {
        std::shared_ptr<MenuItem> item;
        Rect frame;
        std::shared_ptr<View> highlight;
        std::shared_ptr<Label> label;
        bool selectable = false;
    };

    void build();
    void highlight(int index);
    int rowAt(Point location) const;
    void moveHighlight(int step);
    void chooseHighlighted();
    void dismiss();

    double minimumWidth_;
    // Light or dark, as the desktop was when the menu opened.
    PanelColors colors_;
    std::vector<Row> rows_;
    int highlighted_ = -1;
    bool pressedInside_ = false;
    std::weak_ptr<Window> previousKey_;
    std::unique_ptr<PanelShadow> shadow_;
};

}  // namespace platform
