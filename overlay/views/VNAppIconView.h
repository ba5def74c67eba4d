#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "catalogue/VNAppInfo.h"
#include "overlay/views/VNIconView.h"
#include "platform/base/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TextField.h"

// A window that closes itself with its own animation (saving the grid) when one of its tiles has
// launched an application; the overlay window is one. Any other window is ordered out instead.
class VNDismissingWindow {
public:
    virtual ~VNDismissingWindow() = default;
    virtual void dismiss() = 0;
};

// Draws a tile's icon into its icon layer. The painter may call it from any thread, so the image is
// read and written only under the lock.
class IconDrawingDelegate : public platform::LayerDelegate {
public:
    void setImage(platform::ImageRef image);
    platform::ImageRef image() const;

    void drawLayer(const platform::Layer& layer, platform::GraphicsContext& context) override;

private:
    mutable std::mutex nsImageLock;
    platform::ImageRef _nsImage;
};

// An application tile: the application's icon with its name in a two-line label underneath. It takes
// either the full grid size or, inside a closed folder's preview, a miniature of one sixth.
class VNAppIconView : public VNIconView {
public:
    // Label geometry relative to a tile of side s: 28 points wider on each side, 6 points below.
    static constexpr double kLabelOutset = 28;
    static constexpr double kLabelOffsetY = -40;
    static constexpr double kLabelHeight = 34;
    static constexpr double kLabelFontSize = 11;
    static constexpr int kLabelMaximumLines = 2;
    // A miniature inside a folder preview is this fraction of the grid's tile side.
    static constexpr double kThumbnailFraction = 1.0 / 6;

    static std::shared_ptr<VNAppIconView> create(const platform::Rect& frame = {});

    explicit VNAppIconView(const platform::Rect& frame = {});
    ~VNAppIconView() override;

    void configure(const VNAppInfo& app);
    void launchApp();

    void applyNormalLayout(platform::Point origin);
    void applyFolderThumbnailLayout(platform::Point origin, bool hidden);
    void animateToNormalLayout(platform::Point origin, double duration);
    void animateToFolderThumbnailLayout(platform::Point origin, bool hidden, double duration);
    void animateImageLayer(double toSide, double duration);

    bool acceptsFirstMouse(const platform::Event* event) const override { return true; }

    // VNLayoutTile
    LayoutKind layoutKind() const override { return LayoutKind::App; }
    std::optional<std::string> layoutAppPath() const override;

    // The label's frame for a tile of side `side`.
    static platform::Rect labelFrame(double side);

    std::optional<std::string> representedAppPath;
    bool canLaunchOnClick = false;
    // Set through configure(), which numbers the change for the saves (VNLayoutTile).
    std::optional<VNAppInfo> app;
    const platform::LayerRef imageLayer;
    const std::shared_ptr<IconDrawingDelegate> iconDelegate;
    const std::shared_ptr<platform::Label> textlabel;

private:
    void setupViews();
    // The side used for the label when the tile has no width yet.
    double labelSideForBounds() const;
};
