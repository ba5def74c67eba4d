/*
 * Builds the launch-guide panel: a title, two looping video tiles, three wrapped step labels and a
 * close button on a rounded translucent panel. `frameFor()` sizes and centres the panel inside the
 * overlay's area. `layoutContent()` stacks the parts from the top down, with y growing upward, and
 * switches to a compact spacing on a panel shorter than its usual minimum. Each video tile looks
 * up its file in the bundle, plays it in a loop only while its window is visible, and shows a text
 * fallback when the file is missing or fails before its first frame. The close button removes the
 * panel and then calls `onDismiss`.
 */
#include "overlay/views/VNOverlayLaunchGuideView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "catalogue/VNLocalizedText.h"
#include "platform/base/Weak.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Window.h"

using platform::Color;
using platform::Font;
using platform::Rect;
using platform::Size;

namespace {

// Panel.
constexpr double kPanelMargin = 24;
constexpr double kPanelCornerRadius = 26;
constexpr double kTitleCloseGap = 36;
constexpr double kCloseSide = 24;
constexpr double kCloseInsetRight = 40;
constexpr double kCloseInsetTop = 38;
constexpr double kTitleVideoGap = 18;
constexpr double kVideoGap = 14;
constexpr double kVideoStepGap = 18;
constexpr double kStepGap = 8;
constexpr double kStepBottomMargin = 16;
constexpr double kVideoMaxHeight = 220;
constexpr double kVideoMinHeight = 150;

constexpr double kTitleFontSize = 22;
// A title too wide for a narrow panel is set smaller, down to this.
constexpr double kSmallestTitleFontSize = 14;
// A panel squeezed by a small screen.
constexpr double kCompactPanelMargin = 12;
constexpr double kCompactGap = 8;
// Below this height a video tile shows too little to help; the steps' text keeps the room.
constexpr double kVideoShownMinHeight = 60;

// Frame in the overlay.
constexpr double kWidthShare = 0.7;
constexpr double kMinimumWidth = 620;
constexpr double kMaximumWidth = 880;
constexpr double kHeightShare = 0.58;
constexpr double kMinimumHeight = 420;
constexpr double kMaximumHeight = 560;
constexpr double kScreenMargin = 16;

// Video tile.
constexpr double kTileInset = 14;
constexpr double kTileCornerRadius = 16;
constexpr double kTileTitleVideoGap = 10;

// Bundle subfolder searched first for the guide videos, before the bundle's top level.
const char* const kVideoFolder = "Onboarding";

// Wrapping labels come from `Label::wrapping`; the others come from the plain constructor.
std::shared_ptr<platform::Label> makeLabel(const std::string& text, Font font, Color color, bool wraps) {
    auto label = wraps ? platform::Label::wrapping(text) : std::make_shared<platform::Label>(text);
    label->setFont(font);
    label->setTextColor(color);
    return label;
}

// The close button's cross, drawn as a template shape (white on clear) at two pixels per point.
platform::ImageRef crossImage() {
    // 48 pixels for a 24-point button gives two pixels per point. The arms run between 28% and 72%
    // of the side, 13.44 to 34.56 pixels, with a 3.6-pixel stroke.
    constexpr int kPixels = 48;
    constexpr double kStroke = 3.6;
    std::vector<uint8_t> rgba(kPixels * kPixels * 4, 0);
    const double lo = kPixels * 0.28;
    const double hi = kPixels * 0.72;
    for (int y = 0; y < kPixels; ++y) {
        for (int x = 0; x < kPixels; ++x) {
            const double px = x + 0.5;
            const double py = y + 0.5;
            // Pixels outside the arms' square, widened by the stroke, stay transparent; this also
            // squares off the arms' ends.
            if (px < lo - kStroke || px > hi + kStroke || py < lo - kStroke || py > hi + kStroke) continue;
            // Distance to the two diagonals, turned into coverage over one pixel of antialiasing.
            const double d1 = std::abs(px - py) / std::sqrt(2.0);
            const double d2 = std::abs(px + py - kPixels) / std::sqrt(2.0);
            // Full coverage within 1.3 pixels of a diagonal, none beyond 2.3. Example: at d = 1.8,
            // coverage is 0.5, which becomes 128.
            const double coverage = std::clamp(kStroke / 2 + 0.5 - std::min(d1, d2), 0.0, 1.0);
            const auto value = static_cast<uint8_t>(std::lround(coverage * 255));
            uint8_t* pixel = &rgba[(static_cast<size_t>(y) * kPixels + static_cast<size_t>(x)) * 4];
            // All four channels take the same coverage value, so the shape carries its edge
            // softness in alpha.
            pixel[0] = pixel[1] = pixel[2] = pixel[3] = value;
        }
    }
    // The 48 × 48 pixels are given a point size of 24 × 24, the close button's side.
    return std::make_shared<const platform::Image>(kPixels, kPixels, std::move(rgba), Size{kCloseSide, kCloseSide});
}

// The height of a wrapping label's text at `width`, rounded up to a whole point.
double wrappedHeight(const platform::Label& label, double width) {
    // The height is rounded up so the last line is not clipped by a fractional frame.
    return std::ceil(label.fittingSize(width).height);
}

}  // namespace

// ---- video tile

VNGuideLoopVideoView::VNGuideLoopVideoView(const Rect& frame)
    : platform::View(frame),
      titleLabel(makeLabel({}, Font::system(12, Font::kSemibold), Color::whiteColor(), false)),
      fallbackLabel(makeLabel({}, Font::system(12, Font::kMedium), Color::white(1, 0.7), false)),
      playerLayer(platform::PlayerLayer::create()) {
    // A dark, rounded, clipped tile; the player layer is added last and so lies above the labels.
    setWantsLayer(true);
    layer()->setBackgroundColor(Color::white(0, 0.22));
    layer()->setCornerRadius(kTileCornerRadius);
    layer()->setMasksToBounds(true);
    addSubview(titleLabel);
    fallbackLabel->setAlignment(platform::HorizontalAlignment::Center);
    fallbackLabel->setHidden(true);
    addSubview(fallbackLabel);
    layer()->addSublayer(playerLayer);
}

// The observer is removed and the player stopped, so no notification or status callback can reach
// the view after it is gone.
VNGuideLoopVideoView::~VNGuideLoopVideoView() {
    platform::NotificationCenter::defaultCenter().removeObserver(windowVisibilityObserver_);
    stopPlayer();
}

// The observer is re-registered for each new window, then the current visibility is applied at
// once.
void VNGuideLoopVideoView::viewDidMoveToWindow() {
    auto& centre = platform::NotificationCenter::defaultCenter();
    centre.removeObserver(windowVisibilityObserver_);
    windowVisibilityObserver_ = {};
    if (platform::Window* host = window()) {
        windowVisibilityObserver_ = centre.addObserver(
            platform::Window::kDidChangeVisibilityNotification, host,
            platform::weakly(platform::weakFrom(*this),
                             [](VNGuideLoopVideoView& self, const platform::Notification&) { self.followWindowVisibility(); }));
    }
    followWindowVisibility();
}

void VNGuideLoopVideoView::followWindowVisibility() {
    // A tile with no player, for example one showing its fallback, has nothing to play or pause.
    if (!queuePlayer) return;
    const platform::Window* host = window();
    // Plays while the tile has no window or its window is visible, and pauses only in a window
    // that is hidden.
    if (!host || host->isVisible()) {
        queuePlayer->play();
    } else {
        queuePlayer->pause();
    }
}

// Example: "dockguide.mp4" gives base "dockguide" and extension "mp4". A name without a dot is
// searched with an empty extension.
std::optional<std::string> VNGuideLoopVideoView::videoURL(const std::string& name) {
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    const platform::Bundle& bundle = platform::Bundle::main();
    if (auto path = bundle.pathForResource(base, extension, kVideoFolder)) return path;
    return bundle.pathForResource(base, extension);
}

void VNGuideLoopVideoView::configure(const std::string& title, const std::string& videoName) {
    titleLabel->setStringValue(title);
    fallbackLabel->setStringValue(localizedText("overlay.guide.video_unavailable"));
    const auto url = videoURL(videoName);
    if (!url) {
        // A missing file shows the fallback text; `showFallback()` also stops any earlier player.
        showFallback();
        return;
    }
    // Any earlier player is stopped first, so configuring the tile again never leaves two players
    // running.
    stopPlayer();
    auto player = platform::QueuePlayer::create();
    // At the end of an item the player does nothing itself, and the looper handles the repeat.
    player->setActionAtItemEnd(platform::PlayerActionAtItemEnd::None);
    playerLooper = std::make_unique<platform::PlayerLooper>(player, platform::PlayerItem::create(*url));
    queuePlayer = player;
    // A file that turns out not to decode before its first picture is as good as missing.
    player->onStatusChanged = platform::weakly(platform::weakFrom(*this), [](VNGuideLoopVideoView& self) {
        if (!self.queuePlayer) return;
        if (self.queuePlayer->status() == platform::PlayerStatus::Failed && !self.queuePlayer->currentFrame()) {
            self.showFallback();
        }
    });
    playerLayer->setPlayer(player);
    fallbackLabel->setHidden(true);
    player->play();
    layoutContent();
}

void VNGuideLoopVideoView::showFallback() {
    // The player is detached from the layer before it is stopped and released.
    playerLayer->setPlayer(nullptr);
    stopPlayer();
    fallbackLabel->setHidden(false);
    layoutContent();
}

void VNGuideLoopVideoView::stopPlayer() {
    if (queuePlayer) {
        // The status callback is cleared before pausing, so a stopped player cannot call back into
        // the view.
        queuePlayer->onStatusChanged = nullptr;
        queuePlayer->pause();
    }
    playerLooper.reset();
    queuePlayer.reset();
}

void VNGuideLoopVideoView::setFrameSize(Size size) {
    platform::View::setFrameSize(size);
    layoutContent();
}

void VNGuideLoopVideoView::layoutContent() {
    const double width = bounds().width();
    const double height = bounds().height();
    // The title sits at the top, and the video fills everything below it. Example: height 200 and
    // a 15-point title put the title at y 171 and make the video 161 high.
    titleLabel->sizeToFit();
    const double titleHeight = titleLabel->frame().height();
    titleLabel->setFrame({kTileInset, height - kTileInset - titleHeight, std::max(width - 2 * kTileInset, 0.0), titleHeight});
    const double videoHeight = std::max(titleLabel->frame().minY() - kTileTitleVideoGap, 0.0);
    // The video follows a resize at once, never animated.
    platform::Transaction::begin();
    platform::Transaction::setDisableActions(true);
    playerLayer->setFrame({0, 0, width, videoHeight});
    platform::Transaction::commit();
    // The fallback text covers the same area the video would take.
    fallbackLabel->setFrame({0, 0, width, videoHeight});
}

// ---- panel

void VNOverlayLaunchGuideView::applyPanelLook(platform::View& view) {
    // Shared with `makePanelLook()`, so other views can take the same panel style.
    view.setWantsLayer(true);
    platform::Layer& panel = *view.layer();
    panel.setBackgroundColor(Color::white(0.09, 0.92));
    panel.setCornerRadius(kPanelCornerRadius);
    panel.setBorderWidth(1);
    panel.setBorderColor(Color::white(1, 0.08));
    panel.setShadowColor(Color::black());
    panel.setShadowOpacity(0.25);
    panel.setShadowRadius(28);
    panel.setShadowOffset({0, -8});
}

platform::ViewRef VNOverlayLaunchGuideView::makePanelLook(const Rect& frame) {
    // A panel made with `Videos::None` creates no players; its video tiles show only their titles.
    return std::make_shared<VNOverlayLaunchGuideView>(frame, Videos::None);
}

VNOverlayLaunchGuideView::VNOverlayLaunchGuideView(const Rect& frame, Videos videos)
    : platform::View(frame),
      titleLabel(makeLabel(localizedText("overlay.guide.title"), Font::system(kTitleFontSize, Font::kBold), Color::whiteColor(), false)),
      dockVideoView(std::make_shared<VNGuideLoopVideoView>(Rect{})),
      statusVideoView(std::make_shared<VNGuideLoopVideoView>(Rect{})),
      stepOneLabel(makeLabel(localizedText("overlay.guide.step1"), Font::system(14, Font::kMedium), Color::white(1, 0.9), true)),
      stepTwoLabel(makeLabel(localizedText("overlay.guide.step2"), Font::system(14, Font::kMedium), Color::white(1, 0.9), true)),
      stepThreeLabel(makeLabel(localizedText("overlay.guide.step3"), Font::system(14, Font::kMedium), Color::white(1, 0.9), true)),
      closeButton(std::make_shared<platform::Button>()) {
    applyPanelLook(*this);

    addSubview(titleLabel);
    // Only `Videos::Play` loads and starts the two videos; otherwise the tiles just get their
    // titles.
    if (videos == Videos::Play) {
        dockVideoView->configure(localizedText("overlay.guide.video.dock"), "dockguide.mp4");
        statusVideoView->configure(localizedText("overlay.guide.video.status"), "statusguide.mp4");
    } else {
        dockVideoView->titleLabel->setStringValue(localizedText("overlay.guide.video.dock"));
        statusVideoView->titleLabel->setStringValue(localizedText("overlay.guide.video.status"));
    }
    addSubview(dockVideoView);
    addSubview(statusVideoView);
    addSubview(stepOneLabel);
    addSubview(stepTwoLabel);
    addSubview(stepThreeLabel);

    closeButton->setImage(crossImage());
    closeButton->setImageIsTemplate(true);
    closeButton->setBordered(false);
    closeButton->setContentTintColor(Color::white(1, 0.8));
    // Both removal and the dismissal callback go through `handleDismiss()`.
    closeButton->onAction = [this](platform::Button&) { handleDismiss(); };
    addSubview(closeButton);
    layoutContent();
}

// Example: area 1440 × 900 gives 880 × 522 at (280, 189). Area 600 × 400 gives 568 × 368, which is
// below the 420 minimum height, so the panel lays out compactly.
Rect VNOverlayLaunchGuideView::frameFor(Size area) {
    const double room = std::max(area.width - 2 * kScreenMargin, 0.0);
    const double roomUp = std::max(area.height - 2 * kScreenMargin, 0.0);
    const double width = std::min(std::min(std::max(kWidthShare * area.width, kMinimumWidth), kMaximumWidth), room);
    const double height =
        std::min(std::min(std::max(kHeightShare * area.height, kMinimumHeight), kMaximumHeight), roomUp);
    return {std::floor((area.width - width) / 2), std::floor((area.height - height) / 2), width, height};
}

void VNOverlayLaunchGuideView::setFrameSize(Size size) {
    platform::View::setFrameSize(size);
    layoutContent();
}

void VNOverlayLaunchGuideView::layoutContent() {
    const double width = bounds().width();
    const double height = bounds().height();
    // A panel held below its smallest height by a small screen packs its content closer.
    const bool compact = height < kMinimumHeight;
    const double margin = compact ? kCompactPanelMargin : kPanelMargin;
    const double titleGap = compact ? kCompactGap : kTitleVideoGap;
    const double stepGap = compact ? kCompactGap / 2 : kStepGap;
    const double contentWidth = std::max(width - 2 * margin, 0.0);

    // Normally the close button sits 40 points from the right and 38 from the top; in compact mode
    // both become margin plus side, which is 36.
    const double closeRight = compact ? margin + kCloseSide : kCloseInsetRight;
    const double closeTop = compact ? margin + kCloseSide : kCloseInsetTop;
    closeButton->setFrame({width - closeRight, height - closeTop, kCloseSide, kCloseSide});

    // The title's width leaves room for the close button beside it.
    const double titleWidth = compact ? contentWidth - kCloseSide - kCompactGap : contentWidth - kTitleCloseGap;
    // The full size is set again on every layout, so a panel that grows back gets its large title
    // again.
    titleLabel->setFont(Font::system(kTitleFontSize, Font::kBold));
    titleLabel->sizeToFit();
    // The font shrinks in proportion to the overflow. Example: natural width 600 in 500 points
    // gives floor(22 × 500 / 600) = 18, and it never goes below 14.
    if (const double natural = titleLabel->frame().width(); natural > titleWidth && titleWidth > 0) {
        titleLabel->setFont(Font::system(std::max(std::floor(kTitleFontSize * titleWidth / natural), kSmallestTitleFontSize),
                                         Font::kBold));
        titleLabel->sizeToFit();
    }
    const double titleHeight = titleLabel->frame().height();
    titleLabel->setFrame({margin, height - margin - titleHeight, std::max(titleWidth, 0.0), titleHeight});
    const double titleBottom = height - margin - titleHeight;

    // The step heights are measured first, because the videos only get the height the steps leave
    // over.
    const double h1 = wrappedHeight(*stepOneLabel, contentWidth);
    const double h2 = wrappedHeight(*stepTwoLabel, contentWidth);
    const double h3 = wrappedHeight(*stepThreeLabel, contentWidth);
    const double steps = h1 + h2 + h3 + 2 * stepGap;

    // Two tiles of equal width side by side, with a 14-point gap between them.
    const double videoWidth = (contentWidth - kVideoGap) / 2;
    // The videos take what the steps leave, down to their smallest; on a panel too short even for
    // that they give way, so the steps are never cut.
    const double room = titleBottom - margin - steps - kVideoStepGap - kStepBottomMargin;
    // Example: a room of 300 gives 220, and 180 stays 180. A room of 100, below the 150 minimum,
    // is still used as it is; a room of 40 falls under 60, so the tiles are hidden.
    const double videoHeight = room >= kVideoMinHeight ? std::min(room, kVideoMaxHeight) : std::max(room, 0.0);
    const bool videosShown = videoHeight >= kVideoShownMinHeight;
    // Hidden tiles take up no height, so the steps start just below the title gap.
    const double videoY = titleBottom - titleGap - (videosShown ? videoHeight : 0);
    dockVideoView->setFrame({margin, videoY, videoWidth, videoHeight});
    statusVideoView->setFrame({margin + videoWidth + kVideoGap, videoY, videoWidth, videoHeight});
    dockVideoView->setHidden(!videosShown);
    statusVideoView->setHidden(!videosShown);

    // The three steps are stacked downward from the bottom of the videos, or from the title gap
    // when the videos are hidden.
    const double y1 = videoY - (videosShown ? kVideoStepGap : 0) - h1;
    stepOneLabel->setFrame({margin, y1, contentWidth, h1});
    const double y2 = y1 - stepGap - h2;
    stepTwoLabel->setFrame({margin, y2, contentWidth, h2});
    const double y3 = y2 - stepGap - h3;
    stepThreeLabel->setFrame({margin, y3, contentWidth, h3});
}

void VNOverlayLaunchGuideView::handleDismiss() {
    // The callback may release the panel: keep it alive until this returns.
    auto self = shared_from_this();
    // The panel leaves its superview before the callback runs, so `onDismiss` finds it already
    // removed.
    removeFromSuperview();
    if (onDismiss) onDismiss();
}
