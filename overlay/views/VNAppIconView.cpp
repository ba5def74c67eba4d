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

void IconDrawingDelegate::drawLayer(const platform::Layer& layer, platform::GraphicsContext& context) {
    // Hold the lock only for the copy of the reference, never while drawing.
    platform::ImageRef image = this->image();
    if (!image) {
        return;
    }
    context.saveGState();
    context.drawImage(image, layer.bounds());
    context.restoreGState();
}

// ---- VNAppIconView

std::shared_ptr<VNAppIconView> VNAppIconView::create(const Rect& frame) {
    return std::make_shared<VNAppIconView>(frame);
}

VNAppIconView::VNAppIconView(const Rect& frame)
    : VNIconView(frame),
      imageLayer(platform::Layer::create()),
      iconDelegate(std::make_shared<IconDrawingDelegate>()),
      textlabel(std::make_shared<platform::Label>()) {
    setupViews();
}

VNAppIconView::~VNAppIconView() = default;

void VNAppIconView::setupViews() {
    setWantsLayer(true);
    layer()->setMasksToBounds(false);  // the name label lies below the tile

    imageLayer->setFrame(bounds());
    imageLayer->setDelegate(iconDelegate);
    auto screen = platform::Screen::mainScreen();
    imageLayer->setContentsScale(screen ? screen->backingScaleFactor() : kFallbackContentsScale);
    imageLayer->setMinificationFilter(platform::LayerFilter::Trilinear);
    imageLayer->setMagnificationFilter(platform::LayerFilter::Trilinear);
    imageLayer->setNeedsDisplayOnBoundsChange(true);
    layer()->addSublayer(imageLayer);

    textlabel->setFont(platform::Font::system(kLabelFontSize));
    textlabel->setTextColor(platform::Color::whiteColor());
    textlabel->setAlignment(platform::HorizontalAlignment::Center);
    textlabel->setLineBreakMode(platform::LineBreakMode::WordWrapping);
    textlabel->setMaximumNumberOfLines(kLabelMaximumLines);
    textlabel->setUsesSingleLineMode(false);
    addSubview(textlabel);
}

Rect VNAppIconView::labelFrame(double side) {
    return {-kLabelOutset, kLabelOffsetY, side + 2 * kLabelOutset, kLabelHeight};
}

double VNAppIconView::labelSideForBounds() const {
    double width = bounds().size.width;
    return width > 0 ? width : VNLayoutMetrics::shared().normalIconSide;
}

std::optional<std::string> VNAppIconView::layoutAppPath() const {
    if (!app) {
        return std::nullopt;
    }
    return app->path;
}

void VNAppIconView::configure(const VNAppInfo& newApp) {
    app = newApp;
    representedAppPath = newApp.path;
    appLayoutChanged();

    std::string name = VNAppLoader::displayName(newApp.path);
    textlabel->setStringValue(name.empty() ? newApp.name : name);

    if (auto cached = VNIconCache::shared().cachedIcon(newApp.path)) {
        iconDelegate->setImage(std::move(cached));
        // The tile is configured while its frame is still empty, so its first layout changes the
        // icon layer's bounds and draws the icon; marking it here covers a reused tile as well.
        imageLayer->setNeedsDisplay();
        return;
    }
    iconDelegate->setImage(nullptr);
    imageLayer->setNeedsDisplay();
    std::string requestedPath = newApp.path;
    VNIconCache::shared().loadIcon(
        requestedPath,
        platform::weakly(platform::weakFrom(*this), [requestedPath](VNAppIconView& self, platform::ImageRef icon) {
            // A tile that now shows another application ignores the late icon of the earlier one.
            if (!self.representedAppPath || *self.representedAppPath != requestedPath) {
                return;
            }
            self.iconDelegate->setImage(std::move(icon));
            self.imageLayer->setNeedsDisplay();
        }));
}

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
    if (auto* overlay = dynamic_cast<VNDismissingWindow*>(host)) {
        overlay->dismiss();
    } else {
        host->orderOut();
    }
}

void VNAppIconView::applyNormalLayout(Point origin) {
    double side = VNLayoutMetrics::shared().normalIconSide;
    setFrame({origin.x, origin.y, side, side});
    setAlpha(1);
    textlabel->setAlpha(1);
    canLaunchOnClick = true;
    imageLayer->setFrame(bounds());
    textlabel->setFrame(labelFrame(labelSideForBounds()));
}

void VNAppIconView::applyFolderThumbnailLayout(Point origin, bool hidden) {
    double side = VNLayoutMetrics::shared().normalIconSide * kThumbnailFraction;
    setFrame({origin.x, origin.y, side, side});
    setAlpha(hidden ? 0 : 1);
    textlabel->setAlpha(0);
    canLaunchOnClick = false;
    imageLayer->setFrame(bounds());
    textlabel->setFrame(labelFrame(labelSideForBounds()));
}

void VNAppIconView::animateToNormalLayout(Point origin, double duration) {
    double side = VNLayoutMetrics::shared().normalIconSide;
    canLaunchOnClick = true;
    if (duration > 0) {
        textlabel->animator().setFrame(labelFrame(side));
    } else {
        textlabel->setFrame(labelFrame(side));
    }
    animator().setFrame({origin.x, origin.y, side, side});
    animator().setAlpha(1);
    textlabel->animator().setAlpha(1);
    animateImageLayer(side, duration);
}

void VNAppIconView::animateToFolderThumbnailLayout(Point origin, bool hidden, double duration) {
    double side = VNLayoutMetrics::shared().normalIconSide * kThumbnailFraction;
    textlabel->setFrame(labelFrame(side));
    canLaunchOnClick = false;
    animator().setFrame({origin.x, origin.y, side, side});
    animator().setAlpha(hidden ? 0 : 1);
    textlabel->animator().setAlpha(0);
    animateImageLayer(side, duration);
}

void VNAppIconView::animateImageLayer(double toSide, double duration) {
    // Start from what is on screen, so a new animation over a running one does not jump.
    platform::LayerState start = imageLayer->presentation();
    Rect endBounds(0, 0, toSide, toSide);
    Point endPosition(toSide / 2, toSide / 2);

    platform::BasicAnimation boundsAnimation("bounds");
    boundsAnimation.fromValue = start.bounds;
    boundsAnimation.toValue = endBounds;
    boundsAnimation.duration = duration;
    boundsAnimation.timingFunction = platform::TimingFunction::easeOut();
    imageLayer->addAnimation(boundsAnimation, "bounds");

    platform::BasicAnimation positionAnimation("position");
    positionAnimation.fromValue = start.position;
    positionAnimation.toValue = endPosition;
    positionAnimation.duration = duration;
    positionAnimation.timingFunction = platform::TimingFunction::easeOut();
    imageLayer->addAnimation(positionAnimation, "position");

    platform::Transaction::begin();
    platform::Transaction::setDisableActions(true);
    imageLayer->setBounds(endBounds);
    imageLayer->setPosition(endPosition);
    platform::Transaction::commit();
}
