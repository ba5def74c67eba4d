#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

struct _cairo;
struct _cairo_surface;

// Draws a row of page dots into the indicator's layer from a picture of the row, made again only
// when the row changes or is drawn at another scale: the cost of a frame is one picture, however
// many pages there are. The painter may call it from any thread, so the row and the picture are
// read and written under the lock.
class VNPageDotsDrawing : public platform::LayerDelegate {
public:
    struct Row {
        int count = 0;
        int current = 0;
        platform::Rect first;  // the first dot, in the layer's coordinates
        double step = 0;       // from one dot's origin to the next
        bool operator==(const Row&) const = default;
    };
    void setRow(const Row& row);
    void drawLayer(const platform::Layer& layer, platform::GraphicsContext& context) override;
    // Forgets the pictures rows of dots share (see below), so that the next is drawn afresh.
    static void forgetSharedPictures();

private:
    // The row drawn into pixels: `toPixels` (a cairo matrix: xx, yx, xy, yy, x0, y0) takes the
    // layer's coordinates to the picture's.
    struct Picture {
        Row row;
        platform::Rect bounds;
        double toPixels[6] = {};
        std::shared_ptr<_cairo_surface> surface;
    };
    static std::shared_ptr<const Picture> makePicture(const Row& row, const platform::Rect& bounds, _cairo* cr);
    static bool fits(const Picture& picture, const Row& row, const platform::Rect& bounds, _cairo* cr);
    static void drawDots(_cairo* cr, const Row& row, double left, double right);
    // The dots from `first` to `last` lie (partly) between `left` and `right`.
    static std::pair<int, int> dotsBetween(const Row& row, double left, double right);
    // A picture the row can be drawn from without drawing every dot: one a row made lately (any
    // indicator's: a new window's starts from the last window's) that fits it, or a copy of one
    // that differs only in the current page with the two dots that changed drawn again. Those are
    // drawn exactly as a new picture draws them, as no other dot reaches their pixels.
    static std::shared_ptr<const Picture> sharedPicture(const Row& row, const platform::Rect& bounds, _cairo* cr);
    static std::shared_ptr<const Picture> withCurrentPage(const Picture& picture, const Row& row);
    static void rememberPicture(const std::shared_ptr<const Picture>& picture);
    // The pictures made or used last, the latest first, under `sharedPicturesLock()`.
    static std::vector<std::shared_ptr<const Picture>>& sharedPictures();
    static std::mutex& sharedPicturesLock();
    static void drawDot(_cairo* cr, const Row& row, int dot);

    std::mutex lock_;
    Row row_;
    std::shared_ptr<const Picture> picture_;
};

// A row of page dots, one per page, the current one brighter. The grid has one at the bottom of the
// overlay and every folder one of its own; a click on a dot asks for that page. The dot views give
// each dot its place and stay hidden: the indicator's layer draws the row.
class VNPageIndicatorView : public platform::View {
public:
    static constexpr double kDotAlpha = 0.35;
    static constexpr double kCurrentDotAlpha = 0.95;

    explicit VNPageIndicatorView(const platform::Rect& frame = {});

    // Hidden with fewer than two pages.
    void update(int totalPages, int currentPage);
    void layoutDots();
    // Calls `onPageSelected` for the dot under `point` (indicator coordinates); false when no dot
    // is there, the indicator is hidden or there is only one page.
    bool selectDot(platform::Point point);

    void mouseUp(const platform::Event& event) override;
    void resizeSubviews(platform::Size oldSize) override;

    std::vector<std::shared_ptr<platform::View>> dotViews;
    int totalPages = 0;
    int currentPage = 0;
    const double dotSize = 8;
    const double dotSpacing = 10;
    std::function<void(int page)> onPageSelected;

private:
    void removeDots();

    std::shared_ptr<VNPageDotsDrawing> dotsDrawing_ = std::make_shared<VNPageDotsDrawing>();
};
