#pragma once

#include <memory>
#include <string>

#include "platform/base/Geometry.h"

class VNAppIconView;
class VNFolderReorderController;

namespace platform {
class View;
}

// What the open folder's paging and reorder ask of the folder beyond its pages model: its box, its
// pages and how they are laid out and shown.
class VNOpenFolderHost {
public:
    virtual ~VNOpenFolderHost() = default;
    // The folder's box: the pointer's points are in its coordinates.
    virtual platform::View& box() = 0;
    // The open folder's pages side by side.
    virtual platform::View& pagesView() = 0;
    // Open, opening or closing; fully open; fully closed.
    virtual bool isOpen() const = 0;
    virtual bool isFullyOpen() const = 0;
    virtual bool isClosed() const = 0;
    // Origin of slot `slot` of page `page` in the pages' coordinates.
    virtual platform::Point slotOrigin(int page, int slot) const = 0;
    // The pages' x origin: 0 shows page 0, -p * width page p.
    virtual double pagesOffset() const = 0;
    virtual void setPagesOffset(double offset) = 0;
    // A press at `point` (box coordinates) on the page dots or on a member is not one for the pages.
    virtual bool pressIsOnDotsOrMember(platform::Point point) const = 0;
    // Every member on its open-grid slot at once, except `excluded`.
    virtual void layoutExpandedPages(const VNAppIconView* excluded) = 0;
    // The dots follow the pages and the owner is told.
    virtual void notifyPaging() = 0;
    virtual void resetPagesContainer() = 0;
    virtual void setExpandedPage(int page) = 0;
    virtual void refreshCollapsedPreview() = 0;
    virtual void reorderLog(const std::string& line) const = 0;
    // Held by timers and completions: it goes with the folder.
    virtual std::weak_ptr<VNOpenFolderHost> weakHost() = 0;
    virtual VNFolderReorderController& reorder() = 0;
};
