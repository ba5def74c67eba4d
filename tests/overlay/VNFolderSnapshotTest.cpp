// Pictures of folders and drags as the headless display paints them, checked by their pixels. With
// VENNIC_SNAPSHOT_DIR set the pictures are also written there to be looked at.

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "overlay/controllers/VNDragController.h"
#include "overlay/controllers/VNFolderController.h"
#include "overlay/controllers/VNFolderDropController.h"
#include "overlay/folder/VNFolderIconView.h"
#include "overlay/folder/VNFolderNameTextField.h"
#include "overlay/controllers/VNInteractionCoordinator.h"
#include "overlay/views/VNOverlayView.h"
#include "overlay/window/VNOverlayWindow.h"
#include "platform/paint/Painter.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Screen.h"
#include "tests/overlay/OverlayTestAPI.h"
#include "tests/overlay/OverlayTestState.h"
#include "tests/support/AppTreeFixture.h"

namespace {

using namespace platform;

constexpr int kWidth = 1440;
constexpr int kHeight = 900;

class VNFolderSnapshotTest : public ::testing::Test {
protected:
    // Members of the "Studio" folder that opens the grid; eight applications follow it.
    virtual int studioMembers() const { return 4; }

    void SetUp() override {
        Clock::useManual();
        RunLoop::main().resetForTesting();
        Screen::setScreens({{1, Rect{0, 0, kWidth, kHeight}, 1}});
        VNFolderIconView::setReorderDebugStreamForTesting(nullptr);
        const char* names[] = {"Atlas", "Beacon", "Cobalt", "Delta", "Ember", "Fjord", "Garnet", "Harbor",
                               "Iris", "Juniper", "Kestrel", "Lumen"};
        const int members = studioMembers();
        for (int i = 4; i < members; ++i) paths.push_back(fixture.addApp("Sketch " + std::to_string(i - 3)));
        for (int i = 0; i < 12; ++i) {
            auto made = fixture.addApp(names[i]);
            paths.insert(paths.begin() + (i < 4 ? i : members + i - 4), made);
        }
        std::string json = R"({"pages":[[{"type":"folder","name":"Studio","pageGroups":[)";
        for (int i = 0; i < members; ++i) {
            json += (i % 35 == 0 ? (i ? "],[\"" : "[\"") : ",\"") + paths[i] + "\"";
        }
        json += "]]}";
        for (std::size_t i = members; i < paths.size(); ++i) json += R"(,{"type":"app","path":")" + paths[i] + R"("})";
        fixture.writeLayout(json + R"(]],"currentPage":0})");
        const std::string wallpaper = (fixture.dir().path() / "wallpaper.png").string();
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        cairo_t* cr = cairo_create(s);
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, kWidth, kHeight);
        cairo_pattern_add_color_stop_rgb(gradient, 0, 0.15, 0.3, 0.55);
        cairo_pattern_add_color_stop_rgb(gradient, 1, 0.45, 0.2, 0.4);
        cairo_set_source(cr, gradient);
        cairo_paint(cr);
        cairo_pattern_destroy(gradient);
        cairo_destroy(cr);
        cairo_surface_write_to_png(s, wallpaper.c_str());
        cairo_surface_destroy(s);
        Workspace::shared().setDesktopImageURLForTesting("file://" + wallpaper);

        window = VNOverlayWindow::create(Screen::primaryScreen());
        ASSERT_TRUE(window);
        window->show(true);
        RunLoop::main().advance(0.6);
        view = window->vennicView;
        ASSERT_TRUE(view);
    }
    void TearDown() override {
        view.reset();
        if (window) window->closeImmediately();
        window.reset();
        RunLoop::main().advance(0.5);
        VNFolderIconView::setReorderDebugStreamForTesting(&std::cout);
        Workspace::shared().setDesktopImageURLForTesting(std::nullopt);
        Screen::resetForTesting();
        RunLoop::main().resetForTesting();
    }

    void render(const std::string& name) {
        surface = painter.renderWindow(*window);
        ASSERT_TRUE(surface);
        cairo_surface_flush(surface.get());
        if (const char* dir = std::getenv("VENNIC_SNAPSHOT_DIR"); dir && *dir) {
            std::filesystem::create_directories(dir);
            cairo_surface_write_to_png(surface.get(), (std::string(dir) + "/" + name + ".png").c_str());
        }
    }

    // Brightness of a pixel by the toolkit's coordinates (y upwards from the bottom).
    int brightness(double x, double y) const {
        const int row = kHeight - 1 - static_cast<int>(std::floor(y));
        const auto* line = cairo_image_surface_get_data(surface.get()) +
                           static_cast<ptrdiff_t>(row) * cairo_image_surface_get_stride(surface.get());
        const uint32_t p = reinterpret_cast<const uint32_t*>(line)[static_cast<int>(x)];
        return static_cast<int>(((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff)) / 3;
    }

    std::shared_ptr<VNFolderIconView> folder() const {
        return std::dynamic_pointer_cast<VNFolderIconView>(view->contentViews().at(0));
    }
    std::shared_ptr<VNAppIconView> tile(int index) const {
        return std::dynamic_pointer_cast<VNAppIconView>(view->contentViews().at(index));
    }
    Point centre(const View& v) const { return view->convertPointFrom(v.bounds().center(), &v); }
    Rect inView(const View& v) const { return view->convertRectFrom(v.bounds(), &v); }

    vntest::AppTreeFixture fixture;
    vntest::OverlayTestState state;
    std::vector<std::string> paths;
    std::shared_ptr<VNOverlayWindow> window;
    std::shared_ptr<VNOverlayView> view;
    Painter painter;
    SurfacePtr surface;
};

TEST_F(VNFolderSnapshotTest, OpenFolderShowsItsMembersOverTheFadedGridWithTheNameEditor) {
    folder()->toggleExpanded();
    RunLoop::main().advance(0.4);
    render("folder-open");
    ASSERT_TRUE(folder()->isExpanded);
    // The box is lighter than the wallpaper around it; the grid's tiles are gone from under it.
    const Rect box = inView(*folder());
    EXPECT_GT(brightness(box.minX() + 20, box.minY() + 20), brightness(box.minX() - 20, box.minY() + 20) + 10);
    EXPECT_TRUE(tile(1)->isHidden());
    // The name editor stands above the box, white text on the wallpaper.
    auto editor = VNOverlayViewTestAPI::folderController(*view)->folderNameEditor();
    ASSERT_TRUE(editor);
    const Rect name = inView(*editor);
    int bright = 0;
    for (double x = name.minX(); x < name.maxX(); x += 1) bright += brightness(x, name.midY()) > 200;
    EXPECT_GT(bright, 5);
    // Each member's icon sits in its slot inside the box.
    for (const auto& member : folder()->pageGroups()[0]) EXPECT_TRUE(box.contains(centre(*member)));
}

TEST_F(VNFolderSnapshotTest, RenameEditorWhileTyping) {
    folder()->toggleExpanded();
    RunLoop::main().advance(0.4);
    auto editor = VNOverlayViewTestAPI::folderController(*view)->folderNameEditor();
    ASSERT_TRUE(editor);
    editor->selectAll();
    if (auto* fieldEditor = editor->currentEditor()) fieldEditor->insertText("Design Tools");
    view->layoutFolderNameEditor();
    RunLoop::main().advance(0.1);
    render("folder-rename");
    // While typing the field is at least 60% of the box wide, but that minimum is at most 500.
    EXPECT_GE(editor->frame().width(), std::min(0.6 * folder()->frame().width(), 500.0) - 1e-9);
}

TEST_F(VNFolderSnapshotTest, ADragInFlightOverAnotherTileHighlightsIt) {
    auto dragged = tile(2);
    auto target = tile(1);
    const Point from = centre(*dragged);
    ASSERT_TRUE(view->interactionCoordinator()->beginPress(Event::mouse(EventType::LeftMouseDown, from, window.get())));
    view->interactionCoordinator()->handleDrag(Event::mouse(EventType::LeftMouseDragged, {from.x + 10, from.y}, window.get()));
    const Point onto = centre(*target);
    view->interactionCoordinator()->handleDrag(
        Event::mouse(EventType::LeftMouseDragged, {onto.x + 10 + 12, onto.y + 8}, window.get()));
    RunLoop::main().advance(0.3);
    render("drag-hover");
    ASSERT_TRUE(VNOverlayViewTestAPI::folderDropController(*view)->hoverHighlight());
    // The highlight lightens the area around the target tile, behind the dragged tile.
    const Rect highlight = VNOverlayViewTestAPI::folderDropController(*view)->hoverHighlight()->frame();
    EXPECT_GT(brightness(highlight.minX() + 3, highlight.midY()), brightness(highlight.minX() - 8, highlight.midY()));
    EXPECT_EQ(view->subviews().back(), dragged);
    view->interactionCoordinator()->handleRelease(Event::mouse(EventType::LeftMouseUp, onto, window.get()));
    RunLoop::main().advance(0.5);
}

TEST_F(VNFolderSnapshotTest, GridAfterADissolve) {
    // Three members leave the folder one by one; with one left, it dissolves into its slot.
    for (int round = 0; round < 3; ++round) {
        folder()->toggleExpanded();
        RunLoop::main().advance(0.4);
        auto leaving = folder()->pageGroups()[0].back();
        const Point from = centre(*leaving);
        ASSERT_TRUE(view->interactionCoordinator()->beginPress(Event::mouse(EventType::LeftMouseDown, from, window.get())));
        view->interactionCoordinator()->handleDrag(Event::mouse(EventType::LeftMouseDragged, {from.x + 10, from.y}, window.get()));
        view->interactionCoordinator()->handleDrag(Event::mouse(EventType::LeftMouseDragged, {700, 100}, window.get()));
        RunLoop::main().advance(0.4);
        view->interactionCoordinator()->handleRelease(Event::mouse(EventType::LeftMouseUp, {700, 100}, window.get()));
        RunLoop::main().advance(0.6);
    }
    render("grid-after-dissolve");
    for (const auto& t : view->contentViews()) {
        EXPECT_EQ(std::dynamic_pointer_cast<VNFolderIconView>(t), nullptr);
        EXPECT_EQ(t->superview(), view->pagesContainer().get());
    }
    EXPECT_EQ(view->contentViews().size(), paths.size());
    EXPECT_EQ(view->contentViews()[0]->layoutAppPath(), paths[0]);
}

// A folder of 44 members: a full first page and nine on the second.
class VNFolderPagesSnapshotTest : public VNFolderSnapshotTest {
protected:
    int studioMembers() const override { return 44; }

    void openStudio() {
        folder()->toggleExpanded();
        RunLoop::main().advance(0.4);
        ASSERT_TRUE(folder()->isExpanded);
        ASSERT_EQ(folder()->expandedTotalPages(), 2);
    }
    Event mouse(EventType type, Point at) const { return Event::mouse(type, at, window.get()); }
};

TEST_F(VNFolderPagesSnapshotTest, AFolderOfTwoPagesOnItsSecondPageWithItsDots) {
    openStudio();
    folder()->setExpandedPage(1);
    RunLoop::main().advance(0.4);
    render("folder-second-page");
    const Rect box = inView(*folder());
    // The nine members of page 1 stand in the box's first row and a half; page 0's are slid out of it.
    for (const auto& member : folder()->pageGroups()[1]) EXPECT_TRUE(box.contains(centre(*member)));
    for (const auto& member : folder()->pageGroups()[0]) EXPECT_FALSE(box.contains(centre(*member)));
    // Two dots under the members, the second one brighter.
    const auto& dots = folder()->expandedPageIndicator;
    ASSERT_FALSE(dots->isHidden());
    ASSERT_EQ(dots->dotViews.size(), 2u);
    const Point first = centre(*dots->dotViews[0]);
    const Point second = centre(*dots->dotViews[1]);
    EXPECT_TRUE(box.contains(first));
    EXPECT_GT(brightness(second.x, second.y), brightness(first.x, first.y) + 20);
    EXPECT_GT(brightness(first.x, first.y), brightness(first.x, first.y + 12));
}

TEST_F(VNFolderPagesSnapshotTest, AMemberCarriedToTheSecondPageMakesRoomThere) {
    openStudio();
    auto carried = folder()->pageGroups()[0][3];
    const Point from = centre(*carried);
    ASSERT_TRUE(view->interactionCoordinator()->beginPress(mouse(EventType::LeftMouseDown, from)));
    view->interactionCoordinator()->handleDrag(mouse(EventType::LeftMouseDragged, {from.x + 10, from.y}));
    // Held at the box's right edge for a second: the folder turns to its second page.
    const Rect box = inView(*folder());
    view->interactionCoordinator()->handleDrag(mouse(EventType::LeftMouseDragged, {box.maxX() - 20, box.midY()}));
    RunLoop::main().advance(1.3);
    ASSERT_EQ(folder()->expandedCurrentPage(), 1);
    // Then beside the third member of that page, just before it: after 0.15 s it takes that place and
    // the members from there on slide one slot on.
    const Rect third = inView(*folder()->pageGroups()[1][2]);
    const Point before{third.minX() - 20, third.midY()};
    view->interactionCoordinator()->handleDrag(mouse(EventType::LeftMouseDragged, {before.x - 30, before.y}));
    view->interactionCoordinator()->handleDrag(mouse(EventType::LeftMouseDragged, before));
    RunLoop::main().advance(0.25);
    render("folder-reorder-second-page");
    auto index = folder()->flatIndexOf(carried.get());
    ASSERT_TRUE(index);
    EXPECT_EQ(folder()->pageAndSlot(*index).page, 1);
    EXPECT_EQ(folder()->pageAndSlot(*index).slot, 2);
    // The carried tile floats above everything, under the pointer; the member it displaced has moved on.
    EXPECT_EQ(view->subviews().back(), carried);
    EXPECT_TRUE(inView(*carried).contains(before));
    EXPECT_GT(inView(*folder()->pageGroups()[1][3]).minX(), third.minX() + 1);
    view->interactionCoordinator()->handleRelease(mouse(EventType::LeftMouseUp, before));
    RunLoop::main().advance(0.5);
    EXPECT_EQ(carried->superview(), folder()->expandedPagesContainer.get());
}

}  // namespace
