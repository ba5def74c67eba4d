#pragma once

#include <memory>
#include <string>

#include "platform/ui/TextField.h"

// The open folder's name, editable in place above the folder. It looks like a title, not like a
// text box: no bezel, border or background. The first click selects the whole name so that typing
// replaces it; once it is being edited, a click places the insertion point as usual, a
// double-click selects a word and a drag selects.
class VNFolderNameTextField : public platform::TextField {
public:
    static constexpr double kFontSize = 22;
    static constexpr double kMaximumShownWidth = 500;

    static std::shared_ptr<VNFolderNameTextField> create(const std::string& name);

    using platform::TextField::TextField;

    void mouseDown(const platform::Event& event) override;
};
