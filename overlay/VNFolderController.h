#pragma once

#include <memory>

class VNFolderIconView;
class VNFolderNameTextField;
class VNOverlayView;

// Folder mode: while a folder is open the other tiles fade out, the top bar fades away, the grid's
// page dots hide and the folder's name can be edited in a field just above the open folder. When it
// closes all of this is undone, the edited name is applied and the arrangement is saved. Every
// closure holds the view and the folder weakly.
class VNFolderController {
public:
    static constexpr double kFadeDuration = 0.22;
    static constexpr double kEditorGap = 12;
    // While typing the field is at least this fraction of the open folder's width.
    static constexpr double kTypingMinimumWidthFraction = 0.6;

    explicit VNFolderController(std::weak_ptr<VNOverlayView> view) : view_(std::move(view)) {}

    void applyFolderExpanded(const std::shared_ptr<VNFolderIconView>& folder, bool expanded);
    void fadeOtherIcons(bool expanded, const VNFolderIconView* except);
    void setTopBarVisible(bool visible);
    void beginFolderNameEditing(const std::shared_ptr<VNFolderIconView>& folder);
    void commitFolderNameEditing();
    void layoutFolderNameEditor();
    // Gives the folder what the editor holds without ending the edit, so that a save (a dismiss
    // above all) keeps a name that was typed but not yet committed.
    void applyEditorText();

    std::shared_ptr<VNFolderNameTextField> folderNameEditor;
    std::weak_ptr<VNFolderIconView> folderNameEditorTarget;

private:
    std::weak_ptr<VNOverlayView> view_;
};
