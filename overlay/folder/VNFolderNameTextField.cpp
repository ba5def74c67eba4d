#include "overlay/folder/VNFolderNameTextField.h"

std::shared_ptr<VNFolderNameTextField> VNFolderNameTextField::create(const std::string& name) {
    auto field = std::make_shared<VNFolderNameTextField>();
    field->setStringValue(name);
    field->setFont(platform::Font::system(kFontSize, platform::Font::kSemibold));
    field->setTextColor(platform::Color::whiteColor());
    field->setAlignment(platform::HorizontalAlignment::Center);
    field->setBezeled(false);
    field->setBordered(false);
    field->setDrawsBackground(false);
    field->setBackgroundColor(platform::Color::clear());
    field->setEditable(true);
    field->setShowsFocusRing(false);
    field->setAlpha(0);
    field->setMaximumNumberOfLines(1);
    field->setUsesSingleLineMode(true);
    field->setLineBreakMode(platform::LineBreakMode::TruncatingTail);
    return field;
}

void VNFolderNameTextField::mouseDown(const platform::Event&) {
    // While the name is edited its editor covers the field and takes the presses itself, placing
    // the caret; a press that reaches the field is the first one, which selects the whole name.
    selectAll();
}
