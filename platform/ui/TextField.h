#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace platform {

class TextField;

// The text view that edits a text field while the field is being edited: it is the window's first
// responder then, a subview of the field covering its bounds. Selection and caret are byte offsets
// into the UTF-8 string, always on character boundaries. The selection runs from an anchor to the
// caret; Shift with a caret movement moves the caret only, so the selection grows or shrinks.
//
// The mouse: a press places the caret at the pressed character, Shift-press extends the selection
// to it, a drag selects, a double-click selects a word and a triple-click the whole text (a drag
// after them extends by words or keeps everything). A text selected with the mouse or Shift becomes
// the primary selection; a middle-button press pastes it at the pressed character.
//
// The keys of a Linux text field: Ctrl+A selects all, Ctrl+C, Ctrl+X and Ctrl+V copy, cut and paste
// through the clipboard, Home and End go to the ends, Delete removes forwards, Ctrl with Left, Right,
// Backspace or Delete works by words, and Shift with any movement extends the selection.
class FieldEditor : public View {
public:
    explicit FieldEditor(TextField& field);

    const std::string& string() const { return string_; }
    // Replaces the text without reporting a change (what code, not the user, does).
    void setString(std::string text);
    size_t selectionStart() const { return std::min(anchor_, caret_); }
    size_t selectionLength() const { return std::max(anchor_, caret_) - selectionStart(); }
    std::string selectedText() const { return string_.substr(selectionStart(), selectionLength()); }
    size_t caret() const { return caret_; }
    // Clamped to the text and moved back onto character boundaries.
    void setSelectedRange(size_t start, size_t length);
    void selectAll();

    // Typing: replaces the selection and reports the change to the field.
    void insertText(const std::string& text);
    void copy();
    void cut();
    void paste();

    // The key handling of a text field: editing commands go to the field's onCommand first
    // ("cancelOperation:", "insertNewline:", "insertTab:", "insertBacktab:", "deleteBackward:",
    // "deleteForward:", "deleteWordBackward:", "deleteWordForward:", "moveLeft:", "moveRight:",
    // "moveUp:", "moveDown:", "moveWordLeft:", "moveWordRight:", "moveToBeginningOfLine:",
    // "moveToEndOfLine:", each movement also with "AndModifySelection:" for Shift, "selectAll:",
    // "copy:", "cut:", "paste:"), printable characters are typed.
    void interpretKeyEvents(const std::vector<Event>& events);
    void keyDown(const Event& event) override;

    void mouseDown(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseUp(const Event& event) override;
    void otherMouseDown(const Event& event) override;

    bool acceptsFirstResponder() const override { return true; }
    bool resignFirstResponder() override;
    TextField* field() const { return field_; }

    void drawContent(ViewDrawing& drawing, const Rect& bounds) override;

private:
    friend class TextField;
    enum class Granularity { Character, Word, All };

    void runCommand(const std::string& command);
    // Removes the selection, or when there is none the text from the caret to `to`.
    void deleteTo(size_t to);
    void moveCaret(size_t to, bool extending);
    size_t indexAt(const Event& event) const;
    // The range a press of `granularity` at `index` selects.
    std::pair<size_t, size_t> unitAt(size_t index, Granularity granularity) const;
    void selectFromPress(size_t index);
    void offerPrimarySelection() const;

    TextField* field_;
    std::string string_;
    size_t anchor_ = 0;
    size_t caret_ = 0;
    bool ending_ = false;
    // The unit a running press selects by, and the range its press selected first.
    Granularity granularity_ = Granularity::Character;
    size_t pressStart_ = 0;
    size_t pressEnd_ = 0;
    bool tracking_ = false;
};

// A one- or multi-line text control. While editable and first responder it is edited through its
// field editor; the string value is updated when editing ends.
//
// Reports, in the order a user causes them: onEditingBegan at the first change of an editing
// session, onTextChanged at every change, onEditingEnded when the session ends (Return, or the
// field losing the focus). onCommand may take an editing command (answer true) before the editor
// does its default. onAction runs on Return. None of them runs for changes made by code.
class TextField : public View {
public:
    explicit TextField(const Rect& frame = {});
    ~TextField() override;

    const std::string& stringValue() const { return stringValue_; }
    // Also replaces the text of a running edit; reports nothing.
    void setStringValue(std::string value);
    const std::string& placeholderString() const { return placeholder_; }
    void setPlaceholderString(std::string placeholder) { placeholder_ = std::move(placeholder); }
    Color placeholderColor() const { return placeholderColor_; }
    void setPlaceholderColor(Color color) { placeholderColor_ = color; }

    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    bool isSelectable() const { return selectable_ || editable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    bool isBezeled() const { return bezeled_; }
    void setBezeled(bool bezeled) { bezeled_ = bezeled; }
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered) { bordered_ = bordered; }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws) { drawsBackground_ = draws; }
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(Color color) { backgroundColor_ = color; }
    Color textColor() const { return textColor_; }
    void setTextColor(Color color) { textColor_ = color; }
    const Font& font() const { return font_; }
    void setFont(Font font) { font_ = std::move(font); }
    HorizontalAlignment alignment() const { return alignment_; }
    void setAlignment(HorizontalAlignment alignment) { alignment_ = alignment; }
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode) { lineBreakMode_ = mode; }
    // 0: no limit.
    int maximumNumberOfLines() const { return maximumNumberOfLines_; }
    void setMaximumNumberOfLines(int lines) { maximumNumberOfLines_ = lines < 0 ? 0 : lines; }
    bool usesSingleLineMode() const { return usesSingleLineMode_; }
    void setUsesSingleLineMode(bool single) { usesSingleLineMode_ = single; }
    // A single line under the text (a link's look).
    bool isUnderlined() const { return underlined_; }
    void setUnderlined(bool underlined) { underlined_ = underlined; }
    bool showsFocusRing() const { return showsFocusRing_; }
    void setShowsFocusRing(bool shows) { showsFocusRing_ = shows; }

    // The field editor while the field is being edited, else null.
    FieldEditor* currentEditor() const { return editor_.get(); }
    bool isEditing() const { return editor_ != nullptr; }
    // Makes the field first responder (starting an edit) and selects all of its text.
    void selectAll();

    // The size the text needs on one line (or wrapped to the current width with a line limit).
    Size fittingSize() const;
    // The size the text needs when wrapped at `width` (the width a wrapping label is given).
    Size fittingSize(double width) const;
    void sizeToFit();
    // A label's own size: its text on one line, or wrapped at the offered width when it wraps.
    Size intrinsicContentSize() const override;
    Size intrinsicContentSizeForWidth(double width) const override;
    // Text measurement; the painter installs a real one. The default estimates from the font size.
    using Measurer = std::function<Size(const std::string& text, const Font& font, double wrapWidth, int maxLines)>;
    static void setMeasurer(Measurer measurer);

    bool acceptsFirstResponder() const override { return isSelectable(); }
    bool becomeFirstResponder() override;
    // A press on a field that is not being edited starts the edit (the window made it first
    // responder) and goes on to the editor, so the caret lands where the press was; a field that
    // cannot be selected passes its presses on like any view.
    void mouseDown(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseUp(const Event& event) override;
    void otherMouseDown(const Event& event) override;

    // The byte offset of the character boundary nearest to `point` (in the field's bounds) in
    // `text` as the field shows it. The painter installs one measuring its own layouts; the default
    // estimates from the font size as the default measurer does.
    size_t characterIndexAt(const std::string& text, Point point) const;
    using CharacterLocator = std::function<size_t(const TextField& field, const std::string& text, Point point)>;
    static void setCharacterLocator(CharacterLocator locator);

    std::function<void(TextField&)> onEditingBegan;
    std::function<void(TextField&)> onTextChanged;
    std::function<void(TextField&)> onEditingEnded;
    std::function<bool(TextField&, const std::string& command)> onCommand;
    std::function<void(TextField&)> onAction;

    void drawContent(ViewDrawing& drawing, const Rect& bounds) override;

private:
    friend class FieldEditor;
    void editorChanged();
    // The editor a press goes to, starting the edit when none runs; null when the field cannot be edited here.
    FieldEditor* editorForPress();
    // Ends the session: the editor's text becomes the string value, then onEditingEnded.
    void endEditing(bool keepEditing);

    std::string stringValue_;
    std::string placeholder_;
    Color placeholderColor_ = Color::white(0.5);
    bool editable_ = true;
    bool selectable_ = true;
    bool bezeled_ = true;
    bool bordered_ = false;
    bool drawsBackground_ = true;
    Color backgroundColor_ = Color::whiteColor();
    Color textColor_ = Color::black();
    Font font_;
    HorizontalAlignment alignment_ = HorizontalAlignment::Natural;
    LineBreakMode lineBreakMode_ = LineBreakMode::Clipping;
    int maximumNumberOfLines_ = 1;
    bool usesSingleLineMode_ = false;
    bool showsFocusRing_ = true;
    bool underlined_ = false;
    std::shared_ptr<FieldEditor> editor_;
    bool sessionChanged_ = false;
};

// A text field made for showing text: not editable or selectable, no bezel, border or background.
class Label : public TextField {
public:
    explicit Label(const std::string& text = {}, const Rect& frame = {});
    // A label that wraps words over as many lines as it needs.
    static std::shared_ptr<Label> wrapping(const std::string& text);
};

}  // namespace platform
