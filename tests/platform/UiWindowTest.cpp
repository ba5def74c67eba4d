/*
 * Checks Window and Application: window order by level, key focus handed on when a window leaves,
 * and closed windows that cannot come back. Mouse events go to the view under the press, and later
 * drags and the release stay with it. Keys go to the first responder, and Tab steps the focus
 * through the tree. Local and global event monitors and the content view's resizing are covered
 * too. Probe logs each event it gets as a string, so a test reads delivery order from its log, and
 * a key nobody takes is counted by Application's beep count.
 */
#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/EventMonitor.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/platform/UiFixture.h"
#include "tests/support/KeyPanel.h"

using namespace platform;

namespace {

class UiWindowTest : public vntest::UiTest {};

using vntest::KeyPanel;

class Probe : public View {
public:
    using View::View;
    // Probe takes the focus and the first click, so the press both reaches it and makes it the
    // first responder.
    bool acceptsFirstResponder() const override { return true; }
    bool acceptsFirstMouse(const Event*) const override { return true; }
    void mouseDown(const Event&) override { log.push_back("down"); }
    void mouseDragged(const Event&) override { log.push_back("drag"); }
    void mouseUp(const Event&) override { log.push_back("up"); }
    void keyDown(const Event& e) override { log.push_back("key " + std::to_string(e.keyCode)); }
    std::vector<std::string> log;
};

TEST_F(UiWindowTest, OrderingAndKeyStateFollowLevelsAndOrderOut) {
    auto normal = std::make_shared<Window>(Rect{0, 0, 100, 100}, windowstyle::kTitled);
    auto overlay = std::make_shared<KeyPanel>(Rect{0, 0, 100, 100}, windowstyle::kNonactivatingPanel);
    auto borderless = std::make_shared<Window>(Rect{0, 0, 100, 100}, windowstyle::kBorderless);
    overlay->setLevel(windowlevel::kPopUpMenu);

    overlay->makeKeyAndOrderFront();
    normal->makeKeyAndOrderFront();
    borderless->makeKeyAndOrderFront();  // cannot become key
    // overlay sits at pop-up menu level, so it stays in front though ordered first. borderless
    // goes in front of normal but leaves normal key. windows() keeps creation order.
    EXPECT_EQ(Window::orderedWindows(), (std::vector<WindowRef>{overlay, borderless, normal}));
    EXPECT_TRUE(normal->isKeyWindow());
    EXPECT_EQ(Application::shared().windows(), (std::vector<WindowRef>{normal, overlay, borderless}));

    overlay->makeKeyWindow();
    // Ordering out the key overlay must hand key to normal.
    overlay->orderOut();
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(normal->isKeyWindow()) << "key focus passes to the next window that can take it";

    // A closed window is not shown by orderFront, and with it gone no window is key.
    normal->close();
    EXPECT_TRUE(normal->isClosed());
    normal->orderFront();
    EXPECT_FALSE(normal->isVisible());
    EXPECT_EQ(Window::keyWindow(), nullptr);

    // Dropping the last reference takes borderless out of the application's list.
    borderless.reset();
    EXPECT_EQ(Application::shared().windows().size(), 2u);
}

TEST_F(UiWindowTest, MouseGoesToTheHitViewAndKeysToTheFirstResponder) {
    auto window = std::make_shared<KeyPanel>(Rect{500, 0, 300, 200}, windowstyle::kBorderless);
    auto probe = std::make_shared<Probe>(Rect{10, 10, 50, 50});
    auto other = std::make_shared<Probe>(Rect{100, 10, 50, 50});
    window->contentView()->addSubview(probe);
    window->contentView()->addSubview(other);
    window->makeKeyAndOrderFront();

    auto& app = Application::shared();
    // Points are inside the window: (20,20) falls in probe and (120,20) in other. The drag and
    // release over other still go to probe, which took the press.
    app.sendEvent(Event::mouse(EventType::LeftMouseDown, {20, 20}, window.get()));
    app.sendEvent(Event::mouse(EventType::LeftMouseDragged, {120, 20}, window.get()));
    app.sendEvent(Event::mouse(EventType::LeftMouseUp, {120, 20}, window.get()));
    app.sendEvent(Event::key(EventType::KeyDown, keycode::kReturn, "\r"));
    // "key 36" is keycode::kReturn as the log records it.
    EXPECT_EQ(probe->log, (std::vector<std::string>{"down", "drag", "up", "key 36"}));
    EXPECT_TRUE(other->log.empty());
    EXPECT_EQ(window->firstResponder(), probe.get());

    // With mouse events ignored, a press over other does not reach it.
    window->setIgnoresMouseEvents(true);
    app.sendEvent(Event::mouse(EventType::LeftMouseDown, {120, 20}, window.get()));
    EXPECT_TRUE(other->log.empty());

    // Removing the first responder hands focus back to the window. The next Return reaches no view
    // and beeps once.
    probe->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), window.get());
    app.sendEvent(Event::key(EventType::KeyDown, keycode::kReturn, "\r"));
    EXPECT_EQ(app.beepCount(), 1) << "a key nobody takes beeps";
}

// Takes the focus and lets its keys travel on up the chain.
class Focusable : public View {
public:
    using View::View;
    bool acceptsFirstResponder() const override { return true; }
};

TEST_F(UiWindowTest, TabMovesTheFocusAmongTheShownViewsThatTakeItInTreeOrder) {
    auto window = std::make_shared<KeyPanel>(Rect{0, 0, 300, 200}, windowstyle::kBorderless);
    auto first = std::make_shared<Focusable>(Rect{0, 0, 50, 50});
    auto field = std::make_shared<TextField>(Rect{60, 0, 100, 20});
    auto hidden = std::make_shared<Focusable>(Rect{0, 60, 50, 50});
    auto label = std::make_shared<Label>("Name");
    auto outer = std::make_shared<Focusable>(Rect{0, 100, 200, 100});
    auto inner = std::make_shared<Focusable>(Rect{10, 10, 50, 50});
    hidden->setHidden(true);
    for (const auto& view : std::vector<std::shared_ptr<View>>{first, field, hidden, label, outer}) {
        window->contentView()->addSubview(view);
    }
    outer->addSubview(inner);
    window->makeKeyAndOrderFront();
    auto& app = Application::shared();
    auto tab = [&](uint64_t modifiers = 0) { app.sendEvent(Event::key(EventType::KeyDown, keycode::kTab, "\t", modifiers)); };

    // Trace: window, then first, then the field's editor. Tab then skips hidden and the label and
    // reaches outer, then inner, a subview of outer, and wraps to first. Shift-Tab from first goes
    // back to inner.
    ASSERT_EQ(window->firstResponder(), window.get());
    tab();
    EXPECT_EQ(window->firstResponder(), first.get());
    tab();
    ASSERT_TRUE(field->isEditing());
    EXPECT_EQ(window->firstResponder(), field->currentEditor());
    tab();  // the field's editor hands the Tab on
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(window->firstResponder(), outer.get());
    tab();
    EXPECT_EQ(window->firstResponder(), inner.get());
    tab();
    EXPECT_EQ(window->firstResponder(), first.get());
    tab(modifier::kShift);
    EXPECT_EQ(window->firstResponder(), inner.get());
    // Shift-Tab from the field goes to first, the one before it in tree order.
    window->makeFirstResponder(field.get());
    tab(modifier::kShift);
    EXPECT_EQ(window->firstResponder(), first.get());
    // A shortcut with Tab is not navigation; nobody takes it.
    tab(modifier::kCommand);
    EXPECT_EQ(window->firstResponder(), first.get());
    EXPECT_EQ(app.beepCount(), 1);

    // A field alone keeps the focus; a window with nothing to focus beeps.
    for (const auto& view : std::vector<std::shared_ptr<View>>{first, outer}) view->removeFromSuperview();
    window->makeFirstResponder(field.get());
    tab();
    EXPECT_EQ(window->firstResponder(), field->currentEditor());
    field->removeFromSuperview();
    tab();
    EXPECT_EQ(app.beepCount(), 2);
}

TEST_F(UiWindowTest, LocalMonitorSwallowsEscapeAndPassesOtherKeys) {
    auto window = std::make_shared<KeyPanel>(Rect{0, 0, 300, 200}, windowstyle::kBorderless);
    auto probe = std::make_shared<Probe>(Rect{0, 0, 300, 200});
    window->contentView()->addSubview(probe);
    window->makeKeyAndOrderFront();
    window->makeFirstResponder(probe.get());

    int escapes = 0;
    // Returning nullopt swallows the event; returning it passes it on to the first responder.
    MonitorToken token = EventMonitor::addLocalMonitor(eventMaskFor(EventType::KeyDown), [&](const Event& e) -> std::optional<Event> {
        if (e.keyCode == keycode::kEscape) {
            ++escapes;
            return std::nullopt;
        }
        return e;
    });
    auto& app = Application::shared();
    app.sendEvent(Event::key(EventType::KeyDown, keycode::kEscape, "\x1b"));
    app.sendEvent(Event::key(EventType::KeyDown, keycode::kLeftArrow, ""));
    EXPECT_EQ(escapes, 1);
    // Escape is swallowed and counted, and the left arrow reaches the probe as key 123.
    EXPECT_EQ(probe->log, std::vector<std::string>{"key 123"});

    EventMonitor::removeMonitor(token);
    // After removal the Escape reaches the probe as key 53.
    app.sendEvent(Event::key(EventType::KeyDown, keycode::kEscape, "\x1b"));
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(probe->log.back(), "key 53");
}

TEST_F(UiWindowTest, MonitorRemovingItselfDuringDispatchIsSafe) {
    int local = 0, global = 0;
    MonitorToken self{};
    // self is captured by reference and filled after addLocalMonitor returns, so the first call
    // removes the right monitor. The second press does not call it.
    self = EventMonitor::addLocalMonitor(kEventMaskAny, [&](const Event& e) -> std::optional<Event> {
        ++local;
        EventMonitor::removeMonitor(self);
        return e;
    });
    // sendEvent does not reach this global monitor, which counts only the right-button press
    // dispatched globally. The Escape falls outside its mask.
    EventMonitor::addGlobalMonitor(eventMaskFor(EventType::LeftMouseDown) | eventMaskFor(EventType::RightMouseDown),
                                   [&](const Event&) { ++global; });
    const Event press = Event::mouse(EventType::RightMouseDown, {0, 0});
    Application::shared().sendEvent(press);
    Application::shared().sendEvent(press);
    EventMonitor::dispatchGlobal(press);
    EventMonitor::dispatchGlobal(Event::key(EventType::KeyDown, keycode::kEscape, "\x1b"));
    EXPECT_EQ(local, 1);
    EXPECT_EQ(global, 1);
}

TEST_F(UiWindowTest, ContentViewFollowsTheWindowFrame) {
    auto window = std::make_shared<Window>(Rect{0, 0, 300, 200}, windowstyle::kBorderless);
    auto child = std::make_shared<View>(Rect{0, 0, 300, 200});
    child->setAutoresizingMask(autoresizing::kWidthSizable | autoresizing::kHeightSizable);
    window->contentView()->addSubview(child);
    // The content view stays at 0,0 with the window's new size, whatever the window's origin. The
    // flexible child grows with it to 1920x1080.
    window->setFrame({1440, -180, 1920, 1080});
    EXPECT_EQ(window->contentView()->frame(), (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(child->frame(), (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(child->window(), window.get());
}

}  // namespace
