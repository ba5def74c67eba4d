// The pop-up menu a live display shows for Menu::popUp: rows, highlight, choice and closing, driven
// with the events the display sends it.

#include "platform/ui/MenuWindow.h"

#include "platform/ui/Switch.h"
#include "tests/platform/UiFixture.h"

namespace {

using namespace platform;

// Before each test an owner window becomes key, so the tests can check that the keyboard returns
// to it. The menu ends up as Off, a separator, Four disabled and Five on, at indexes 0 to 3, and
// each item's action appends its title to chosen.
class UiMenuWindowTest : public vntest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        owner = std::make_shared<Window>(Rect{100, 100, 400, 300}, windowstyle::kTitled);
        owner->makeKeyAndOrderFront();
        for (const char* title : {"Off", "Four", "Five"}) {
            auto item = std::make_shared<MenuItem>(title, [this, title](MenuItem&) { chosen.push_back(title); });
            menu.addItem(item);
        }
        menu.insertItem(MenuItem::separator(), 1);
        menu.items()[2]->setEnabled(false);  // "Four"
        menu.items()[3]->setOn(true);        // "Five"
    }
    void TearDown() override {
        if (auto shown = MenuWindow::shown()) shown->cancel();
        UiTest::TearDown();
    }

    // Opens the menu with its top left at the point, and checks that it becomes the one shown
    // menu.
    std::shared_ptr<MenuWindow> popUp(Point at = {150, 380}) {
        auto window = MenuWindow::popUp(menu, at);
        EXPECT_EQ(MenuWindow::shown(), window);
        return window;
    }
    static void send(Window& window, EventType type, Point location) {
        Application::shared().sendEvent(Event::mouse(type, location, &window));
    }
    // The key event names no window, so it reaches whichever window is key, which is the menu
    // while it is open.
    static void key(uint16_t code) { Application::shared().sendEvent(Event::key(EventType::KeyDown, code, "")); }
    // Row indexes count separators too, so index 1 is the separator and 3 is Five.
    static Point centre(const MenuWindow& window, size_t index) {
        const Rect row = window.rowFrame(index);
        return {row.midX(), row.midY()};
    }

    std::shared_ptr<Window> owner;
    Menu menu;
    std::vector<std::string> chosen;
};

TEST_F(UiMenuWindowTest, OpensUnderThePointAsAKeyWindowAboveTheOthers) {
    auto window = popUp();
    EXPECT_EQ(window->frame().minX(), 150);
    EXPECT_EQ(window->frame().maxY(), 380);
    EXPECT_GE(window->frame().width(), MenuWindow::kMinimumWidth);
    // Three item rows, the disabled Four included, plus one separator and padding at the top and
    // bottom.
    EXPECT_EQ(window->frame().height(),
              3 * MenuWindow::kRowHeight + MenuWindow::kSeparatorHeight + 2 * MenuWindow::kVerticalPadding);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(Window::orderedWindows().front(), window);
    EXPECT_EQ(window->level(), windowlevel::kPopUpMenu);

    // Near the screen's corner it moves in rather than hang off.
    const Rect screen = Screen::primaryScreen()->frame();
    // The point is 10 from the right edge and 20 above the bottom, so the menu would overhang both
    // unless moved in.
    auto cornered = popUp({screen.maxX() - 10, 20});
    EXPECT_LE(cornered->frame().maxX(), screen.maxX());
    EXPECT_GE(cornered->frame().minY(), screen.minY());
    EXPECT_TRUE(window->isClosed()) << "one menu at a time";

    menu.setMinimumWidth(300);
    // A minimum width set on the menu widens the window to 300.
    EXPECT_EQ(popUp()->frame().width(), 300) << "as wide as the pop-up button it belongs to";
}

TEST_F(UiMenuWindowTest, ThePointerHighlightsEnabledRowsAndAReleaseChooses) {
    auto window = popUp();
    send(*window, EventType::MouseMoved, centre(*window, 0));
    EXPECT_EQ(window->highlightedIndex(), 0);
    send(*window, EventType::MouseMoved, centre(*window, 1));
    EXPECT_EQ(window->highlightedIndex(), -1) << "a separator is not a row to choose";
    send(*window, EventType::MouseMoved, centre(*window, 2));
    EXPECT_EQ(window->highlightedIndex(), -1) << "nor is a disabled item";
    send(*window, EventType::LeftMouseUp, centre(*window, 2));
    EXPECT_TRUE(chosen.empty());

    // The release of the press that opened the menu, beside it, leaves it open.
    send(*window, EventType::LeftMouseUp, {-20, window->frame().height() + 10});
    EXPECT_FALSE(window->isClosed());

    send(*window, EventType::LeftMouseDown, centre(*window, 3));
    // A press and release on Five chooses it, closes the menu and gives the keyboard back to the
    // owner.
    send(*window, EventType::LeftMouseUp, centre(*window, 3));
    EXPECT_EQ(chosen, std::vector<std::string>{"Five"});
    EXPECT_TRUE(window->isClosed());
    EXPECT_EQ(MenuWindow::shown(), nullptr);
    EXPECT_TRUE(owner->isKeyWindow()) << "the keyboard goes back to the window below";
}

TEST_F(UiMenuWindowTest, KeysMoveOverEnabledRowsAndChooseOrClose) {
    auto window = popUp();
    key(keycode::kDownArrow);
    EXPECT_EQ(window->highlightedIndex(), 0);
    key(keycode::kDownArrow);
    // With nothing highlighted, Down goes to row 0, then jumps over the separator and the disabled
    // Four to 3. From the last row Down wraps to 0, and Up from 0 wraps to 3.
    EXPECT_EQ(window->highlightedIndex(), 3) << "past the separator and the disabled item";
    key(keycode::kDownArrow);
    EXPECT_EQ(window->highlightedIndex(), 0) << "round to the top";
    key(keycode::kUpArrow);
    EXPECT_EQ(window->highlightedIndex(), 3);
    key(keycode::kReturn);
    EXPECT_EQ(chosen, std::vector<std::string>{"Five"});
    EXPECT_TRUE(window->isClosed());

    auto again = popUp();
    key(keycode::kDownArrow);
    // Escape closes the menu with row 0 highlighted but runs no action.
    key(keycode::kEscape);
    EXPECT_TRUE(again->isClosed());
    EXPECT_EQ(chosen.size(), 1u) << "Escape chooses nothing";
}

TEST_F(UiMenuWindowTest, APressOutsideClosesTheMenuChoosingNothing) {
    auto window = popUp();
    // A press at −30, −30 lies outside the menu, closes it with no choice, and returns the
    // keyboard to the owner.
    send(*window, EventType::LeftMouseDown, {-30, -30});
    EXPECT_TRUE(window->isClosed());
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(owner->isKeyWindow());
}

// A row whose view holds a Switch exposes that switch through rowSwitch. Down highlights the only
// row, and Space flips the switch once, running its action, then closes the menu.
TEST_F(UiMenuWindowTest, ASwitchRowShowsItsStateAndFlipsItsSwitch) {
    Menu rows;
    auto row = std::make_shared<MenuItem>("Show Icon");
    auto container = std::make_shared<View>(Rect{0, 0, 248, 22});
    auto toggle = std::make_shared<Switch>();
    toggle->setOn(true);
    int flips = 0;
    toggle->onAction = [&](Switch&) { ++flips; };
    container->addSubview(toggle);
    row->setView(container);
    rows.addItem(row);
    EXPECT_EQ(row->rowSwitch(), toggle);

    auto window = MenuWindow::popUp(rows, {150, 380});
    key(keycode::kDownArrow);
    key(keycode::kSpace);
    EXPECT_EQ(flips, 1);
    EXPECT_FALSE(toggle->isOn());
    EXPECT_TRUE(window->isClosed());
}

}  // namespace
