/*
 * Implements a folder tile: a translucent rounded box with its name label below, holding member
 * tiles grouped by folder page in pageGroups. While closed, the expanded pages container and its
 * page indicator are hidden. In that state the first page's members sit directly on the folder as
 * miniatures placed by previewSlotOrigin, and later pages' members are hidden. layoutPageGroups
 * turns members back into per-page paths, the shape of a stored folder's pageGroups.
 */
#include "overlay/VNFolderIconView.h"

#include <algorithm>
#include <cmath>

#include "catalogue/VNLocalizedText.h"
#include "overlay/VNDefine.h"
#include "platform/ui/Transaction.h"

using platform::Point;
using platform::Rect;

namespace {
// The folder's pages container clips while the folder is open, since it is several pages wide.
class VNClipControlView : public platform::View {
public:
    using platform::View::View;
    // Returns the flag, so clipping can be switched on while open and off while closed.
    bool clipsToBounds() const override { return shouldClipSubviews; }
    bool shouldClipSubviews = true;
};

constexpr double kPreviewGapFraction = 0.2;
constexpr double kMinimumPreviewGap = 1;
}  // namespace

std::shared_ptr<VNFolderIconView> VNFolderIconView::create(const Rect& frame) {
    return std::make_shared<VNFolderIconView>(frame);
}

VNFolderIconView::VNFolderIconView(const Rect& frame)
    : VNIconView(frame),
      textlabel(std::make_shared<platform::Label>()),
      folderName(untitledFolderName()),
      expandedPagesContainer(std::make_shared<VNClipControlView>()),
      expandedPageIndicator(std::make_shared<VNPageIndicatorView>()) {
    // The name label starts with untitledFolderName() until setFolderName gives it another.
    setupViews();
}

VNFolderIconView::~VNFolderIconView() = default;

void VNFolderIconView::setupViews() {
    setWantsLayer(true);
    // The frame at setup is kept in originalFrame.
    originalFrame = frame();
    layer()->setBackgroundColor(platform::Color::white(kBoxWhite, kBoxAlpha));
    // The layer does not mask, so the label placed at negative y below the box stays visible.
    layer()->setMasksToBounds(false);

    expandedPagesContainer->setFrame(bounds());
    expandedPagesContainer->setWantsLayer(true);
    expandedPagesContainer->layer()->setMasksToBounds(false);
    expandedPagesContainer->setHidden(true);
    addSubview(expandedPagesContainer);

    layoutExpandedPageIndicator();
    // Width follows the folder, and the flexible top margin keeps the indicator at its bottom
    // offset.
    expandedPageIndicator->setAutoresizingMask(platform::autoresizing::kWidthSizable |
                                               platform::autoresizing::kMaxYMargin);
    expandedPageIndicator->setHidden(true);
    addSubview(expandedPageIndicator);

    textlabel->setFont(platform::Font::system(VNAppIconView::kLabelFontSize));
    textlabel->setTextColor(platform::Color::whiteColor());
    textlabel->setAlignment(platform::HorizontalAlignment::Center);
    textlabel->setLineBreakMode(platform::LineBreakMode::WordWrapping);
    textlabel->setMaximumNumberOfLines(VNAppIconView::kLabelMaximumLines);
    textlabel->setUsesSingleLineMode(false);
    textlabel->setStringValue(folderName);
    addSubview(textlabel);

    layoutNameLabelAndCorner();

    // A closed folder clips nothing, so that its label below the box and its miniatures show.
    shouldClipSubviews = false;
    // The cast holds because the container is always built as a VNClipControlView in the
    // constructor.
    static_cast<VNClipControlView&>(*expandedPagesContainer).shouldClipSubviews = false;
    setNeedsDisplay();
    expandedPagesContainer->setNeedsDisplay();
}

void VNFolderIconView::setFolderName(const std::string& name) {
    folderName = name;
    textlabel->setStringValue(name);
}

void VNFolderIconView::layout() {
    VNIconView::layout();
    layoutNameLabelAndCorner();
    layoutExpandedPageIndicator();
}

void VNFolderIconView::layoutNameLabelAndCorner() {
    double side = VNLayoutMetrics::shared().normalIconSide;
    double width = bounds().size.width;
    // The label is the icon side plus an outset on each side, centred. Its y is kLabelOffsetY
    // minus half of any excess of side over width. With side 80 and width 72, that excess half is
    // 4, so y = kLabelOffsetY - 4.
    double labelWidth = side + 2 * VNAppIconView::kLabelOutset;
    // The box is narrower than its slot, so the label drops by the slot's margin as well and lines
    // up with the labels of the application tiles beside it.
    Rect labelFrame((width - labelWidth) / 2, -(std::max(0.0, (side - width) / 2) - VNAppIconView::kLabelOffsetY),
                    labelWidth, VNAppIconView::kLabelHeight);
    if (textlabel->frame() != labelFrame) {
        textlabel->setFrame(labelFrame);
    }
    double radius = std::max(0.0, side * kCornerRadiusFraction);
    // The radius is set only when it changes. Disabling actions applies it without an implicit
    // animation.
    if (layer()->cornerRadius() != radius) {
        platform::Transaction::begin();
        platform::Transaction::setDisableActions(true);
        layer()->setCornerRadius(radius);
        platform::Transaction::commit();
    }
}

void VNFolderIconView::layoutExpandedPageIndicator() {
    expandedPageIndicator->setFrame({0, kPageIndicatorBottom, bounds().size.width, kPageIndicatorHeight});
}

// Places thumbnails in a block centred in the box, with kPreviewColumns thumbnails per row and a
// gap of a fifth of a side (at least 1). Indices fill rows left to right. Index 0 sits at y = (H +
// block) / 2 - side, the top row; each later row is side + gap lower.
Point VNFolderIconView::previewSlotOrigin(int index) const {
    double side = VNLayoutMetrics::shared().normalIconSide * VNAppIconView::kThumbnailFraction;
    double gap = std::max(side * kPreviewGapFraction, kMinimumPreviewGap);
    double block = kPreviewColumns * side + (kPreviewColumns - 1) * gap;
    int columns = static_cast<int>(kPreviewColumns);
    int row = index / columns;
    int column = index % columns;
    Rect box = bounds();
    double x = (box.size.width - block) / 2 + column * (side + gap);
    double y = (box.size.height + block) / 2 - (row + 1) * side - row * gap;
    return {x, y};
}

void VNFolderIconView::refreshCollapsedPreview() {
    expandedPagesContainer->setHidden(true);
    // Copy first: removing a subview changes the list being walked.
    auto containerChildren = expandedPagesContainer->subviews();
    for (const auto& child : containerChildren) {
        child->removeFromSuperview();
    }
    expandedPageIndicator->setHidden(true);
    for (std::size_t page = 0; page < pageGroups.size(); ++page) {
        for (std::size_t i = 0; i < pageGroups[page].size(); ++i) {
            const auto& member = pageGroups[page][i];
            if (page == 0) {
                int index = static_cast<int>(i);
                // Each first-page member gets its slot and a flag that is true from index
                // kVisiblePreviewCount on. Later pages stay subviews but are hidden.
                member->applyFolderThumbnailLayout(previewSlotOrigin(index), index >= kVisiblePreviewCount);
            } else {
                member->setHidden(true);
            }
            addSubview(member);
        }
    }
}

void VNFolderIconView::removeTrailingEmptyPages() {
    // At least one page is kept: [[a], [], []] becomes [[a]], while [[]] stays as it is.
    while (pageGroups.size() >= 2 && pageGroups.back().empty()) {
        pageGroups.pop_back();
    }
}

// Keeps the page structure, including empty pages. Each member gives its layoutAppPath as it
// stands, empty values included.
std::vector<std::vector<std::optional<std::string>>> VNFolderIconView::layoutPageGroups() const {
    std::vector<std::vector<std::optional<std::string>>> groups;
    groups.reserve(pageGroups.size());
    for (const auto& page : pageGroups) {
        std::vector<std::optional<std::string>> paths;
        paths.reserve(page.size());
        for (const auto& member : page) {
            paths.push_back(member->layoutAppPath());
        }
        groups.push_back(std::move(paths));
    }
    return groups;
}
