/*
 * A folder tile that shows a preview of its members when closed and opens into a paged grid.
 * Members live in pages_, which the folder shares with a reorder controller and a paging
 * controller; both reach the folder through its open-folder host interface. toggleExpanded
 * animates between the closed box and the open frame, then finishToggle flips isExpanded. It then
 * either lays the members into the clipped pages container or hands them back to the preview. A
 * collapse asked for during an opening waits for it. Folders come from create, which wires the
 * dots to a weak handle.
 */
#include "overlay/folder/VNFolderIconView.h"

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <iostream>

#include "catalogue/VNLocalizedText.h"
#include "overlay/model/VNDefine.h"
#include "overlay/folder/VNFolderPagingController.h"
#include "overlay/folder/VNFolderReorderController.h"
#include "platform/base/Weak.h"
#include "platform/ui/Transaction.h"

using platform::Point;
using platform::Rect;

namespace {
// The folder's pages container clips while the folder is open, since it is several pages wide.
class VNClipControlView : public platform::View {
public:
    using platform::View::View;
    // Clipping is read from the flag each time it is asked, so setting the flag is enough to
    // change it.
    bool clipsToBounds() const override { return shouldClipSubviews; }
    bool shouldClipSubviews = true;
};

// The gap between preview thumbnails, as a share of a thumbnail's side; it never falls below the
// minimum below.
constexpr double kPreviewGapFraction = 0.2;
constexpr double kMinimumPreviewGap = 1;
}  // namespace

std::shared_ptr<VNFolderIconView> VNFolderIconView::create(const Rect& frame) {
    auto folder = std::make_shared<VNFolderIconView>(frame);
    // The dots' handler holds the folder weakly, which needs the folder to be owned first.
    folder->expandedPageIndicator->onPageSelected = platform::weakly(folder, [](VNFolderIconView& self, int page) {
        // A page picked on the dots is ignored while the folder is closed.
        if (self.isExpanded) {
            self.setExpandedPage(page);
        }
    });
    return folder;
}

VNFolderIconView::VNFolderIconView(const Rect& frame)
    : VNIconView(frame),
      textlabel(std::make_shared<platform::Label>()),
      folderName(untitledFolderName()),
      expandedPagesContainer(std::make_shared<VNClipControlView>()),
      expandedPageIndicator(std::make_shared<VNPageIndicatorView>()),
      reorderController_(std::make_unique<VNFolderReorderController>(static_cast<VNOpenFolderHost&>(*this), pages_)),
      pagingController_(std::make_unique<VNFolderPagingController>(static_cast<VNOpenFolderHost&>(*this), pages_)) {
    setupViews();
}

VNFolderIconView::~VNFolderIconView() = default;

void VNFolderIconView::setupViews() {
    setWantsLayer(true);
    // The frame given at construction becomes the closed frame that a collapse animates back to.
    originalFrame = frame();
    layer()->setBackgroundColor(platform::Color::white(kBoxWhite, kBoxAlpha));
    layer()->setMasksToBounds(false);

    // The pages container starts hidden and as large as the box; resetPagesContainer widens it to
    // one box width per page once the folder opens.
    expandedPagesContainer->setFrame(bounds());
    expandedPagesContainer->setWantsLayer(true);
    expandedPagesContainer->layer()->setMasksToBounds(false);
    expandedPagesContainer->setHidden(true);
    addSubview(expandedPagesContainer);

    layoutExpandedPageIndicator();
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
    // The cast holds because the constructor made expandedPagesContainer a VNClipControlView.
    static_cast<VNClipControlView&>(*expandedPagesContainer).shouldClipSubviews = false;
    setNeedsDisplay();
    expandedPagesContainer->setNeedsDisplay();
}

std::weak_ptr<VNFolderIconView> VNFolderIconView::weakSelf() {
    return platform::weakFrom(*this);
}

std::weak_ptr<VNOpenFolderHost> VNFolderIconView::weakHost() {
    auto self = weakSelf().lock();
    // Aliasing constructor: the host pointer shares ownership with the folder, so it expires
    // exactly when the folder does. A folder no longer owned gives an empty pointer.
    return std::shared_ptr<VNOpenFolderHost>(self, static_cast<VNOpenFolderHost*>(self.get()));
}

platform::Point VNFolderIconView::slotOrigin(int page, int slot) const {
    // Slot origins of the open grid, computed for the box's present size and the row count that
    // fits its members now.
    return expandedSlotOrigin(page, slot, bounds().size, expandedGridDimensions().rows);
}

bool VNFolderIconView::pressIsOnDotsOrMember(Point point) const {
    const auto& dots = expandedPageIndicator;
    // The point is in the folder's coordinates; the dots count only while they are shown.
    if (!dots->isHidden() && dots->bounds().contains(dots->convertPointFrom(point, this))) return true;
    return appIconView(point) != nullptr;
}

void VNFolderIconView::reorderLog(const std::string& line) const {
    if (enableFolderReorderDebugLog) reorderDebugLog(line);
}

void VNFolderIconView::setClipping(bool clips) {
    // The view flags and the layers' masking change together for both the folder and its
    // container, so view clipping and layer masking never disagree.
    shouldClipSubviews = clips;
    static_cast<VNClipControlView&>(*expandedPagesContainer).shouldClipSubviews = clips;
    layer()->setMasksToBounds(clips);
    expandedPagesContainer->layer()->setMasksToBounds(clips);
    setNeedsDisplay();
    expandedPagesContainer->setNeedsDisplay();
}

// Brings clipping back in line with the open state: an open folder clips, a closed one does not.
void VNFolderIconView::reapplyClipping() { setClipping(isExpanded); }

void VNFolderIconView::setFolderName(const std::string& name) {
    folderName = name;
    folderLayoutChanged();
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
    double labelWidth = side + 2 * VNAppIconView::kLabelOutset;
    // The box is narrower than its slot, so the label drops by the slot's margin as well and lines
    // up with the labels of the application tiles beside it.
    Rect labelFrame((width - labelWidth) / 2, -(std::max(0.0, (side - width) / 2) - VNAppIconView::kLabelOffsetY),
                    labelWidth, VNAppIconView::kLabelHeight);
    // Frame and radius are set only when they differ, so repeated layout passes change nothing.
    if (textlabel->frame() != labelFrame) {
        textlabel->setFrame(labelFrame);
    }
    double radius = std::max(0.0, side * kCornerRadiusFraction);
    if (layer()->cornerRadius() != radius) {
        platform::Transaction::begin();
        // Actions are disabled so the corner radius changes at once instead of animating
        // implicitly.
        platform::Transaction::setDisableActions(true);
        layer()->setCornerRadius(radius);
        platform::Transaction::commit();
    }
}

void VNFolderIconView::layoutExpandedPageIndicator() {
    expandedPageIndicator->setFrame({0, kPageIndicatorBottom, bounds().size.width, kPageIndicatorHeight});
}

Point VNFolderIconView::previewSlotOrigin(int index) const {
    double side = VNLayoutMetrics::shared().normalIconSide * VNAppIconView::kThumbnailFraction;
    double gap = std::max(side * kPreviewGapFraction, kMinimumPreviewGap);
    // The block's height is taken equal to its width, so the rows are centred as if there were as
    // many rows as columns.
    double block = kPreviewColumns * side + (kPreviewColumns - 1) * gap;
    int columns = static_cast<int>(kPreviewColumns);
    int row = index / columns;
    int column = index % columns;
    Rect box = bounds();
    double x = (box.size.width - block) / 2 + column * (side + gap);
    // With three columns and a thumbnail side of 20, the gap is 4 and the block 68. Index 4 is
    // then row 1, column 1, at x = (W − 68)/2 + 24 and y = (H + 68)/2 − 44, with rows going down
    // from the block's top.
    double y = (box.size.height + block) / 2 - (row + 1) * side - row * gap;
    return {x, y};
}

namespace {
// Debug lines go to standard output unless a test swaps the stream; a null stream silences them.
std::ostream* reorderDebugStream = &std::cout;

double tileSide() { return VNLayoutMetrics::shared().normalIconSide; }

// Seven columns 70 apart fit a box of 7S + 500; a box clamped to a narrow screen closes the gaps
// up so that every column stays inside it.
double expandedColumnGap(double boxWidth) {
    double side = tileSide();
    // Room is what the margins and seven columns leave, shared over the six gaps. It is clamped so
    // a wide box never spreads past the full gap, and a box too narrow for the columns gets no gap
    // rather than a negative one.
    double room = (boxWidth - 2 * VNFolderIconView::kExpandedMargin - kGridColumns * side) / (kGridColumns - 1);
    return std::clamp(room, 0.0, VNFolderIconView::kExpandedColumnGap);
}
}  // namespace

void VNFolderIconView::setReorderDebugStreamForTesting(std::ostream* stream) { reorderDebugStream = stream; }

// Rebuilds the closed look. The open container is emptied and hidden, members of page 0 become
// thumbnails in the preview block, and members of later pages stay as hidden subviews of the
// folder itself.
void VNFolderIconView::refreshCollapsedPreview() {
    expandedPagesContainer->setHidden(true);
    // Copy first: removing a subview changes the list being walked.
    auto containerChildren = expandedPagesContainer->subviews();
    for (const auto& child : containerChildren) {
        child->removeFromSuperview();
    }
    expandedPageIndicator->setHidden(true);
    for (std::size_t page = 0; page < pages_.pages().size(); ++page) {
        for (std::size_t i = 0; i < pages_.pages()[page].size(); ++i) {
            const auto& member = pages_.pages()[page][i];
            if (page == 0) {
                int index = static_cast<int>(i);
                member->applyFolderThumbnailLayout(previewSlotOrigin(index), index >= kVisiblePreviewCount);
                member->setHidden(false);
            } else {
                member->setHidden(true);
            }
            addSubview(member);
        }
    }
}

// ---- open geometry

VNFolderIconView::GridDimensions VNFolderIconView::expandedGridDimensions() const {
    if (pages_.pages().size() > 1) {
        // More than one page always takes the full row count.
        return {kGridColumns, kGridRows};
    }
    int members = pages_.pages().empty() ? 0 : static_cast<int>(pages_.pages().front().size());
    // On a single page, the members plus any extra sizing count decide: 5 members plus 2 extra is
    // 7, which fits one row of seven, so few rows; 8 takes the full rows. A negative extra count
    // is treated as 0.
    int counted = members + std::max(expandedSizingAdditionalCount, 0);
    return {kGridColumns, counted <= kGridColumns ? kExpandedFewRows : kGridRows};
}

Rect VNFolderIconView::expandedFrame() const {
    const platform::View* parent = superview();
    // Without a superview there is no screen to fit, so the box takes 80% of its own bounds,
    // centred.
    if (!parent) {
        Rect own = bounds();
        double w = own.width() * 0.8;
        double h = own.height() * 0.8;
        return {(own.width() - w) / 2, (own.height() - h) / 2, w, h};
    }
    const platform::View* overlay = parent->superview();
    // The area is the overlay's size, or the parent's when the parent has no superview.
    platform::Size area = overlay ? overlay->bounds().size : parent->bounds().size;
    // The page on screen, in the pages container's coordinates.
    Rect visible(-parent->frame().minX(), 0, area.width, area.height);
    int rows = expandedGridDimensions().rows;
    double side = tileSide();
    double fullWidth = kGridColumns * side + (kGridColumns - 1) * kExpandedColumnGap + 2 * kExpandedMargin;
    // A portrait or small screen is narrower than the full box: the box keeps to what is visible.
    double width = std::min(fullWidth, visible.width());
    double height = rows * side + (rows - 1) * kExpandedRowGap + expandedIconLabelReservedHeight +
                    expandedContainerExtraHeight;
    // Centred horizontally on the visible page and vertically in the area.
    return {visible.minX() + (visible.width() - width) / 2, (area.height - height) / 2, width, height};
}

Point VNFolderIconView::expandedSlotOrigin(int page, int slot, platform::Size boxSize, int rows) const {
    double side = tileSide();
    double contentWidth = std::max(boxSize.width - 2 * kExpandedMargin, 0.0);
    // Only one margin is taken from the height, so the grid is centred between the bottom margin
    // and the box's top.
    double contentHeight = std::max(boxSize.height - kExpandedMargin, 0.0);
    double gap = expandedColumnGap(boxSize.width);
    double gridWidth = kGridColumns * side + (kGridColumns - 1) * gap;
    double gridHeight = rows * side + (rows - 1) * kExpandedRowGap;
    double left = kExpandedMargin + (contentWidth - gridWidth) / 2;
    double top = kExpandedMargin + (contentHeight + gridHeight) / 2;
    int row = slot / kGridColumns;
    int column = slot % kGridColumns;
    // Pages sit side by side one box width apart. Slot 9 of seven columns is row 1, column 2, with
    // rows counted down from the grid's top.
    return {left + page * boxSize.width + column * (side + gap), top - (row + 1) * side - row * kExpandedRowGap};
}

void VNFolderIconView::resetPagesContainer() {
    Rect box = bounds();
    // Running animations are dropped first, so the container jumps to its offset instead of
    // finishing an old slide.
    expandedPagesContainer->layer()->removeAllAnimations();
    expandedPagesContainer->setFrame(
        {expandedScrollOffsetX, 0, box.width() * std::max(pages_.totalPages(), 1), box.height()});
}

void VNFolderIconView::layoutExpandedPages(const VNAppIconView* excluded) {
    platform::Size box = bounds().size;
    int rows = expandedGridDimensions().rows;
    for (std::size_t page = 0; page < pages_.pages().size(); ++page) {
        for (std::size_t slot = 0; slot < pages_.pages()[page].size(); ++slot) {
            const auto& member = pages_.pages()[page][slot];
            // The excluded tile is neither reparented nor moved.
            if (member.get() == excluded) {
                continue;
            }
            expandedPagesContainer->addSubview(member);
            member->setHidden(false);
            member->applyNormalLayout(
                expandedSlotOrigin(static_cast<int>(page), static_cast<int>(slot), box, rows));
        }
    }
    resetPagesContainer();
}

void VNFolderIconView::notifyPaging() {
    expandedPageIndicator->update(pages_.totalPages(), pages_.currentPage());
    if (onExpandedPagingChanged) {
        onExpandedPagingChanged(pages_.totalPages(), pages_.currentPage());
    }
}

int VNFolderIconView::visiblePageIndex() const { return pages_.visiblePage(); }

void VNFolderIconView::enterExpandedPagedMode() {
    pages_.countPages();
    // The offset brings the current page into view: page 2 of a box 600 wide puts the container at
    // x = −1200.
    expandedScrollOffsetX = -pages_.currentPage() * bounds().width();
    expandedPagesContainer->setHidden(false);
    layoutExpandedPages();
    notifyPaging();
}

void VNFolderIconView::leaveExpandedPagedMode() {
    pages_.dropBlankPage();
    expandedPagesContainer->setHidden(true);
    // Copied before walking, since removing a subview changes the container's list.
    auto children = expandedPagesContainer->subviews();
    for (const auto& child : children) {
        child->removeFromSuperview();
    }
    expandedScrollOffsetX = 0;
    pages_.resetPaging();
    expandedPageIndicator->setHidden(true);
    expandedPageIndicator->setAlpha(1);
    textlabel->setAlpha(1);
    paging().reset();
    // The dots and the listener are told of a single page 0, the paging of a closed folder.
    expandedPageIndicator->update(1, 0);
    if (onExpandedPagingChanged) {
        onExpandedPagingChanged(1, 0);
    }
}

std::vector<VNFolderIconView::Member> VNFolderIconView::currentExpandedPageApps() const {
    if (!isExpanded || pages_.pages().empty()) {
        return {};
    }
    return pages_.pages()[visiblePageIndex()];
}

// ---- opening and closing

void VNFolderIconView::toggleExpanded() {
    // A toggle under way is never interrupted; collapse instead queues a close behind an opening.
    if (state == State::collapsing || state == State::expanding) {
        return;
    }
    // The present z position is captured and handed to finishToggle, which puts it back.
    double z = layer() ? layer()->zPosition() : 0;
    layer()->setZPosition(kToggleZPosition);
    if (!isExpanded) {
        // Clipping turns on before opening so the growing container is masked from the start; a
        // closing folder keeps its clipping until finishToggle.
        setClipping(true);
    }
    if (onExpandedStateChanged) {
        // Listeners hear the state the folder is going to, before the animation starts.
        onExpandedStateChanged(!isExpanded);
    }
    state = isExpanded ? State::collapsing : State::expanding;
    platform::AnimationContext::runAnimationGroup(
        [this](platform::AnimationContext& context) { animateToggleChanges(context); },
        platform::weakly(weakSelf(), [z](VNFolderIconView& self) { self.finishToggle(z); }));
}

void VNFolderIconView::animateToggleChanges(platform::AnimationContext& context) {
    context.setDuration(kToggleDuration);
    context.setTimingFunction(platform::TimingFunction::easeOut());
    // isExpanded still holds the old state here; only finishToggle flips it.
    if (isExpanded) {
        moveExpandedTilesIntoFolder();
        animateCollapseToPreview(originalFrame);
        if (!expandedPageIndicator->isHidden()) {
            expandedPageIndicator->animator().setAlpha(0);
        }
        textlabel->animator().setAlpha(1);
    } else {
        animateExpandToGrid();
        textlabel->animator().setAlpha(0);
    }
}

void VNFolderIconView::moveExpandedTilesIntoFolder() {
    if (expandedPagesContainer->isHidden()) {
        return;
    }
    for (const auto& page : pages_.pages()) {
        for (const auto& member : page) {
            if (member->superview() != expandedPagesContainer.get()) {
                continue;
            }
            // Each member is reparented from the container to the folder at the same on-screen
            // place, so the collapse animates it from where it appears.
            Rect inFolder = convertRectFrom(member->frame(), expandedPagesContainer.get());
            member->removeFromSuperview();
            addSubview(member);
            member->setFrame(inFolder);
        }
    }
    expandedPagesContainer->setHidden(true);
}

void VNFolderIconView::animateCollapseToPreview(const Rect& frame) {
    animator().setFrame(frame);
    for (std::size_t page = 0; page < pages_.pages().size(); ++page) {
        for (std::size_t i = 0; i < pages_.pages()[page].size(); ++i) {
            const auto& member = pages_.pages()[page][i];
            // Members of later pages hide at once; only page 0 animates into the preview.
            if (page > 0) {
                member->setHidden(true);
                continue;
            }
            int index = static_cast<int>(i);
            // The frame is already the closed one, so the slots are those of the closed box.
            member->animateToFolderThumbnailLayout(previewSlotOrigin(index), index >= kVisiblePreviewCount,
                                                   kToggleDuration);
        }
    }
}

void VNFolderIconView::animateExpandToGrid() {
    // Even an empty folder grows: a drag that opened it must find the open box on screen.
    Rect expanded = expandedFrame();
    animator().setFrame(expanded);
    int rows = expandedGridDimensions().rows;
    int limit = rows * kGridColumns;
    int filled = 0;
    for (const auto& page : pages_.pages()) {
        for (const auto& member : page) {
            // Members are numbered across pages into page-0 slots of the frame being animated to.
            // Once rows × kGridColumns are placed the rest are left for enterExpandedPagedMode to
            // lay out.
            if (filled >= limit) {
                return;
            }
            member->animateToNormalLayout(expandedSlotOrigin(0, filled, expanded.size, rows), kToggleDuration);
            ++filled;
        }
    }
}

void VNFolderIconView::finishToggle(double zPosition) {
    layer()->setZPosition(zPosition);
    // isExpanded and state change only here, after the animation, which is why toggleExpanded and
    // collapse refuse or queue work until this point.
    isExpanded = !isExpanded;
    state = isExpanded ? State::expanded : State::collapsed;
    setClipping(isExpanded);
    if (isExpanded) {
        enterExpandedPagedMode();
    } else {
        leaveExpandedPagedMode();
        // Members that were still flying when the closing began, and those that landed during it and
        // wait hidden in the folder, take their places in the preview now.
        refreshCollapsedPreview();
        // The grid moved the folder's slot while it closed (a drop whose flight ended meanwhile): it
        // goes on to the slot it has now.
        if (frame() != originalFrame) {
            const Rect slot = originalFrame;
            platform::AnimationContext::runAnimationGroup([this, slot](platform::AnimationContext& context) {
                context.setDuration(kToggleDuration);
                context.setTimingFunction(platform::TimingFunction::easeOut());
                animator().setFrame(slot);
            });
        }
    }
    if (!isExpanded) {
        // The completion is moved out before it runs, so a completion that calls collapse again
        // can store a new one without it being cleared here.
        auto completion = std::move(onCollapseCompletion);
        onCollapseCompletion = nullptr;
        if (completion) {
            completion();
        }
    } else if (pendingCollapseAfterExpand) {
        pendingCollapseAfterExpand = false;
        collapse();
    }
    // Settled listeners hear last, after any completion has run and any queued close has started.
    if (onExpandedStateSettled) {
        onExpandedStateSettled();
    }
}

void VNFolderIconView::collapse(std::function<void()> completion) {
    // A given completion replaces any stored one; a call without one keeps what is stored.
    if (completion) {
        onCollapseCompletion = std::move(completion);
    }
    if (state == State::collapsing) {
        return;
    }
    if (state == State::expanding) {
        pendingCollapseAfterExpand = true;
        return;
    }
    if (isExpanded) {
        toggleExpanded();
        return;
    }
    // Already closed: the stored completion runs at once.
    auto stored = std::move(onCollapseCompletion);
    onCollapseCompletion = nullptr;
    if (stored) {
        stored();
    }
}

platform::View* VNFolderIconView::hitTest(Point pointInSuperview) {
    // The folder takes any hit within itself, so its members never answer hit tests directly;
    // appIconView finds them instead.
    return VNIconView::hitTest(pointInSuperview) ? this : nullptr;
}

// ---- member pages

void VNFolderIconView::removeTrailingEmptyPages() { pages_.removeTrailingEmptyPages(); }

std::optional<int> VNFolderIconView::flatIndexOf(const VNAppIconView* tile) const {
    // Members are counted across pages in order: with 5 on page 0, the third member of page 1 is
    // index 7.
    int index = 0;
    for (const auto& page : pages_.pages()) {
        for (const auto& member : page) {
            if (member.get() == tile) {
                return index;
            }
            ++index;
        }
    }
    return std::nullopt;
}

bool VNFolderIconView::containsApp(const VNAppIconView* tile) const { return flatIndexOf(tile).has_value(); }

VNFolderIconView::Member VNFolderIconView::firstMember() const {
    for (const auto& page : pages_.pages()) {
        if (!page.empty()) {
            return page.front();
        }
    }
    return nullptr;
}

bool VNFolderIconView::removeApp(const VNAppIconView* tile) {
    for (const auto& page : pages_.pages()) {
        for (const auto& member : page) {
            // The member is held here: taking it out of the pages must not end it mid-search.
            if (member.get() == tile) return pages_.remove(Member(member));
        }
    }
    return false;
}

void VNFolderIconView::appendApp(Member tile) { pages_.append(std::move(tile)); }

void VNFolderIconView::insertBalanced(Member tile, int index, bool keepBoundaryAsPageStart) {
    PageModel::Log log;
    if (enableFolderReorderDebugLog) {
        log = [this](const std::string& line) { reorderDebugLog(line); };
    }
    pages_.insertBalanced(std::move(tile), index, keepBoundaryAsPageStart, log);
}

void VNFolderIconView::addApp(Member tile, int index, bool toVisiblePage) {
    if (toVisiblePage && isExpanded) {
        const auto& pages = pages_.pages();
        // The page shown is capped to the last page that exists.
        int visible = std::min(pages_.currentPage(), static_cast<int>(pages.size()) - 1);
        // Inserting at the flat index just past the last member of the page shown puts the tile at
        // that page's end. With no pages at all, the index is 0.
        int after = pages.empty() ? 0 : flatIndex(visible, static_cast<int>(pages[visible].size()));
        insertBalanced(std::move(tile), after, false);
    } else if (toVisiblePage) {
        appendApp(std::move(tile));
    } else {
        insertBalanced(std::move(tile), index, false);
    }
    // An open folder counts its pages again and lays everything out; a closed one rebuilds its
    // preview.
    if (isExpanded) {
        pages_.countPages();
        layoutExpandedPages();
        notifyPaging();
    } else {
        refreshCollapsedPreview();
    }
}

void VNFolderIconView::reorderDebugLog(const std::string& message) const {
    if (reorderDebugStream) {
        *reorderDebugStream << kReorderDebugPrefix << message << '\n';
    }
}

std::shared_ptr<VNAppIconView> VNFolderIconView::appIconView(Point point) const {
    if (!isExpanded) {
        return nullptr;
    }
    // Walked backwards, so the member laid out last, which sits above the others, wins where two
    // overlap.
    for (auto page = pages_.pages().rbegin(); page != pages_.pages().rend(); ++page) {
        for (auto it = page->rbegin(); it != page->rend(); ++it) {
            const auto& member = *it;
            const platform::View* parent = member->superview();
            // Members under neither the folder nor its container, hidden ones, and ones faded to
            // kMinimumVisibleAlpha or below are never hit.
            if ((parent != this && parent != expandedPagesContainer.get()) || member->isHidden() ||
                member->alpha() <= kMinimumVisibleAlpha) {
                continue;
            }
            if (member->bounds().contains(member->convertPointFrom(point, this))) {
                return member;
            }
        }
    }
    return nullptr;
}

void VNFolderIconView::setExpandedPage(int page) {
    pages_.setCurrentPage(page);
    // The target is read back from pages_ rather than taken from `page`, so the slide goes where
    // pages_ settled.
    const int target = pages_.currentPage();
    notifyPaging();
    // The slide starts where the pages are on screen, so an interrupted slide never jumps.
    double shownX = expandedPagesContainer->presentationFrame().minX();
    expandedScrollOffsetX = shownX;
    expandedPagesContainer->layer()->removeAllAnimations();
    expandedPagesContainer->setFrameOrigin({shownX, 0});
    // Page 2 of a box 600 wide slides the container to x = −1200.
    double targetX = -target * bounds().width();
    auto weak = weakSelf();
    platform::AnimationContext::runAnimationGroup(
        [weak, targetX](platform::AnimationContext& context) {
            context.setDuration(kPageSlideDuration);
            context.setTimingFunction(platform::TimingFunction::easeOut());
            if (auto self = weak.lock()) {
                self->expandedPagesContainer->animator().setFrameOrigin({targetX, 0});
            }
        },
        platform::weakly(weak, [](VNFolderIconView& self) {
            // From the page shown now: a blank page removed during the slide may have moved it.
            self.expandedScrollOffsetX = -self.pages_.currentPage() * self.bounds().width();
        }));
}

// ---- paging the open folder

bool VNFolderIconView::beginPointerDrag(Point point) { return paging().beginPointerDrag(point); }
void VNFolderIconView::updatePointerDrag(double x) { paging().updatePointerDrag(x); }
bool VNFolderIconView::endPointerDrag() { return paging().endPointerDrag(); }
void VNFolderIconView::handleScrollWheel(const platform::Event& event) { paging().handleScrollWheel(event); }

// ---- reordering inside the open folder

void VNFolderIconView::beginFolderReorder(const std::shared_ptr<VNAppIconView>& tile) { reorder().begin(tile); }
void VNFolderIconView::beginDraggingApp(const std::shared_ptr<VNAppIconView>& tile) { reorder().beginDraggingApp(tile); }
void VNFolderIconView::updateFolderEdgeSwitch(double x) { reorder().updateEdgeSwitch(x); }
void VNFolderIconView::updateFolderReorderCandidate(Point centre) { reorder().updateCandidate(centre); }
void VNFolderIconView::endFolderReorder(const std::shared_ptr<VNAppIconView>& tile, std::function<void()> landed) {
    reorder().drop(tile, std::move(landed));
}
void VNFolderIconView::resetFolderReorderState() { reorder().reset(); }
void VNFolderIconView::cancelFolderEdgeSwitch() { reorder().cancelEdgeSwitch(); }
bool VNFolderIconView::isFolderReorderActive() const { return reorderController_->isActive(); }

std::uint64_t VNFolderIconView::layoutRevision() const {
    // The newest of the box's own revision, the pages' revision and every member's, so a change
    // anywhere in the folder shows as a newer revision.
    std::uint64_t latest = std::max(VNIconView::layoutRevision(), pages_.revision());
    for (const auto& page : pages_.pages())
        for (const auto& member : page) latest = std::max(latest, member->layoutRevision());
    return latest;
}

std::vector<std::vector<std::optional<std::string>>> VNFolderIconView::layoutPageGroups() const {
    std::vector<std::vector<std::optional<std::string>>> groups;
    groups.reserve(pages_.pages().size());
    for (const auto& page : pages_.pages()) {
        std::vector<std::optional<std::string>> paths;
        paths.reserve(page.size());
        for (const auto& member : page) {
            // Members keep their places: one without a layout path gives an empty entry rather
            // than being skipped.
            paths.push_back(member->layoutAppPath());
        }
        groups.push_back(std::move(paths));
    }
    return groups;
}
