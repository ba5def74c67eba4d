#include "platform/ui/TextField.h"

#include <cmath>

#include "platform/runloop/RunLoop.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

constexpr double kEstimatedAdvance = 0.6;      // of the point size, per character
constexpr double kEstimatedLineHeight = 1.2;   // of the point size
constexpr double kBezelPadding = 4;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t previousBoundary(const std::string& s, size_t pos) {
    if (pos == 0) {
        return 0;
    }
    --pos;
    while (pos > 0 && isContinuationByte(s[pos])) {
        --pos;
    }
    return pos;
}

size_t nextBoundary(const std::string& s, size_t pos) {
    if (pos >= s.size()) {
        return s.size();
    }
    ++pos;
    while (pos < s.size() && isContinuationByte(s[pos])) {
        ++pos;
    }
    return pos;
}

size_t characterCount(const std::string& s) {
    size_t count = 0;
    for (char c : s) {
        count += isContinuationByte(c) ? 0 : 1;
    }
    return count;
}

bool onlyControlCharacters(const std::string& s) {
    for (char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            return false;
        }
    }
    return true;
}

Size estimate(const std::string& text, const Font& font, double wrapWidth, int maxLines) {
    const double lineHeight = std::ceil(font.pointSize * kEstimatedLineHeight);
    const double width = static_cast<double>(characterCount(text)) * font.pointSize * kEstimatedAdvance;
    if (wrapWidth <= 0 || width <= wrapWidth) {
        return {std::ceil(width), lineHeight};
    }
    double lines = std::ceil(width / wrapWidth);
    if (maxLines > 0) {
        lines = std::min(lines, static_cast<double>(maxLines));
    }
    return {wrapWidth, lineHeight * lines};
}

TextField::Measurer& measurer() {
    static TextField::Measurer m = estimate;
    return m;
}

const char* commandFor(const Event& event) {
    switch (event.keyCode) {
        case keycode::kEscape: return "cancelOperation:";
        case keycode::kReturn:
        case keycode::kKeypadEnter: return "insertNewline:";
        case keycode::kTab: return event.modifierFlags & modifier::kShift ? "insertBacktab:" : "insertTab:";
        case keycode::kDelete: return "deleteBackward:";
        case keycode::kLeftArrow: return "moveLeft:";
        case keycode::kRightArrow: return "moveRight:";
        case keycode::kDownArrow: return "moveDown:";
        case keycode::kUpArrow: return "moveUp:";
        default: return nullptr;
    }
}

}  // namespace

FieldEditor::FieldEditor(TextField& field) : View(field.bounds()), field_(&field) {
    setAutoresizingMask(autoresizing::kWidthSizable | autoresizing::kHeightSizable);
}

void FieldEditor::setString(std::string text) {
    string_ = std::move(text);
    selectionStart_ = selectionEnd_ = string_.size();
}

void FieldEditor::selectAll() {
    selectionStart_ = 0;
    selectionEnd_ = string_.size();
}

void FieldEditor::insertText(const std::string& text) {
    if (!field_ || !field_->isEditable()) {
        return;
    }
    string_.replace(selectionStart_, selectionEnd_ - selectionStart_, text);
    selectionStart_ = selectionEnd_ = selectionStart_ + text.size();
    field_->editorChanged();
}

void FieldEditor::deleteBackward() {
    if (!field_ || !field_->isEditable()) {
        return;
    }
    if (selectionStart_ == selectionEnd_) {
        if (selectionStart_ == 0) {
            return;
        }
        selectionStart_ = previousBoundary(string_, selectionStart_);
    }
    string_.erase(selectionStart_, selectionEnd_ - selectionStart_);
    selectionEnd_ = selectionStart_;
    field_->editorChanged();
}

void FieldEditor::interpretKeyEvents(const std::vector<Event>& events) {
    for (const auto& event : events) {
        keyDown(event);
    }
}

void FieldEditor::keyDown(const Event& event) {
    if (!field_) {
        return;
    }
    if (const char* command = commandFor(event)) {
        runCommand(command);
        return;
    }
    const uint64_t shortcut = event.modifierFlags & (modifier::kCommand | modifier::kControl);
    if (shortcut == modifier::kCommand && event.charactersIgnoringModifiers == "a") {
        selectAll();
        return;
    }
    if (shortcut || event.characters.empty() || onlyControlCharacters(event.characters)) {
        View::keyDown(event);
        return;
    }
    insertText(event.characters);
}

void FieldEditor::runCommand(const std::string& command) {
    if (!field_) {
        return;
    }
    if (auto handler = field_->onCommand; handler && handler(*field_, command)) {
        return;
    }
    if (command == "insertNewline:") {
        TextField& field = *field_;
        field.endEditing(true);
        if (auto action = field.onAction) {
            action(field);
        }
    } else if (command == "insertTab:" || command == "insertBacktab:") {
        // Tab leaves the field for the window's next key view, Shift-Tab for the one before.
        if (Window* w = window()) {
            if (command == "insertTab:") {
                w->selectNextKeyView();
            } else {
                w->selectPreviousKeyView();
            }
        }
    } else if (command == "deleteBackward:") {
        deleteBackward();
    } else if (command == "moveLeft:") {
        const size_t caret = selectionStart_ == selectionEnd_ ? previousBoundary(string_, selectionStart_) : selectionStart_;
        selectionStart_ = selectionEnd_ = caret;
    } else if (command == "moveRight:") {
        const size_t caret = selectionStart_ == selectionEnd_ ? nextBoundary(string_, selectionEnd_) : selectionEnd_;
        selectionStart_ = selectionEnd_ = caret;
    } else if (command == "moveUp:") {
        selectionStart_ = selectionEnd_ = 0;
    } else if (command == "moveDown:") {
        selectionStart_ = selectionEnd_ = string_.size();
    }
    // "cancelOperation:" has no default in a plain field: the text stays as typed.
}

bool FieldEditor::resignFirstResponder() {
    if (!ending_ && field_) {
        ending_ = true;
        field_->endEditing(false);
    }
    return true;
}

TextField::TextField(const Rect& frame) : View(frame) {}

TextField::~TextField() {
    if (editor_) {
        editor_->field_ = nullptr;
    }
}

void TextField::setStringValue(std::string value) {
    stringValue_ = std::move(value);
    if (editor_) {
        editor_->setString(stringValue_);
    }
}

void TextField::setEditable(bool editable) { editable_ = editable; }

void TextField::selectAll() {
    if (!editor_) {
        if (Window* w = window()) {
            w->makeFirstResponder(this);
        }
    }
    if (editor_) {
        editor_->selectAll();
    }
}

bool TextField::becomeFirstResponder() {
    if (!isSelectable()) {
        return false;
    }
    Window* w = window();
    if (!w) {
        return false;
    }
    if (editor_) {
        return true;
    }
    auto editor = std::make_shared<FieldEditor>(*this);
    editor->setString(stringValue_);
    editor->selectAll();
    editor_ = editor;
    sessionChanged_ = false;
    addSubview(editor);
    w->makeFirstResponder(editor.get());
    return true;
}

void TextField::editorChanged() {
    if (!sessionChanged_) {
        sessionChanged_ = true;
        if (auto began = onEditingBegan) {
            began(*this);
        }
    }
    if (auto changed = onTextChanged) {
        changed(*this);
    }
}

void TextField::endEditing(bool keepEditing) {
    if (!editor_) {
        return;
    }
    stringValue_ = editor_->string_;
    sessionChanged_ = false;
    if (keepEditing) {
        editor_->selectAll();
    } else {
        std::shared_ptr<FieldEditor> editor = std::move(editor_);
        editor->ending_ = true;
        editor->removeFromSuperview();
        editor->field_ = nullptr;
        // The editor may be the object that asked for this; let it finish its call before it goes.
        RunLoop::main().post([editor] {});
    }
    if (auto ended = onEditingEnded) {
        ended(*this);
    }
}

Size TextField::fittingSize() const {
    const std::string& text = stringValue_.empty() && !editor_ ? placeholder_ : (editor_ ? editor_->string() : stringValue_);
    const bool wraps = maximumNumberOfLines_ != 1 && !usesSingleLineMode_ &&
                       (lineBreakMode_ == LineBreakMode::WordWrapping || lineBreakMode_ == LineBreakMode::CharWrapping);
    Size size = measurer()(text, font_, wraps ? frame().size.width : 0, maximumNumberOfLines_);
    if (bezeled_ || bordered_) {
        size.width += kBezelPadding;
        size.height += kBezelPadding;
    }
    return size;
}

Size TextField::fittingSize(double width) const {
    const std::string& text = stringValue_.empty() && !editor_ ? placeholder_ : (editor_ ? editor_->string() : stringValue_);
    const bool wraps = maximumNumberOfLines_ != 1 && !usesSingleLineMode_;
    return measurer()(text, font_, wraps ? width : 0, maximumNumberOfLines_);
}

void TextField::sizeToFit() { setFrameSize(fittingSize()); }

Size TextField::intrinsicContentSize() const {
    Size size = fittingSize(0);
    if (bezeled_ || bordered_) {
        size.width += kBezelPadding;
        size.height += kBezelPadding;
    }
    return size;
}

Size TextField::intrinsicContentSizeForWidth(double width) const {
    const bool wraps = maximumNumberOfLines_ != 1 && !usesSingleLineMode_ &&
                       (lineBreakMode_ == LineBreakMode::WordWrapping || lineBreakMode_ == LineBreakMode::CharWrapping);
    const Size natural = intrinsicContentSize();
    if (!wraps || width <= 0 || natural.width <= width) return natural;
    Size size = fittingSize(width);
    size.width = width;
    return size;
}

void TextField::setMeasurer(Measurer m) { measurer() = m ? std::move(m) : Measurer(estimate); }

Label::Label(const std::string& text, const Rect& frame) : TextField(frame) {
    setStringValue(text);
    setEditable(false);
    setSelectable(false);
    setBezeled(false);
    setBordered(false);
    setDrawsBackground(false);
}

std::shared_ptr<Label> Label::wrapping(const std::string& text) {
    auto label = std::make_shared<Label>(text);
    label->setMaximumNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::WordWrapping);
    return label;
}

}  // namespace platform
