/*
 * Tests layout of horizontal and vertical stacks: spacing, centring or leading alignment across
 * the axis, free room given to a view with no intrinsic size, and hidden views dropped with their
 * spacing. Size constraints and compression resistance decide who gives way when room is short.
 * InsetView pads or centres one content view, ScrollView keeps a document pinned to its top and
 * clamps the offset, and PopUpButton separates selecting from choosing. Coordinates are y-up, so
 * the top of a column has the highest y.
 */
#include <gtest/gtest.h>

#include "platform/ui/Event.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/StackView.h"
#include "tests/platform/UiFixture.h"

namespace {

using namespace platform;

// A view of a fixed size of its own, like a control.
class Box : public View {
public:
    explicit Box(Size size) : size_(size) {}
    // The fixed size stands in for a control's own size, which the stack reads when measuring.
    Size intrinsicContentSize() const override { return size_; }

private:
    Size size_;
};

// A plain View reports no size of its own, so it counts as zero wide and takes the row's free
// room.
std::shared_ptr<View> box(double w, double h) { return std::make_shared<Box>(Size{w, h}); }
std::shared_ptr<View> spacer() { return std::make_shared<View>(); }

class UiStackViewTest : public vntest::UiTest {};

TEST_F(UiStackViewTest, RowGivesFreeRoomToTheSpacerAndCentresAcross) {
    auto label = box(50, 16);
    auto gap = spacer();
    auto control = box(26, 15);
    auto row = StackView::make(StackOrientation::Horizontal, {label, gap, control});
    row->setSpacing(12);
    // 50 + 12 + 0 + 12 + 26 = 100 wide, and as tall as the tallest view, 16.
    EXPECT_EQ(row->intrinsicContentSize(), (Size{50 + 12 + 0 + 12 + 26, 16}));
    row->setFrame({0, 0, 200, 24});
    row->layout();
    // The 200-wide row leaves 100 free, which the spacer takes: it starts at 62, and the control
    // at 62 + 100 + 12 = 174. Centring in 24 gives the label y 4, the control y (24 - 15) / 2 =
    // 4.5, and the zero-high spacer y 12.
    EXPECT_EQ(label->frame(), (Rect{0, 4, 50, 16}));
    EXPECT_EQ(gap->frame(), (Rect{62, 12, 100, 0}));
    EXPECT_EQ(control->frame(), (Rect{174, 4.5, 26, 15}));

    // A hidden view leaves with its spacing.
    label->setHidden(true);
    row->layout();
    // Without the label and its spacing the spacer starts at 0.
    EXPECT_EQ(gap->frame().origin.x, 0);
    EXPECT_DOUBLE_EQ(gap->frame().size.width, 200 - 12 - 26);
}

TEST_F(UiStackViewTest, ColumnReadsFromTheTopAndMatchesWidthsWhenAsked) {
    auto first = box(100, 20);
    auto second = box(40, 30);
    auto column = StackView::make(StackOrientation::Vertical, {first, second});
    column->setAlignment(StackAlignment::Leading);
    column->setSpacing(18);
    column->setMatchesCrossSize(first.get(), true);
    // layoutSize(300) gives the height the column needs at that width, 20 + 18 + 30 = 68.
    column->setFrame({0, 0, 300, column->layoutSize(300).height});
    column->layout();
    EXPECT_DOUBLE_EQ(column->frame().size.height, 20 + 18 + 30);
    // Read from the top: the first view sits at 68 - 20 = 48 and spans the full 300 because it
    // matches the cross size. Leading alignment keeps the second at x 0 with its own 40.
    EXPECT_EQ(first->frame(), (Rect{0, 48, 300, 20}));
    EXPECT_EQ(second->frame(), (Rect{0, 0, 40, 30}));
}

TEST_F(UiStackViewTest, FixedAndLeastSizesHoldAgainstTheirContent) {
    struct Case {
        SizeConstraints constraints;
        Size expected;
    } cases[] = {
        {SizeConstraints::exactly(8, 8), {8, 8}},
        {SizeConstraints::atLeast(90, 0), {90, 20}},
        {{std::nullopt, 26, 90, 0}, {90, 26}},
        {SizeConstraints::atLeast(0, 40), {60, 40}},
        {{}, {60, 20}},
    };
    for (const auto& c : cases) {
        auto view = box(60, 20);
        view->setSizeConstraints(c.constraints);
        EXPECT_EQ(view->layoutSize(-1), c.expected);
    }
    // A row too narrow takes the shortage from the least resistant view, never below a fixed size.
    auto fixed = box(68, 68);
    fixed->setSizeConstraints(SizeConstraints::exactly(68, 68));
    auto text = box(300, 20);
    text->setCompressionResistancePriority(layoutpriority::kDefaultLow, LayoutAxis::Horizontal);
    auto row = StackView::make(StackOrientation::Horizontal, {fixed, text});
    row->setSpacing(12);
    // The row needs 68 + 12 + 300 = 380 but has 200. The 180 shortage comes out of the
    // low-resistance text, leaving 120, while the fixed view keeps 68.
    row->setFrame({0, 0, 200, 68});
    row->layout();
    EXPECT_DOUBLE_EQ(fixed->frame().size.width, 68);
    EXPECT_DOUBLE_EQ(text->frame().size.width, 200 - 68 - 12);
}

TEST_F(UiStackViewTest, InsetViewPadsItsContentAndCentresAFixedWidth) {
    auto content = box(100, 20);
    auto row = std::make_shared<InsetView>(content, InsetView::Insets{14, 14, 8, 8});
    row->setSizeConstraints(SizeConstraints::atLeast(0, 40));
    // The width is given as 300. The height is the larger of 20 + 8 + 8 = 36 and the least 40.
    EXPECT_EQ(row->layoutSize(300), (Size{300, 40}));
    row->setFrame({0, 0, 300, 40});
    row->layout();
    // The insets take 14 from each side and 8 from top and bottom: 300 - 28 = 272 wide and 40 - 16
    // = 24 high, so the content is stretched from 20.
    EXPECT_EQ(content->frame(), (Rect{14, 8, 272, 24}));

    auto document = std::make_shared<InsetView>(box(10, 100), InsetView::Insets{0, 0, 24, 24});
    document->setContentWidth(392);
    document->setFrame({0, 0, 440, 148});
    document->layout();
    // A 392-wide content in 440 is centred at (440 - 392) / 2 = 24, and 148 = 100 + 24 + 24.
    EXPECT_EQ(document->content()->frame(), (Rect{24, 24, 392, 100}));
}

TEST_F(UiStackViewTest, ScrollViewKeepsTheDocumentTopAtTheTopAndClampsScrolling) {
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 100, 200});
    auto document = box(100, 500);
    scroll->setDocumentView(document);
    scroll->layout();
    // Pinning the top means origin y = 200 - 500 = -300, and the offset can range over 500 - 200 =
    // 300.
    EXPECT_EQ(document->frame(), (Rect{0, -300, 100, 500}));
    EXPECT_DOUBLE_EQ(scroll->maximumScrollOffset(), 300);
    scroll->scrollWheel(Event::scroll(0, -120, {10, 10}));
    EXPECT_DOUBLE_EQ(scroll->scrollOffset(), 120);
    // A wheel delta of -120 scrolls 120 down into the document: -300 + 120 = -180.
    EXPECT_DOUBLE_EQ(document->frame().origin.y, -180);
    // Offsets outside 0 to 300 are clamped at either end.
    scroll->scrollTo(1000);
    EXPECT_DOUBLE_EQ(scroll->scrollOffset(), 300);
    scroll->scrollTo(-5);
    EXPECT_DOUBLE_EQ(scroll->scrollOffset(), 0);

    // A short document sits at the top.
    auto shortDocument = box(100, 50);
    scroll->setDocumentView(shortDocument);
    scroll->layout();
    // A 50-high document in a 200-high view sits at 200 - 50 = 150.
    EXPECT_EQ(shortDocument->frame(), (Rect{0, 150, 100, 50}));
}

TEST_F(UiStackViewTest, PopUpChoiceSelectsAndActsButCodeOnlySelects) {
    PopUpButton popup;
    popup.addItemsWithTitles({"Off", "Four", "Five"});
    // Adding items selects the first.
    EXPECT_EQ(popup.indexOfSelectedItem(), 0);
    int actions = 0;
    popup.onAction = [&](PopUpButton&) { ++actions; };
    // Selecting from code changes the selection without running the action. Choosing does both,
    // and ignores an index past the items.
    popup.selectItemAtIndex(2);
    EXPECT_EQ(popup.titleOfSelectedItem(), "Five");
    EXPECT_EQ(actions, 0);
    popup.chooseItemAtIndex(1);
    EXPECT_EQ(popup.indexOfSelectedItem(), 1);
    EXPECT_EQ(actions, 1);
    popup.chooseItemAtIndex(7);
    EXPECT_EQ(actions, 1) << "out of range does nothing";
    // -1 clears the selection, leaving an empty title.
    popup.selectItemAtIndex(-1);
    EXPECT_EQ(popup.indexOfSelectedItem(), -1);
    EXPECT_EQ(popup.titleOfSelectedItem(), "");
    // The small control size gives the pop-up a height of 20.
    popup.setControlSize(ControlSize::Small);
    EXPECT_DOUBLE_EQ(popup.intrinsicContentSize().height, 20);
}

}  // namespace
