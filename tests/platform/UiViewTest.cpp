/*
 * Checks View's tree: point and rect conversion through nested frames and a scrolled bounds
 * origin, and hit testing with half-open edges, hidden views and a subviews-in-rect callback. It
 * also covers subview order and reparenting, and the batched addSubviewsInOrder measured against
 * single adds. The rest covers autoresizing, key events passed up to the superview, and a backing
 * layer that mirrors the view's frame, alpha and hidden state. Tree builds a three-level hierarchy
 * shared by the conversion and hit tests. MoveCounter counts superview and window notices, so the
 * batch tests can compare how many notices each path sends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/platform/UiFixture.h"

using namespace platform;

namespace {

class UiViewTest : public vntest::UiTest {};

// root (0,0 400x300) > panel at (100,50) scrolled by bounds origin (10,0) > tile at (20,30) 40x40.
struct Tree {
    std::shared_ptr<View> root = std::make_shared<View>(Rect{0, 0, 400, 300});
    std::shared_ptr<View> panel = std::make_shared<View>(Rect{100, 50, 200, 200});
    std::shared_ptr<View> tile = std::make_shared<View>(Rect{20, 30, 40, 40});
    // The bounds origin of (10,0) shifts the panel's content left. The tile's origin in root is
    // 100 + 20 - 10 = 110 across and 50 + 30 = 80 up.
    Tree() {
        panel->setBoundsOrigin({10, 0});
        root->addSubview(panel);
        panel->addSubview(tile);
    }
};

// Converting to nullptr gives the topmost coordinates, which here equal root's. convertPointFrom
// (115,85) subtracts the tile's root origin (110,80) to give (5,5). A rect converted from a view
// to itself is unchanged.
TEST_F(UiViewTest, ConvertsPointsAndRectsAcrossNestedFrames) {
    Tree t;
    EXPECT_EQ(t.tile->convertPointTo({0, 0}, t.root.get()), (Point{110, 80}));
    EXPECT_EQ(t.tile->convertPointTo({0, 0}, nullptr), (Point{110, 80}));
    EXPECT_EQ(t.root->convertPointTo({110, 80}, t.tile.get()), (Point{0, 0}));
    EXPECT_EQ(t.tile->convertPointFrom({115, 85}, t.root.get()), (Point{5, 5}));
    EXPECT_EQ(t.panel->convertRectFrom(t.tile->frame(), t.panel.get()), t.tile->frame());
    EXPECT_EQ(t.root->convertRectFrom(t.tile->bounds(), t.tile.get()), (Rect{110, 80, 40, 40}));
}

// The tile spans x 110 to 150 in root, so 110 hits it and 150, on its excluded maximum edge, falls
// to the panel. (400,10) lies on root's own maximum edge and hits nothing.
TEST_F(UiViewTest, HitTestingFindsTheFrontmostVisibleViewWithHalfOpenEdges) {
    Tree t;
    EXPECT_EQ(t.root->hitTest({110, 80}), t.tile.get());   // minimum corner is inside
    EXPECT_EQ(t.root->hitTest({150, 80}), t.panel.get());  // maximum edge is outside
    EXPECT_EQ(t.root->hitTest({5, 5}), t.root.get());
    EXPECT_EQ(t.root->hitTest({400, 10}), nullptr);

    // A later subview is in front, so cover wins until hidden; hidden views are skipped and the
    // tile is found again.
    auto cover = std::make_shared<View>(Rect{0, 0, 200, 200});
    t.panel->addSubview(cover);
    EXPECT_EQ(t.root->hitTest({110, 80}), cover.get());
    cover->setHidden(true);
    EXPECT_EQ(t.root->hitTest({110, 80}), t.tile.get());
}

// Trace: a, b, then c below b gives a, c, b. Re-adding a gives c, b, a. b below nullptr sends b to
// the back: b, c, a.
TEST_F(UiViewTest, SubviewOrderFollowsAddAndInsertRelativeToASibling) {
    auto parent = std::make_shared<View>();
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    parent->addSubview(a);
    parent->addSubview(b);
    parent->addSubview(c, WindowOrdering::Below, b.get());
    EXPECT_EQ(parent->subviews(), (std::vector<ViewRef>{a, c, b}));
    parent->addSubview(a);  // re-adding brings to the front
    EXPECT_EQ(parent->subviews(), (std::vector<ViewRef>{c, b, a}));
    parent->addSubview(b, WindowOrdering::Below, nullptr);
    EXPECT_EQ(parent->subviews(), (std::vector<ViewRef>{b, c, a}));

    auto other = std::make_shared<View>();
    other->addSubview(c);  // moving takes it out of the old superview
    EXPECT_EQ(parent->subviews(), (std::vector<ViewRef>{b, a}));
    EXPECT_EQ(c->superview(), other.get());
    a->removeFromSuperview();
    EXPECT_EQ(a->superview(), nullptr);

    // Both calls are refused: parent into itself, and parent into b, its own subview.
    parent->addSubview(parent);  // a view cannot hold itself or an ancestor
    b->addSubview(parent);
    EXPECT_EQ(parent->superview(), nullptr);
}

// Counts what it is told about its moves.
class MoveCounter : public View {
public:
    using View::View;
    void viewDidMoveToSuperview() override { ++superviewMoves; }
    void viewDidMoveToWindow() override { ++windowMoves; }
    // The counts include the notices from building the fixture unless reset, as the second batch
    // test does.
    int superviewMoves = 0;
    int windowMoves = 0;
};

TEST_F(UiViewTest, AddingManyInOrderEndsAsAddingEachInTurn) {
    // The same tree twice, in a window: one has the views added one by one, the other all at once.
    struct World {
        // World builds five MoveCounters under parent and the sixth under elsewhere, all inside
        // one window.
        std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 100, 100}, windowstyle::kBorderless);
        std::shared_ptr<View> parent = std::make_shared<View>();
        std::shared_ptr<View> elsewhere = std::make_shared<View>();
        std::vector<std::shared_ptr<MoveCounter>> views;
        World() {
            window->contentView()->addSubview(parent);
            window->contentView()->addSubview(elsewhere);
            for (int i = 0; i < 6; ++i) {
                views.push_back(std::make_shared<MoveCounter>());
                (i == 5 ? elsewhere : parent)->addSubview(views.back());
            }
        }
        std::vector<View*> order() const {
            std::vector<View*> shown;
            for (const auto& sub : parent->subviews()) shown.push_back(sub.get());
            return shown;
        }
        std::vector<int> indices(const std::vector<View*>& shown) const {
            std::vector<int> found;
            for (View* view : shown) {
                auto it = std::find_if(views.begin(), views.end(), [&](const auto& v) { return v.get() == view; });
                found.push_back(static_cast<int>(it - views.begin()));
            }
            return found;
        }
    };
    // Trace of the single adds from 0,1,2,3,4. Add 3 gives 0,1,2,4,3. Add 0 gives 1,2,4,3,0. Add 5
    // from elsewhere gives 1,2,4,3,0,5. Add 0 again gives 1,2,4,3,5,0. Add 4 gives 1,2,3,5,0,4.
    World oneByOne, together;
    const std::vector<int> added{3, 0, 5, 0, 4};
    std::vector<View*> plain;
    for (int i : added) {
        oneByOne.parent->addSubview(oneByOne.views[i]);
        plain.push_back(together.views[i].get());
    }
    // The batch gets parent itself and a null on top, and must skip both, as the single adds would
    // refuse them.
    plain.push_back(together.parent.get());  // a view cannot hold itself
    plain.push_back(nullptr);
    // Views 1 and 2 are not listed, yet they must end at the back in the same place the single
    // adds leave them.
    together.parent->addSubviewsInOrder(plain);

    EXPECT_EQ(oneByOne.indices(oneByOne.order()), (std::vector<int>{1, 2, 3, 5, 0, 4}));
    EXPECT_EQ(together.indices(together.order()), oneByOne.indices(oneByOne.order()));
    EXPECT_TRUE(together.elsewhere->subviews().empty());
    for (size_t i = 0; i < together.views.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(together.views[i]->superview(), together.parent.get());
        // Superview notices must match the single-add path view by view, even for view 0, listed
        // twice.
        EXPECT_EQ(together.views[i]->superviewMoves, oneByOne.views[i]->superviewMoves);
        // Told of a new window only when it comes from elsewhere: a view that stays in its
        // window is not told it left it and came back.
        const bool fromElsewhere = i == 5;
        // Views 0 to 4 keep the 1 from joining the window when World was built, so the batch sends
        // them no window notice.
        EXPECT_EQ(together.views[i]->windowMoves, fromElsewhere ? oneByOne.views[i]->windowMoves : 1);
    }
    // The painter's order among siblings follows the new order.
    const auto& subs = together.parent->subviews();
    // siblingOrder must rise strictly along subviews: sorted, with no two neighbours equal.
    EXPECT_TRUE(std::is_sorted(subs.begin(), subs.end(),
                               [](const auto& l, const auto& r) { return l->siblingOrder() < r->siblingOrder(); }));
    EXPECT_EQ(std::adjacent_find(subs.begin(), subs.end(),
                                 [](const auto& l, const auto& r) { return l->siblingOrder() == r->siblingOrder(); }),
              subs.end());
}

// A grid puts thousands of tiles back in their order after one moved: when the list holds every
// subview, those before and after the views out of place are left alone and untold.
TEST_F(UiViewTest, AddingEverySubviewInOrderMovesOnlyTheStretchOutOfPlace) {
    struct Case {
        const char* name;
        // The list always names every subview of parent, in a new order, plus view 6 where it is
        // brought in.
        std::vector<int> order;  // indices of the views; 6 is the view from elsewhere
        std::vector<int> told;   // the views told they moved
    };
    // In "one moved on", 0 leads and 4, 5 trail in their old places, so only the stretch 2, 3, 1
    // moves and is told. In "two swapped at the ends" nothing at either end stays, so all six are
    // told.
    const std::vector<Case> cases{
        {"the same order", {0, 1, 2, 3, 4, 5}, {}},
        {"one moved on", {0, 2, 3, 1, 4, 5}, {2, 3, 1}},
        {"two swapped at the ends", {5, 1, 2, 3, 4, 0}, {5, 1, 2, 3, 4, 0}},
        {"one back from elsewhere", {0, 1, 2, 6, 3, 4, 5}, {6}},
        {"one from elsewhere at the end", {0, 1, 2, 3, 4, 5, 6}, {6}},
        {"one moved and one back", {1, 0, 2, 3, 6, 4, 5}, {1, 0, 2, 3, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_shared<Window>(Rect{0, 0, 100, 100}, windowstyle::kBorderless);
        auto parent = std::make_shared<View>();
        auto elsewhere = std::make_shared<View>();
        window->contentView()->addSubview(parent);
        window->contentView()->addSubview(elsewhere);
        std::vector<std::shared_ptr<MoveCounter>> views;
        for (int i = 0; i < 7; ++i) {
            views.push_back(std::make_shared<MoveCounter>());
            (i == 6 ? elsewhere : parent)->addSubview(views.back());
            // The counters are reset after setup so only the batch's notices are counted.
            views.back()->superviewMoves = 0;
            views.back()->windowMoves = 0;
        }
        std::vector<View*> plain;
        for (int i : c.order) plain.push_back(views[i].get());
        parent->addSubviewsInOrder(plain);

        std::vector<View*> shown;
        for (const auto& sub : parent->subviews()) shown.push_back(sub.get());
        EXPECT_EQ(shown, plain);
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            const bool told = std::find(c.told.begin(), c.told.end(), i) != c.told.end();
            const bool listed = std::find(c.order.begin(), c.order.end(), i) != c.order.end();
            EXPECT_EQ(views[i]->superview(), listed ? parent.get() : elsewhere.get());
            // Each told view gets two superview notices. Only view 6, arriving from another
            // superview, also gets two window notices.
            EXPECT_EQ(views[i]->superviewMoves, told ? 2 : 0);
            EXPECT_EQ(views[i]->windowMoves, told && i == 6 ? 2 : 0);
        }
        const auto& subs = parent->subviews();
        // After the batch, siblingOrder equals each view's index: 0, 1, 2 and on.
        for (std::size_t i = 0; i < subs.size(); ++i) EXPECT_EQ(subs[i]->siblingOrder(), static_cast<double>(i));
    }
}

// A view that says which subviews show in a rectangle is hit among those alone, front first; when
// it cannot say, among all.
TEST_F(UiViewTest, AHitTestLooksAmongTheSubviewsShownAtThePoint) {
    auto pages = std::make_shared<View>(Rect{0, 0, 200, 100});
    auto back = std::make_shared<View>(Rect{0, 0, 50, 50});
    auto front = std::make_shared<View>(Rect{0, 0, 50, 50});
    auto stale = std::make_shared<View>(Rect{0, 0, 50, 50});  // stands there, but shows elsewhere
    pages->addSubview(back);
    pages->addSubview(front);
    pages->addSubview(stale);
    std::optional<Rect> asked;
    bool canTell = true;
    // The callback records the rect it was asked about. It names front before back and leaves out
    // stale, or returns nullopt when canTell is false.
    pages->setSubviewsInRect([&](const Rect& rect) -> std::optional<std::vector<std::shared_ptr<View>>> {
        asked = rect;
        if (!canTell) return std::nullopt;
        return std::vector<std::shared_ptr<View>>{front, back};
    });
    // front wins because it comes first in the returned list, though stale lies above it in
    // subview order.
    EXPECT_EQ(pages->hitTest({10, 10}), front.get());
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->origin, (Point{10, 10}));
    // (150,10) is outside the three 50x50 views, so pages itself is hit.
    EXPECT_EQ(pages->hitTest({150, 10}), pages.get());
    canTell = false;
    // Without an answer every subview is searched front first, so stale, added last, is hit.
    EXPECT_EQ(pages->hitTest({10, 10}), stale.get());
}

// The child outlives its parent, and superview() must read nullptr once the parent's last
// shared_ptr is gone.
TEST_F(UiViewTest, SuperviewLinkIsClearedWhenTheSuperviewGoes) {
    auto child = std::make_shared<View>();
    {
        auto parent = std::make_shared<View>();
        parent->addSubview(child);
    }
    EXPECT_EQ(child->superview(), nullptr);
}

struct ResizeCase {
    const char* name;
    unsigned mask;
    Rect expected;
};

// Each axis grows by 100. The flexible parts of an axis share that growth equally. "Width and
// right margin" gives width 200 + 50 = 250. "All three horizontally" adds 100/3 to both x and
// width. A flexible min-y margin alone moves y from 50 to 150.
TEST_F(UiViewTest, AutoresizingSpreadsTheChangeOverTheFlexibleParts) {
    using namespace autoresizing;
    // Superview grows from 400x300 to 500x400; the child starts at (100, 50, 200, 100).
    const ResizeCase cases[] = {
        {"fixed", kNotSizable, {100, 50, 200, 100}},
        {"width and height", kWidthSizable | kHeightSizable, {100, 50, 300, 200}},
        {"width, pinned to the top", kWidthSizable | kMinYMargin, {100, 150, 300, 100}},
        {"flexible left margin", kMinXMargin, {200, 50, 200, 100}},
        {"width and right margin", kWidthSizable | kMaxXMargin, {100, 50, 250, 100}},
        {"all three horizontally", kMinXMargin | kWidthSizable | kMaxXMargin, {100 + 100.0 / 3, 50, 200 + 100.0 / 3, 100}},
    };
    for (const auto& c : cases) {
        auto parent = std::make_shared<View>(Rect{0, 0, 400, 300});
        auto child = std::make_shared<View>(Rect{100, 50, 200, 100});
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrameSize({500, 400});
        EXPECT_NEAR(child->frame().origin.x, c.expected.origin.x, 1e-9) << c.name;
        EXPECT_NEAR(child->frame().origin.y, c.expected.origin.y, 1e-9) << c.name;
        EXPECT_NEAR(child->frame().size.width, c.expected.size.width, 1e-9) << c.name;
        EXPECT_NEAR(child->frame().size.height, c.expected.size.height, 1e-9) << c.name;
    }
}

class Recorder : public View {
public:
    using View::View;
    // Only this override records anything, so a recorded key must have come up from a subview.
    void keyDown(const Event& e) override { keys.push_back(e.keyCode); }
    std::vector<uint16_t> keys;
};

TEST_F(UiViewTest, UnhandledEventsTravelUpToTheSuperview) {
    auto parent = std::make_shared<Recorder>();
    auto child = std::make_shared<View>();
    parent->addSubview(child);
    // The child has no keyDown of its own, so the Return must reach the parent.
    child->keyDown(Event::key(EventType::KeyDown, keycode::kReturn, "\r"));
    EXPECT_EQ(parent->keys, std::vector<uint16_t>{keycode::kReturn});
}

// A layer made after alpha is set starts with the view's frame and opacity. Later frame and hidden
// changes must reach it.
TEST_F(UiViewTest, BackingLayerFollowsFrameAlphaAndHidden) {
    auto view = std::make_shared<View>(Rect{10, 20, 30, 40});
    view->setAlpha(0.5);
    view->setWantsLayer(true);
    ASSERT_NE(view->layer(), nullptr);
    EXPECT_EQ(view->layer()->frame(), (Rect{10, 20, 30, 40}));
    EXPECT_DOUBLE_EQ(view->layer()->opacity(), 0.5);
    view->setFrame({1, 2, 3, 4});
    view->setHidden(true);
    EXPECT_EQ(view->layer()->frame(), (Rect{1, 2, 3, 4}));
    EXPECT_TRUE(view->layer()->isHidden());
}

}  // namespace
