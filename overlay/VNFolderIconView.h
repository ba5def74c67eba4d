#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "overlay/VNAppIconView.h"
#include "overlay/VNIconView.h"
#include "overlay/VNPageIndicatorView.h"
#include "platform/ui/TextField.h"

// The folder tile of the grid. Closed, it is a translucent rounded box, smaller than an application
// tile and centred in its slot, showing the first nine members of its first page as a 3 x 3 block of
// miniatures with the folder name underneath. The members are ordinary application tiles that the
// folder owns; the same tile objects serve as miniatures and as full-size tiles of the open folder.
class VNFolderIconView : public VNIconView {
public:
    enum class State { collapsed, collapsing, expanding, expanded };

    // Background of the closed box.
    static constexpr double kBoxWhite = 1.0;
    static constexpr double kBoxAlpha = 0.2;
    // Corner radius as a fraction of the grid's tile side (13/60: 13 of the 49 sixtieths of a box).
    static constexpr double kCornerRadiusFraction = 0.8166666666666667 * 0.2653061224489796;
    static constexpr double kPreviewColumns = 3;
    static constexpr int kVisiblePreviewCount = 9;
    static constexpr double kPageIndicatorBottom = 20;

    static std::shared_ptr<VNFolderIconView> create(const platform::Rect& frame = {});

    explicit VNFolderIconView(const platform::Rect& frame = {});
    ~VNFolderIconView() override;

    // Places every member as the closed preview, without animation.
    void refreshCollapsedPreview();
    // Origin of preview slot i in the folder's own coordinates.
    platform::Point previewSlotOrigin(int index) const;
    // Drops empty pages at the end; a folder keeps one page, even an empty one.
    void removeTrailingEmptyPages();
    // Sets the name and shows it in the label.
    void setFolderName(const std::string& name);

    void layout() override;
    bool clipsToBounds() const override { return shouldClipSubviews; }
    bool acceptsFirstMouse(const platform::Event* event) const override { return true; }

    // VNLayoutTile
    LayoutKind layoutKind() const override { return LayoutKind::Folder; }
    std::vector<std::vector<std::optional<std::string>>> layoutPageGroups() const override;
    std::string layoutFolderName() const override { return folderName; }

    const int iconsPerPage = 35;
    std::vector<std::vector<std::shared_ptr<VNAppIconView>>> pageGroups{{}};
    const std::shared_ptr<platform::Label> textlabel;
    std::string folderName;
    std::function<void(bool expanding)> onExpandedStateChanged;
    std::function<void(int totalPages, int currentPage)> onExpandedPagingChanged;
    State state = State::collapsed;
    bool isExpanded = false;
    platform::Rect originalFrame;
    const std::shared_ptr<platform::View> expandedPagesContainer;
    const std::shared_ptr<VNPageIndicatorView> expandedPageIndicator;
    bool shouldClipSubviews = true;

private:
    void setupViews();
    void layoutNameLabelAndCorner();
    void layoutExpandedPageIndicator();
};
