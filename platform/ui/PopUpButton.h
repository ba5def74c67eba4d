#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Switch.h"
#include "platform/ui/View.h"

namespace platform {

class Menu;

// A button that shows its selected item's title and, when clicked, a menu of all items; choosing one
// selects it and then runs onAction. Selecting from code runs nothing.
class PopUpButton : public View {
public:
    using View::View;

    void addItemWithTitle(const std::string& title);
    void addItemsWithTitles(const std::vector<std::string>& titles);
    const std::vector<std::string>& itemTitles() const { return titles_; }
    size_t numberOfItems() const { return titles_.size(); }
    // -1 when nothing is selected.
    int indexOfSelectedItem() const { return selected_; }
    void selectItemAtIndex(int index);
    // The selected item's title, or empty.
    std::string titleOfSelectedItem() const;

    ControlSize controlSize() const { return controlSize_; }
    void setControlSize(ControlSize size) { controlSize_ = size; }
    const Font& font() const { return font_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // What a user's choice of the item does: selects it and runs the action (nothing while disabled
    // or for an index out of range).
    void chooseItemAtIndex(int index);

    // The widest title with room for the arrows, at the control size's height.
    Size intrinsicContentSize() const override;
    void mouseDown(const Event& event) override;
    bool acceptsFirstMouse(const Event*) const override { return true; }

    std::function<void(PopUpButton&)> onAction;

    // The menu of the last click, kept while it is shown.
    const std::shared_ptr<Menu>& menu() const { return menu_; }

    void drawContent(ViewDrawing& drawing, const Rect& bounds) override;

private:
    std::vector<std::string> titles_;
    int selected_ = -1;
    ControlSize controlSize_ = ControlSize::Regular;
    Font font_ = Font::system(13);
    bool enabled_ = true;
    std::shared_ptr<Menu> menu_;
};

}  // namespace platform
