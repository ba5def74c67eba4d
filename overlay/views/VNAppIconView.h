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
//
// A tile is the tile itself (its application, its frame, its layer), and its look: the icon layer
// with its drawing delegate and the name label with its text, which cost the most to make and for
// which the icon cache is asked. A tile made with its look left for later (the grid's build does so
// for the pages off screen) has the look made the first time anything reads one of its parts, or
// when `makeLook()` is called; until then the layouts only keep what the look will take on.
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

    // When a new tile makes its look.
    enum class Look { now, later };

    static std::shared_ptr<VNAppIconView> create(const platform::Rect& frame = {}, Look look = Look::now);

    explicit VNAppIconView(const platform::Rect& frame = {}, Look look = Look::now);
    ~VNAppIconView() override;

    void configure(const VNAppInfo& app);
    void launchApp();

    void applyNormalLayout(platform::Point origin);
    void applyFolderThumbnailLayout(platform::Point origin, bool hidden);
    void animateToNormalLayout(platform::Point origin, double duration);
    void animateToFolderThumbnailLayout(platform::Point origin, bool hidden, double duration);
    void animateImageLayer(double toSide, double duration);

    // Whether the look is made; making it shows the configured application (name and icon) and
    // takes the tile's present layout. Reading a part of the look makes it.
    bool hasLook() const { return imageLayer_ != nullptr; }
    void makeLook();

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
    // The parts of the look, made by the first read (also through a const tile: the look is a part
    // of the tile that exists from the first time anyone looks).
    const platform::LayerRef& imageLayer() const;
    const std::shared_ptr<IconDrawingDelegate>& iconDelegate() const;
    const std::shared_ptr<platform::Label>& textlabel() const;

private:
    // The configured application's name and icon into the look.
    void showApp();
    // The look at once over the tile's bounds with the label at `labelAlpha`; without a look, what
    // it takes on when made.
    void placeLook(double labelAlpha);
    // The side used for the label when the tile has no width yet.
    double labelSideForBounds() const;

    platform::LayerRef imageLayer_;
    std::shared_ptr<IconDrawingDelegate> iconDelegate_;
    std::shared_ptr<platform::Label> textlabel_;
    // What the layouts gave the label while the look was not made: its alpha, and whether it was
    // placed at all (a tile never laid out leaves its label where a new label is).
    double labelAlpha_ = 1;
    bool labelPlaced_ = false;
};
