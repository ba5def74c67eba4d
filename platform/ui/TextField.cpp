/*
 * Implements text fields and labels, and the field editor that edits a field while it has focus.
 * When a field becomes first responder it creates a FieldEditor subview, copies its text in and
 * passes focus to it. The editor holds the working string and the selection, kept as anchor and
 * caret byte offsets on UTF-8 character starts, and reports each edit back through editorChanged.
 * endEditing copies the text back, then either reselects it or detaches and releases the editor.
 * Sizes come from a measurer and click positions from a character locator; both are process-wide
 * hooks that default to estimates from the point size.
 */
#include "platform/ui/TextField.h"

#include <cctype>
#include <cmath>

#include "platform/paint/TextDrawing.h"
#include "platform/paint/ViewDrawing.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

constexpr double kEstimatedAdvance = 0.6;      // of the point size, per character
constexpr double kEstimatedLineHeight = 1.2;   // of the point size
constexpr double kBezelPadding = 4;
// The space the painter keeps clear on either side of a field's text.
constexpr double kEstimatedInset = 2;

// UTF-8 continuation bytes have 10 as their top bits; every boundary helper steps over them.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t previousBoundary(const std::string& s, size_t pos) {
    if (pos == 0) {
        return 0;
    }
    // Example: in "aé" (bytes 61 C3 A9), stepping back from 3 goes to 2, then back over A9 to the
    // lead byte at 1.
    --pos;
    while (pos > 0 && isContinuationByte(s[pos])) {
        --pos;
    }
    return pos;
}

size_t nextBoundary(const std::string& s, size_t pos) {
    // From the end or past it, the result stays at the end, so callers can step forward without a
    // bound check.
    if (pos >= s.size()) {
        return s.size();
    }
    ++pos;
    while (pos < s.size() && isContinuationByte(s[pos])) {
        ++pos;
    }
    return pos;
}

// Counts code points, not bytes or glyphs, so a combining accent counts as a character of its own.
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
        // Text made only of control bytes (below 0x20, or DEL) is not typed; keyDown passes the
        // key on.
        if (byte >= 0x20 && byte != 0x7F) {
            return false;
        }
    }
    return true;
}

Size estimate(const std::string& text, const Font& font, double wrapWidth, int maxLines) {
    const double lineHeight = std::ceil(font.pointSize * kEstimatedLineHeight);
    const double width = static_cast<double>(characterCount(text)) * font.pointSize * kEstimatedAdvance;
    // Text that does not wrap, or fits, is one line at its estimated width. Example: 10 characters
    // at 12 points give width 72 and height ceil(14.4) = 15.
    if (wrapWidth <= 0 || width <= wrapWidth) {
        return {std::ceil(width), lineHeight};
    }
    // Longer text fills the wrap width. Example: 100 characters at 12 points in a 200-point width
    // give ceil(720 / 200) = 4 lines, 60 high, unless maxLines caps the count.
    double lines = std::ceil(width / wrapWidth);
    if (maxLines > 0) {
        lines = std::min(lines, static_cast<double>(maxLines));
    }
    return {wrapWidth, lineHeight * lines};
}

TextField::Measurer& measurer() {
    // A single measurer serves every field in the process; setMeasurer replaces it.
    static TextField::Measurer m = estimate;
    return m;
}

bool isWordByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Letters and digits of any script count as word characters; ASCII punctuation and spaces do not.
    return byte >= 0x80 || std::isalnum(byte) != 0;
}

// Skips back over non-word characters, then over the word, and lands on its first byte: in "foo
// bar", starting from 7 it stops at 4.
size_t previousWordStart(const std::string& s, size_t pos) {
    while (pos > 0 && !isWordByte(s[previousBoundary(s, pos)])) pos = previousBoundary(s, pos);
    while (pos > 0 && isWordByte(s[previousBoundary(s, pos)])) pos = previousBoundary(s, pos);
    return pos;
}

// The forward counterpart: skips spaces and punctuation, then the word, and stops just after it.
size_t nextWordEnd(const std::string& s, size_t pos) {
    while (pos < s.size() && !isWordByte(s[pos])) pos = nextBoundary(s, pos);
    while (pos < s.size() && isWordByte(s[pos])) pos = nextBoundary(s, pos);
    return pos;
}

// Clamps a position to the string and moves it back onto a character start, so an offset from
// outside never splits a code point.
size_t onBoundary(const std::string& s, size_t pos) {
    pos = std::min(pos, s.size());
    while (pos > 0 && pos < s.size() && isContinuationByte(s[pos])) --pos;
    return pos;
}

// The editing command of a key, or an empty text for keys that type or that the editor passes on.
std::string commandFor(const Event& event) {
    const uint64_t flags = event.modifierFlags;
    const bool shift = (flags & modifier::kShift) != 0;
    const bool control = (flags & modifier::kControl) != 0;
    // Movements take the AndModifySelection form while Shift is held; runCommand strips that
    // suffix off again.
    auto movement = [shift](const char* name) { return std::string(name) + (shift ? "AndModifySelection:" : ":"); };
    switch (event.keyCode) {
        case keycode::kEscape: return "cancelOperation:";
        case keycode::kReturn:
        case keycode::kKeypadEnter: return "insertNewline:";
        case keycode::kTab: return shift ? "insertBacktab:" : "insertTab:";
        // With Ctrl, Delete and Forward Delete remove a whole word.
        case keycode::kDelete: return control ? "deleteWordBackward:" : "deleteBackward:";
        case keycode::kForwardDelete: return control ? "deleteWordForward:" : "deleteForward:";
        case keycode::kLeftArrow: return movement(control ? "moveWordLeft" : "moveLeft");
        case keycode::kRightArrow: return movement(control ? "moveWordRight" : "moveRight");
        case keycode::kDownArrow: return movement("moveDown");
        case keycode::kUpArrow: return movement("moveUp");
        case keycode::kHome: return movement("moveToBeginningOfLine");
        case keycode::kEnd: return movement("moveToEndOfLine");
        default: break;
    }
    // Ctrl is the shortcut key here; the Super key (the Command flag) does the same.
    if ((flags & (modifier::kControl | modifier::kCommand)) && !(flags & modifier::kOption)) {
        // Option held with the shortcut key produces no command. A single-byte letter is
        // lowercased, so Shift-Ctrl-A still selects all.
        std::string letter = event.charactersIgnoringModifiers;
        if (letter.size() == 1) letter[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(letter[0])));
        if (letter == "a") return "selectAll:";
        if (letter == "c") return "copy:";
        if (letter == "x") return "cut:";
        if (letter == "v") return "paste:";
    }
    // An empty result tells keyDown to type the characters or pass the key on.
    return {};
}

size_t estimateCharacterIndex(const TextField& field, const std::string& text, Point point) {
    const double advance = std::max(field.font().pointSize, 1.0) * kEstimatedAdvance;
    const double width = static_cast<double>(characterCount(text)) * advance;
    const double inner = field.bounds().size.width - 2 * kEstimatedInset;
    double x0 = field.bounds().origin.x + kEstimatedInset;
    // Centred and right-aligned text starts further in, by the estimated free width.
    if (field.alignment() == HorizontalAlignment::Center) x0 += (inner - width) / 2;
    if (field.alignment() == HorizontalAlignment::Right) x0 += inner - width;
    // Rounds to the nearest gap between characters; a click left of the text gives 0. Example: at
    // 12 points the advance is 7.2, so with x0 at 2 a click at x 20 gives round(2.5) = 3.
    const double characters = std::round((point.x - x0) / advance);
    size_t remaining = characters <= 0 ? 0 : static_cast<size_t>(characters);
    size_t index = 0;
    // Walks that many code points, stopping at the end of the text.
    while (remaining > 0 && index < text.size()) {
        index = nextBoundary(text, index);
        --remaining;
    }
    return index;
}

TextField::CharacterLocator& characterLocator() {
    // Process-wide like the measurer; setCharacterLocator swaps it.
    static TextField::CharacterLocator locator = estimateCharacterIndex;
    return locator;
}

}  // namespace

FieldEditor::FieldEditor(TextField& field) : View(field.bounds()), field_(&field) {
    // The editor covers the field's bounds and resizes with it.
    setAutoresizingMask(autoresizing::kWidthSizable | autoresizing::kHeightSizable);
}

void FieldEditor::setString(std::string text) {
    string_ = std::move(text);
    // New text puts the caret at the end with nothing selected.
    anchor_ = caret_ = string_.size();
}

void FieldEditor::setSelectedRange(size_t start, size_t length) {
    anchor_ = onBoundary(string_, start);
    // The length is capped at the string size and both ends are snapped onto character starts;
    // onBoundary clamps an end past the string.
    caret_ = onBoundary(string_, start + std::min(length, string_.size()));
}

void FieldEditor::selectAll() {
    anchor_ = 0;
    caret_ = string_.size();
}

void FieldEditor::insertText(const std::string& text) {
    if (!field_ || !field_->isEditable()) {
        return;
    }
    const size_t start = selectionStart();
    // Typing replaces the selection; with none, it inserts at the caret.
    string_.replace(start, selectionLength(), text);
    anchor_ = caret_ = start + text.size();
    // Every edit is reported, so the field can run its began and changed callbacks.
    field_->editorChanged();
}

void FieldEditor::deleteTo(size_t to) {
    if (!field_ || !field_->isEditable()) {
        return;
    }
    // With no selection, the range from the caret to the target becomes the selection to erase.
    // With a selection, that selection is erased and the target is ignored.
    if (anchor_ == caret_) {
        if (to == caret_) {
            return;
        }
        anchor_ = to;
    }
    const size_t start = selectionStart();
    string_.erase(start, selectionLength());
    anchor_ = caret_ = start;
    field_->editorChanged();
}

void FieldEditor::moveCaret(size_t to, bool extending) {
    caret_ = to;
    if (!extending) {
        anchor_ = to;
    } else {
        // An extended selection is offered as the primary selection each time it changes.
        offerPrimarySelection();
    }
}

void FieldEditor::copy() {
    if (selectionLength() > 0) {
        // An empty selection leaves the clipboard as it was.
        Pasteboard::clipboard().setString(selectedText());
    }
}

void FieldEditor::cut() {
    if (!field_ || !field_->isEditable() || selectionLength() == 0) {
        return;
    }
    copy();
    // Called with the caret, deleteTo erases exactly the current selection.
    deleteTo(caret_);
}

void FieldEditor::paste() {
    // The text may come from another program a moment later; by then this edit may have ended.
    Pasteboard::clipboard().requestString([weak = weak_from_this()](std::optional<std::string> text) {
        // The callback holds only a weak reference, so an editor that is released or detached from
        // its field drops the text.
        auto self = std::static_pointer_cast<FieldEditor>(weak.lock());
        if (!self || !self->field_ || !text) {
            return;
        }
        // One line: a pasted line break would end up inside a field that shows one line.
        std::string line = *text;
        for (char& c : line) {
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        }
        // Example: "a\nb" pastes as "a b"; an empty text inserts nothing.
        if (!line.empty()) self->insertText(line);
    });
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
    // Editing commands take precedence over typed characters.
    if (const std::string command = commandFor(event); !command.empty()) {
        runCommand(command);
        return;
    }
    const uint64_t shortcut = event.modifierFlags & (modifier::kCommand | modifier::kControl);
    // Shortcuts with no command, empty input and control characters go to the next responder
    // rather than into the text.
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
    // The field's onCommand sees every command first and can claim it by returning true, which
    // skips the default handling.
    if (auto handler = field_->onCommand; handler && handler(*field_, command)) {
        return;
    }
    const std::string suffix = "AndModifySelection:";
    // Example: "moveLeftAndModifySelection:" becomes "moveLeft:" with extending set.
    const bool extending = command.size() > suffix.size() && command.ends_with(suffix);
    const std::string name = extending ? command.substr(0, command.size() - suffix.size()) + ":" : command;
    const bool collapsed = anchor_ == caret_;
    if (name == "insertNewline:") {
        TextField& field = *field_;
        // Return stores the text but keeps the editor, with everything selected, and then runs the
        // action.
        field.endEditing(true);
        if (auto action = field.onAction) {
            action(field);
        }
    } else if (name == "insertTab:" || name == "insertBacktab:") {
        // Tab leaves the field for the window's next key view, Shift-Tab for the one before.
        if (Window* w = window()) {
            if (name == "insertTab:") {
                w->selectNextKeyView();
            } else {
                w->selectPreviousKeyView();
            }
        }
    } else if (name == "deleteBackward:") {
        // Backspace removes one code point, or the selection if there is one.
        deleteTo(previousBoundary(string_, caret_));
    } else if (name == "deleteForward:") {
        deleteTo(nextBoundary(string_, caret_));
    } else if (name == "deleteWordBackward:") {
        deleteTo(previousWordStart(string_, caret_));
    } else if (name == "deleteWordForward:") {
        deleteTo(nextWordEnd(string_, caret_));
    } else if (name == "moveLeft:") {
        // Without Shift a selection collapses to its start; with it the caret moves on.
        moveCaret(collapsed || extending ? previousBoundary(string_, caret_) : selectionStart(), extending);
    } else if (name == "moveRight:") {
        moveCaret(collapsed || extending ? nextBoundary(string_, caret_) : selectionStart() + selectionLength(),
                  extending);
    } else if (name == "moveWordLeft:") {
        moveCaret(previousWordStart(string_, caret_), extending);
    } else if (name == "moveWordRight:") {
        moveCaret(nextWordEnd(string_, caret_), extending);
    } else if (name == "moveUp:" || name == "moveToBeginningOfLine:") {
        // The field shows one line, so moving up or to the line start goes to offset 0, and moving
        // down or to the line end goes to the end.
        moveCaret(0, extending);
    } else if (name == "moveDown:" || name == "moveToEndOfLine:") {
        moveCaret(string_.size(), extending);
    } else if (name == "selectAll:") {
        selectAll();
        // Select all is offered as the primary selection here; direct calls to selectAll() and
        // setSelectedRange do not offer it.
        offerPrimarySelection();
    } else if (name == "copy:") {
        copy();
    } else if (name == "cut:") {
        cut();
    } else if (name == "paste:") {
        paste();
    }
    // "cancelOperation:" has no default in a plain field: the text stays as typed.
}

size_t FieldEditor::indexAt(const Event& event) const {
    if (!field_) {
        return 0;
    }
    // The locator's index is snapped onto a character start, whichever locator is installed.
    return onBoundary(string_, field_->characterIndexAt(string_, field_->convertPointFrom(event.locationInWindow, nullptr)));
}

std::pair<size_t, size_t> FieldEditor::unitAt(size_t index, Granularity granularity) const {
    if (granularity == Granularity::All) {
        return {0, string_.size()};
    }
    if (granularity == Granularity::Character) {
        // A single click selects nothing: start and end are both the pressed index.
        return {index, index};
    }
    // A word: the run of word characters (or of other characters) around the pressed one.
    size_t at = index < string_.size() ? index : previousBoundary(string_, index);
    if (at >= string_.size()) {
        return {index, index};
    }
    // Whether the pressed character is a word character decides the run, so double-clicking a
    // space selects the run of spaces and punctuation around it.
    const bool word = isWordByte(string_[at]);
    size_t start = at;
    while (start > 0 && isWordByte(string_[previousBoundary(string_, start)]) == word) {
        start = previousBoundary(string_, start);
    }
    size_t end = nextBoundary(string_, at);
    while (end < string_.size() && isWordByte(string_[end]) == word) {
        end = nextBoundary(string_, end);
    }
    return {start, end};
}

void FieldEditor::selectFromPress(size_t index) {
    const auto [start, end] = unitAt(index, granularity_);
    // A drag before the pressed unit keeps the unit's end as the anchor, and a drag after it keeps
    // the unit's start, so the pressed unit stays selected either way. Example: a double-click
    // selects 4 to 7, and dragging back into the word spanning 0 to 3 selects 0 to 7 with the
    // caret at 0.
    if (start < pressStart_) {
        anchor_ = pressEnd_;
        caret_ = start;
    } else {
        anchor_ = pressStart_;
        caret_ = std::max(end, pressEnd_);
    }
}

void FieldEditor::mouseDown(const Event& event) {
    if (!field_) {
        return;
    }
    const size_t index = indexAt(event);
    tracking_ = true;
    if ((event.modifierFlags & modifier::kShift) && event.clickCount <= 1) {
        // Shift-press extends the selection from its anchor to the pressed character.
        granularity_ = Granularity::Character;
        // The pressed unit shrinks to the anchor alone, so the drag logic extends the selection
        // from there.
        pressStart_ = pressEnd_ = anchor_;
        selectFromPress(index);
        return;
    }
    // The click count picks the unit; three or more clicks select everything.
    granularity_ = event.clickCount >= 3 ? Granularity::All
                   : event.clickCount == 2 ? Granularity::Word
                                           : Granularity::Character;
    std::tie(pressStart_, pressEnd_) = unitAt(index, granularity_);
    anchor_ = pressStart_;
    caret_ = pressEnd_;
}

void FieldEditor::mouseDragged(const Event& event) {
    if (tracking_ && field_) {
        selectFromPress(indexAt(event));
    }
}

void FieldEditor::mouseUp(const Event&) {
    if (tracking_) {
        tracking_ = false;
        // The selection is offered once the press ends, not at each drag step.
        offerPrimarySelection();
    }
}

void FieldEditor::otherMouseDown(const Event& event) {
    if (!field_ || event.buttonNumber != kMiddleButton) {
        return;
    }
    // The middle button pastes the primary selection where it is pressed.
    anchor_ = caret_ = indexAt(event);
    Pasteboard::primary().requestString([weak = weak_from_this()](std::optional<std::string> text) {
        auto self = std::static_pointer_cast<FieldEditor>(weak.lock());
        if (self && self->field_ && text && !text->empty()) self->insertText(*text);
    });
}

void FieldEditor::offerPrimarySelection() const {
    if (selectionLength() > 0) {
        Pasteboard::primary().setString(selectedText());
    }
}

bool FieldEditor::resignFirstResponder() {
    // ending_ stops a second endEditing when endEditing itself makes the editor resign.
    if (!ending_ && field_) {
        ending_ = true;
        field_->endEditing(false);
    }
    // Always agrees to resign, so focus can always leave the field.
    return true;
}

TextField::TextField(const Rect& frame) : View(frame) {}

TextField::~TextField() {
    if (editor_) {
        // Detaching keeps an editor that outlives the field, for example in a pending paste
        // callback, from reaching back into it.
        editor_->field_ = nullptr;
    }
}

void TextField::setStringValue(std::string value) {
    stringValue_ = std::move(value);
    if (editor_) {
        // During an edit, new text replaces the editor's text and drops its selection.
        editor_->setString(stringValue_);
    }
}

void TextField::setEditable(bool editable) { editable_ = editable; }

void TextField::selectAll() {
    if (!editor_) {
        // Starts an edit session first if none is running, then selects everything.
        if (Window* w = window()) {
            w->makeFirstResponder(this);
        }
    }
    if (editor_) {
        editor_->selectAll();
    }
}

bool TextField::becomeFirstResponder() {
    // Returns false, leaving focus where it was, when the field is not selectable or is not in a
    // window.
    if (!isSelectable()) {
        return false;
    }
    Window* w = window();
    if (!w) {
        return false;
    }
    // A second call during an edit reuses the existing editor.
    if (editor_) {
        return true;
    }
    auto editor = std::make_shared<FieldEditor>(*this);
    editor->setString(stringValue_);
    editor->selectAll();
    editor_ = editor;
    // A new session starts unchanged; onEditingBegan waits for the first real edit.
    sessionChanged_ = false;
    addSubview(editor);
    // Focus passes on to the editor, so key events reach it rather than the field.
    w->makeFirstResponder(editor.get());
    return true;
}

void TextField::editorChanged() {
    // onEditingBegan runs once per session, on its first edit; onTextChanged runs on every edit.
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
    // The editor's text becomes the field's value whether the edit continues or ends.
    stringValue_ = editor_->string_;
    sessionChanged_ = false;
    if (keepEditing) {
        editor_->selectAll();
    } else {
        // The field drops its reference before removing the editor, so re-entrant calls find no
        // active editor.
        std::shared_ptr<FieldEditor> editor = std::move(editor_);
        editor->ending_ = true;
        editor->removeFromSuperview();
        editor->field_ = nullptr;
        // The editor may be the object that asked for this; let it finish its call before it goes.
        RunLoop::main().post([editor] {});
    }
    // onEditingEnded runs after Return as well as after focus leaves.
    if (auto ended = onEditingEnded) {
        ended(*this);
    }
}

void TextField::mouseDown(const Event& event) {
    if (!isSelectable()) {
        View::mouseDown(event);
    } else if (FieldEditor* editor = editorForPress()) {
        editor->mouseDown(event);
    }
}

// Making the field first responder is what creates the editor; the result is null if the field has
// no window or cannot be selected.
FieldEditor* TextField::editorForPress() {
    if (!editor_) {
        if (Window* w = window()) {
            w->makeFirstResponder(this);
        }
    }
    return editor_.get();
}

void TextField::mouseDragged(const Event& event) {
    if (!isSelectable()) {
        View::mouseDragged(event);
    } else if (editor_) {
        editor_->mouseDragged(event);
    }
}

void TextField::mouseUp(const Event& event) {
    if (!isSelectable()) {
        View::mouseUp(event);
    } else if (editor_) {
        editor_->mouseUp(event);
    }
}

void TextField::otherMouseDown(const Event& event) {
    // A middle-button paste needs an editable field; otherwise the press goes to View's handler.
    if (!isEditable() || event.buttonNumber != kMiddleButton) {
        View::otherMouseDown(event);
    } else if (FieldEditor* editor = editorForPress()) {
        editor->otherMouseDown(event);
    }
}

size_t TextField::characterIndexAt(const std::string& text, Point point) const {
    return characterLocator()(*this, text, point);
}

void TextField::setCharacterLocator(CharacterLocator locator) {
    characterLocator() = locator ? std::move(locator) : CharacterLocator(estimateCharacterIndex);
}

Size TextField::fittingSize() const {
    // An empty field outside an edit is measured by its placeholder; during an edit, by the
    // editor's live text.
    const std::string& text = stringValue_.empty() && !editor_ ? placeholder_ : (editor_ ? editor_->string() : stringValue_);
    const bool wraps = maximumNumberOfLines_ != 1 && !usesSingleLineMode_ &&
                       (lineBreakMode_ == LineBreakMode::WordWrapping || lineBreakMode_ == LineBreakMode::CharWrapping);
    // This overload wraps at the current frame width and adds the bezel padding itself.
    Size size = measurer()(text, font_, wraps ? frame().size.width : 0, maximumNumberOfLines_);
    if (bezeled_ || bordered_) {
        size.width += kBezelPadding;
        size.height += kBezelPadding;
    }
    return size;
}

Size TextField::fittingSize(double width) const {
    const std::string& text = stringValue_.empty() && !editor_ ? placeholder_ : (editor_ ? editor_->string() : stringValue_);
    // Unlike the overload above, wrapping here ignores the line break mode, and no padding is
    // added.
    const bool wraps = maximumNumberOfLines_ != 1 && !usesSingleLineMode_;
    return measurer()(text, font_, wraps ? width : 0, maximumNumberOfLines_);
}

void TextField::sizeToFit() { setFrameSize(fittingSize()); }

Size TextField::intrinsicContentSize() const {
    // Measured with wrap width 0, that is, as a single line.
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
    // The one-line size stands when the text cannot wrap or already fits. Example: natural width
    // 300, offered 200, wrapping on, so the text is measured at 200 and reported exactly 200 wide.
    if (!wraps || width <= 0 || natural.width <= width) return natural;
    Size size = fittingSize(width);
    size.width = width;
    return size;
}

// Null restores the estimate; whichever measurer is set applies to every field.
void TextField::setMeasurer(Measurer m) { measurer() = m ? std::move(m) : Measurer(estimate); }

Label::Label(const std::string& text, const Rect& frame) : TextField(frame) {
    setStringValue(text);
    setEditable(false);
    // A label can be neither edited nor selected, so its mouse events go to View's handlers; it
    // draws no bezel, border or background.
    setSelectable(false);
    setBezeled(false);
    setBordered(false);
    setDrawsBackground(false);
}

std::shared_ptr<Label> Label::wrapping(const std::string& text) {
    auto label = std::make_shared<Label>(text);
    // A line count of 0 sets no limit, so the label wraps to as many lines as its width needs.
    label->setMaximumNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::WordWrapping);
    return label;
}

void FieldEditor::drawContent(ViewDrawing& drawing, const Rect& bounds) {
    textdrawing::drawFieldEditor(drawing.cairo(), drawing.textLayouts(), *this, bounds);
}

void TextField::drawContent(ViewDrawing& drawing, const Rect& bounds) {
    textdrawing::drawTextField(drawing.cairo(), drawing.textLayouts(), *this, bounds);
}

}  // namespace platform
