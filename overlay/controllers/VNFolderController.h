#pragma once

#include <memory>
#include <optional>
#include <vector>

class VNFolderIconView;
class VNFolderNameTextField;
class VNGridModel;
class VNIconView;
class VNTopBarView;

namespace platform {
class View;
}

// What folder mode asks of the overlay it shows a folder in.
class VNFolderModeHost {
public:
    virtual ~VNFolderModeHost() = default;
    // The overlay's own view: the name editor goes into it, above the pages, and it takes the keys
    // back from a field. Null once the overlay is gone.
    virtual platform::View* surface() const = 0;
    virtual std::shared_ptr<platform::View> pagesContainer() const = 0;
    virtual VNTopBarView* topBar() const = 0;
    // The tile a drag holds now, if any.
    virtual std::shared_ptr<VNIconView> draggedTile() const = 0;
    // The tiles of the pages that may show on screen; nothing when that cannot be told.
    virtual std::optional<std::vector<std::shared_ptr<platform::View>>> pageTilesOnScreen() const = 0;
    virtual bool isSearchActive() const = 0;
    virtual void refreshPageIndicator() = 0;
    virtual void clearKeyboardSelection() = 0;
    // Writes the grid as shown.
    virtual void saveFromViews() = 0;
    // Folder mode is over: what waited for it runs.
    virtual void folderModeEnded() = 0;
};

// Folder mode: while a folder is open the other tiles fade out, the top bar fades away, the grid's
// page dots hide and the folder's name can be edited in a field just above the open folder. When it
// closes all of this is undone, the edited name is applied and the arrangement is saved. Every
// closure holds the controller and the folder weakly.
class VNFolderController : public std::enable_shared_from_this<VNFolderController> {
public:
    static constexpr double kFadeDuration = 0.22;
    static constexpr double kEditorGap = 12;
    // While typing the field is at least this fraction of the open folder's width.
    static constexpr double kTypingMinimumWidthFraction = 0.6;

    VNFolderController(std::unique_ptr<VNFolderModeHost> host, std::weak_ptr<VNGridModel> model);

    // A folder is open, opening or closing over the grid.
    bool isFolderModeVisible() const { return isFolderModeVisible_; }
    void setFolderModeVisible(bool visible) { isFolderModeVisible_ = visible; }
    // The field editing the open folder's name, and the folder it names; null while none is shown.
    const std::shared_ptr<VNFolderNameTextField>& folderNameEditor() const { return folderNameEditor_; }
    const std::weak_ptr<VNFolderIconView>& folderNameEditorTarget() const { return folderNameEditorTarget_; }

    void applyFolderExpanded(const std::shared_ptr<VNFolderIconView>& folder, bool expanded);
    void fadeOtherIcons(bool expanded, const VNFolderIconView* except);
    void setTopBarVisible(bool visible);
    void beginFolderNameEditing(const std::shared_ptr<VNFolderIconView>& folder);
    void commitFolderNameEditing();
    void layoutFolderNameEditor();
    // Gives the folder what the editor holds without ending the edit, so that a save (a dismiss
    // above all) keeps a name that was typed but not yet committed.
    void applyEditorText();

private:
    std::unique_ptr<VNFolderModeHost> host_;
    std::weak_ptr<VNGridModel> model_;
    bool isFolderModeVisible_ = false;
    std::shared_ptr<VNFolderNameTextField> folderNameEditor_;
    std::weak_ptr<VNFolderIconView> folderNameEditorTarget_;
};
