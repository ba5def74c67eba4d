/*
 * Implements the application tile and the lock-guarded holder that draws its icon into the icon
 * layer. The tile builds its look (icon layer, drawing delegate, name label) at most once, either
 * in the constructor or later through `makeLook()` or the first read of a part. Layout calls made
 * before the look exists only record the label's alpha and placement, and `makeLook()` applies
 * them when it runs. Once a look and an application are both present, `showApp()` fills in the
 * name and takes the icon from the cache, or asks for it and accepts the late result only if the
 * tile still shows the same path. The animated layouts drive the tile through its animator and the
 * icon layer through explicit animations that start from what is on screen.
 */
#include "overlay/views/VNAppIconView.h"

#include "catalogue/VNAppLoader.h"
#include "catalogue/VNIconCache.h"
#include "overlay/model/VNDefine.h"
#include "platform/base/Weak.h"
#include "platform/paint/GraphicsContext.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Window.h"

using platform::Point;
using platform::Rect;

namespace {
// Without a screen the icon is still drawn sharp on the usual high-density displays.
constexpr double kFallbackContentsScale = 2.0;
}  // namespace

// ---- IconDrawingDelegate

void IconDrawingDelegate::setImage(platform::ImageRef image) {
    std::lock_guard<std::mutex> guard(nsImageLock);
    _nsImage = std::move(image);
}

platform::ImageRef IconDrawingDelegate::image() const {
    std::lock_guard<std::mutex> guard(nsImageLock);
    return _nsImage;
}

// With no image yet, for example while the icon is loading, nothing is drawn into the icon layer.
void IconDrawingDelegate::drawLayer(const platform::Layer& layer, platform::GraphicsContext& context) {
    // Hold the lock only for the copy of the reference, never while drawing.
    platform::ImageRef image = this->image();
    if (!image) {
        return;
    }
    // The graphics state is saved and restored around the draw, so the context goes back to the
    // painter as it came.
    context.saveGState();
    context.drawImage(image, layer.bounds());
    context.restoreGState();
}

// ---- VNAppIconView

std::shared_ptr<VNAppIconView> VNAppIconView::create(const Rect& frame, Look look) {
    return std::make_shared<VNAppIconView>(frame, look);
}

// With `Look::later`, `imageLayer_` stays null, so `hasLook()` is false until something calls
// `makeLook()` or reads a part.
VNAppIconView::VNAppIconView(const Rect& frame, Look look) : VNIconView(frame) {
    setWantsLayer(true);
    layer()->setMasksToBounds(false);  // the name label lies below the tile
    if (look == Look::now) {
        makeLook();
    }
}

VNAppIconView::~VNAppIconView() = default;

void VNAppIconView::makeLook() {
    // `hasLook()` tests `imageLayer_`, which is the first part assigned below, so a second call
    // does nothing.
    if (hasLook()) {
        return;
    }
    imageLayer_ = platform::Layer::create();
    iconDelegate_ = std::make_shared<IconDrawingDelegate>();
    textlabel_ = std::make_shared<platform::Label>();

    // A tile made through `create()` with no frame gives the icon layer zero bounds here; the
    // layouts resize it later.
    imageLayer_->setFrame(bounds());
    imageLayer_->setDelegate(iconDelegate_);
    auto screen = platform::Screen::mainScreen();
    imageLayer_->setContentsScale(screen ? screen->backingScaleFactor() : kFallbackContentsScale);
    imageLayer_->setMinificationFilter(platform::LayerFilter::Trilinear);
    imageLayer_->setMagnificationFilter(platform::LayerFilter::Trilinear);
    // Each layout that changes the bounds redraws the icon, so an icon set while the frame was
    // still empty is drawn at the first layout.
    imageLayer_->setNeedsDisplayOnBoundsChange(true);
    layer()->addSublayer(imageLayer_);

    textlabel_->setFont(platform::Font::system(kLabelFontSize));
    textlabel_->setTextColor(platform::Color::whiteColor());
    textlabel_->setAlignment(platform::HorizontalAlignment::Center);
    textlabel_->setLineBreakMode(platform::LineBreakMode::WordWrapping);
    textlabel_->setMaximumNumberOfLines(kLabelMaximumLines);
    textlabel_->setUsesSingleLineMode(false);
    textlabel_->setAlpha(labelAlpha_);
    // Applies the placement a layout recorded before the look existed; a tile never laid out keeps
    // the label's default frame.
    if (labelPlaced_) {
        textlabel_->setFrame(labelFrame(labelSideForBounds()));
    }
    addSubview(textlabel_);
    // `configure()` may have run while the tile had no look, so the application is shown now.
    if (app) {
        showApp();
    }
}

const platform::LayerRef& VNAppIconView::imageLayer() const {
    // Any read of a part makes the look first, so these accessors never return a null part.
    const_cast<VNAppIconView*>(this)->makeLook();
    return imageLayer_;
}

const std::shared_ptr<IconDrawingDelegate>& VNAppIconView::iconDelegate() const {
    const_cast<VNAppIconView*>(this)->makeLook();
    return iconDelegate_;
}

const std::shared_ptr<platform::Label>& VNAppIconView::textlabel() const {
    const_cast<VNAppIconView*>(this)->makeLook();
    return textlabel_;
}

// Example with side 80: {-28, -40, 136, 34}. The label spans 28 points beyond each edge, and its
// top lies at -6, just below the tile's origin.
Rect VNAppIconView::labelFrame(double side) {
    return {-kLabelOutset, kLabelOffsetY, side + 2 * kLabelOutset, kLabelHeight};
}

double VNAppIconView::labelSideForBounds() const {
    // Before the first layout the width is 0, and the grid's normal side is used instead.
    double width = bounds().size.width;
    return width > 0 ? width : VNLayoutMetrics::shared().normalIconSide;
}

// An unconfigured tile reports no application path to the layout model.
std::optional<std::string> VNAppIconView::layoutAppPath() const {
    if (!app) {
        return std::nullopt;
    }
    return app->path;
}

void VNAppIconView::configure(const VNAppInfo& newApp) {
    app = newApp;
    // The icon callback compares against this path to drop icons that arrive for an application
    // the tile no longer shows.
    representedAppPath = newApp.path;
    appLayoutChanged();
    // A tile without its look shows the application when the look is made.
    if (hasLook()) {
        showApp();
    }
}

void VNAppIconView::showApp() {
    // Requires both an application and a look; `makeLook()` and `configure()` check each before
    // calling.
    const VNAppInfo& shown = *app;
    // An empty display name falls back to the name stored in the application info.
    std::string name = VNAppLoader::displayName(shown.path);
    textlabel_->setStringValue(name.empty() ? shown.name : name);

    if (auto cached = VNIconCache::shared().cachedIcon(shown.path)) {
        iconDelegate_->setImage(std::move(cached));
        // The tile is configured while its frame is still empty, so its first layout changes the
        // icon layer's bounds and draws the icon; marking it here covers a reused tile as well.
        imageLayer_->setNeedsDisplay();
        return;
    }
    // The previous image is cleared first, so a reused tile never shows the earlier application's
    // icon while the new one loads.
    iconDelegate_->setImage(nullptr);
    imageLayer_->setNeedsDisplay();
    // The path is copied into the callback because `shown` refers to `app`, which a later
    // `configure()` replaces.
    std::string requestedPath = shown.path;
    VNIconCache::shared().loadIcon(
        requestedPath,
        platform::weakly(platform::weakFrom(*this), [requestedPath](VNAppIconView& self, platform::ImageRef icon) {
            // A tile that now shows another application ignores the late icon of the earlier one.
            if (!self.representedAppPath || *self.representedAppPath != requestedPath) {
                return;
            }
            self.iconDelegate_->setImage(std::move(icon));
            self.imageLayer_->setNeedsDisplay();
        }));
}

// An unconfigured tile launches nothing and leaves its window as it is.
void VNAppIconView::launchApp() {
    if (!app) {
        return;
    }
    platform::Workspace::OpenConfiguration configuration;
    configuration.activates = true;
    configuration.hides = false;
    // A failed launch is not reported to the user.
    platform::Workspace::shared().openApplication(app->path, configuration, nullptr);

    platform::Window* host = window();
    if (!host) {
        return;
    }
    // A dismissing window closes with its own animation; any other host window is only ordered
    // out.
    if (auto* overlay = dynamic_cast<VNDismissingWindow*>(host)) {
        overlay->dismiss();
    } else {
        host->orderOut();
    }
}

// Full size, fully visible, clickable, with the name label shown.
void VNAppIconView::applyNormalLayout(Point origin) {
    double side = VNLayoutMetrics::shared().normalIconSide;
    setFrame({origin.x, origin.y, side, side});
    setAlpha(1);
    canLaunchOnClick = true;
    placeLook(1);
}

void VNAppIconView::applyFolderThumbnailLayout(Point origin, bool hidden) {
    // Example: a normal side of 96 gives a 16-point miniature. A hidden miniature keeps its frame
    // at alpha 0 and does not launch on click.
    double side = VNLayoutMetrics::shared().normalIconSide * kThumbnailFraction;
    setFrame({origin.x, origin.y, side, side});
    setAlpha(hidden ? 0 : 1);
    canLaunchOnClick = false;
    placeLook(0);
}

// The values are recorded before the check, so a tile without a look still gets them when
// `makeLook()` runs.
void VNAppIconView::placeLook(double labelAlpha) {
    labelAlpha_ = labelAlpha;
    labelPlaced_ = true;
    if (!hasLook()) {
        return;
    }
    textlabel_->setAlpha(labelAlpha);
    imageLayer_->setFrame(bounds());
    textlabel_->setFrame(labelFrame(labelSideForBounds()));
}

// The look is made first because every step below animates one of its parts.
void VNAppIconView::animateToNormalLayout(Point origin, double duration) {
    makeLook();
    labelAlpha_ = 1;
    labelPlaced_ = true;
    double side = VNLayoutMetrics::shared().normalIconSide;
    canLaunchOnClick = true;
    // With a zero duration the label jumps to its frame; the tile's frame and alpha still go
    // through the animator.
    if (duration > 0) {
        textlabel_->animator().setFrame(labelFrame(side));
    } else {
        textlabel_->setFrame(labelFrame(side));
    }
    animator().setFrame({origin.x, origin.y, side, side});
    animator().setAlpha(1);
    textlabel_->animator().setAlpha(1);
    animateImageLayer(side, duration);
}

void VNAppIconView::animateToFolderThumbnailLayout(Point origin, bool hidden, double duration) {
    makeLook();
    labelAlpha_ = 0;
    labelPlaced_ = true;
    double side = VNLayoutMetrics::shared().normalIconSide * kThumbnailFraction;
    // The label is fading to 0, so its frame is set at once and not animated.
    textlabel_->setFrame(labelFrame(side));
    canLaunchOnClick = false;
    animator().setFrame({origin.x, origin.y, side, side});
    animator().setAlpha(hidden ? 0 : 1);
    textlabel_->animator().setAlpha(0);
    animateImageLayer(side, duration);
}

// Explicit animations run from the presentation state to the new side; the model values are then
// set directly so the layer stays at the end state after they finish.
void VNAppIconView::animateImageLayer(double toSide, double duration) {
    makeLook();
    // Start from what is on screen, so a new animation over a running one does not jump.
    platform::LayerState start = imageLayer_->presentation();
    Rect endBounds(0, 0, toSide, toSide);
    // The position is the centre of the new bounds, so the icon stays anchored to the tile's
    // corner as it grows or shrinks.
    Point endPosition(toSide / 2, toSide / 2);

    platform::BasicAnimation boundsAnimation("bounds");
    boundsAnimation.fromValue = start.bounds;
    boundsAnimation.toValue = endBounds;
    boundsAnimation.duration = duration;
    boundsAnimation.timingFunction = platform::TimingFunction::easeOut();
    imageLayer_->addAnimation(boundsAnimation, "bounds");

    platform::BasicAnimation positionAnimation("position");
    positionAnimation.fromValue = start.position;
    positionAnimation.toValue = endPosition;
    positionAnimation.duration = duration;
    positionAnimation.timingFunction = platform::TimingFunction::easeOut();
    imageLayer_->addAnimation(positionAnimation, "position");

    // Actions are turned off so these model changes add no implicit animation on top of the
    // explicit ones.
    platform::Transaction::begin();
    platform::Transaction::setDisableActions(true);
    imageLayer_->setBounds(endBounds);
    imageLayer_->setPosition(endPosition);
    platform::Transaction::commit();
}
