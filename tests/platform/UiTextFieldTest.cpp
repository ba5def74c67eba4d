/*
 * Tests a text field edited through a field editor that becomes the window's first responder while
 * an edit runs. The field's value follows only when the edit ends. The fixture logs the began,
 * changed and ended callbacks, so tests can check their order and that code-made changes stay
 * silent. Keys are checked against a table of Linux text-field behaviour, with byte offsets for
 * the selection. Pastes go through the clipboard or the primary-selection pasteboard and may
 * answer late. Presses and drags are aimed through the field's own character measuring, and
 * PressRecorder proves that no press escapes to the view behind.
 */
#include <gtest/gtest.h>

#include "platform/ui/Pasteboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/platform/UiFixture.h"
#include "tests/support/KeyPanel.h"

using namespace platform;

namespace {

using vntest::KeyPanel;

// The window's content: counts the mouse events that reach it, which a field should keep for itself.
class PressRecorder : public View {
public:
    using View::View;
    void mouseDown(const Event&) override { ++events; }
    void mouseDragged(const Event&) override { ++events; }
    void mouseUp(const Event&) override { ++events; }
    void otherMouseDown(const Event&) override { ++events; }
    // A field that keeps its presses leaves this at 0, while a click beside a label raises it by
    // 2.
    int events = 0;
};

class UiTextFieldTest : public vntest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Both pasteboards start empty, as the middle-button test expects no clipboard text.
        Pasteboard::resetForTesting();
        window->setContentView(content);
        window->contentView()->addSubview(field);
        window->makeKeyAndOrderFront();
        field->onEditingBegan = [this](TextField& f) { log.push_back("began"); };
        // Reads the editor's string, since the field's value is updated only when the edit ends.
        field->onTextChanged = [this](TextField& f) { log.push_back("changed " + f.currentEditor()->string()); };
        field->onEditingEnded = [this](TextField& f) { log.push_back("ended " + f.stringValue()); };
    }

    void type(uint16_t keyCode, const std::string& characters, uint64_t modifiers = 0) {
        // Only a key-down is sent. Key code 0 with characters is used for plain typing.
        Application::shared().sendEvent(Event::key(EventType::KeyDown, keyCode, characters, modifiers, window.get()));
    }

    void press(EventType type, Point inWindow, int clickCount = 1, uint64_t modifiers = 0) {
        // Points are in window coordinates, and clickCount marks double and triple clicks.
        Application::shared().sendEvent(Event::mouse(type, inWindow, window.get(), clickCount, modifiers));
    }
    void click(Point inWindow, int clickCount = 1, uint64_t modifiers = 0) {
        press(EventType::LeftMouseDown, inWindow, clickCount, modifiers);
        press(EventType::LeftMouseUp, inWindow, clickCount, modifiers);
    }
    // The window point in the middle of the field's line where a press puts the caret at `index`,
    // found through the field's own measuring, whichever measures it (estimate or painter).
    Point pointForIndex(size_t index) const {
        // While editing, the editor's text can differ from the stored value, and it is what the
        // caret indexes into.
        const std::string& text = field->currentEditor() ? field->currentEditor()->string() : field->stringValue();
        const Rect frame = field->frame();
        double first = -1;
        double last = -1;
        // Scans the field's middle line in 0.25-point steps for the run of x values that map to
        // the index. The middle of that run is away from the boundaries with neighbouring
        // characters.
        for (double x = 0; x <= frame.width(); x += 0.25) {
            if (field->characterIndexAt(text, {x, frame.height() / 2}) == index) {
                if (first < 0) first = x;
                last = x;
            }
        }
        EXPECT_GE(first, 0) << "no point of the field puts the caret at " << index;
        // Shifted by the field's minX to turn the field-relative x into a window point.
        return {frame.minX() + (first + last) / 2, frame.midY()};
    }
    std::pair<size_t, size_t> selection() const {
        const FieldEditor* editor = field->currentEditor();
        // With no running edit both values are npos, so any comparison with a real range fails.
        return editor ? std::make_pair(editor->selectionStart(), editor->selectionLength())
                      : std::make_pair(std::string::npos, std::string::npos);
    }
    std::optional<std::string> pasteboardText(Pasteboard& board) {
        std::optional<std::string> text;
        // Only a reply made before requestString returns is captured. A board that answers later
        // leaves the result empty.
        board.requestString([&](std::optional<std::string> value) { text = std::move(value); });
        return text;
    }

    std::shared_ptr<PressRecorder> content = std::make_shared<PressRecorder>(Rect{0, 0, 400, 100});
    std::shared_ptr<KeyPanel> window = std::make_shared<KeyPanel>(Rect{0, 0, 400, 100}, windowstyle::kBorderless);
    // The field lies inside the window and content at x 10 to 210 and y 10 to 34.
    std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect{10, 10, 200, 24});
    std::vector<std::string> log;
};

TEST_F(UiTextFieldTest, FieldEditorReportsBeginChangeAndEndInOrder) {
    field->setStringValue("ab");
    // Focusing selects the whole value, which the first typed key then replaces.
    ASSERT_TRUE(window->makeFirstResponder(field.get()));
    FieldEditor* editor = field->currentEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(window->firstResponder(), editor) << "the window's first responder is the field editor";
    EXPECT_TRUE(log.empty()) << "focusing alone is not an edit";

    type(0, "x");  // replaces the selected text
    type(0, "\xE4\xBD\xA0");  // one Chinese character, three bytes
    // Backspace takes out the whole three-byte character, leaving "x".
    type(keycode::kDelete, "\x7f");
    EXPECT_EQ(field->stringValue(), "ab") << "the value follows when editing ends";
    // Resigning first responder ends the edit, so "ended x" is logged and the value becomes "x".
    window->makeFirstResponder(nullptr);

    EXPECT_EQ(log, (std::vector<std::string>{"began", "changed x", "changed x\xE4\xBD\xA0", "changed x", "ended x"}));
    EXPECT_EQ(field->currentEditor(), nullptr);
    EXPECT_EQ(field->stringValue(), "x");
}

TEST_F(UiTextFieldTest, CodeChangesReportNothingAndUpdateARunningEdit) {
    // selectAll alone starts an edit without logging anything.
    field->selectAll();
    ASSERT_NE(field->currentEditor(), nullptr);
    // Setting the value mid-edit replaces the editor's text with no callback.
    field->setStringValue("reset");
    EXPECT_EQ(field->currentEditor()->string(), "reset");
    EXPECT_TRUE(log.empty());
}

TEST_F(UiTextFieldTest, ReturnEndsTheSessionAndRunsTheAction) {
    int actions = 0;
    field->onAction = [&](TextField&) { ++actions; };
    field->selectAll();
    type(0, "N");
    // Return ends the edit, so "ended N" is logged and the value set before the action runs. A new
    // edit keeps the focus.
    type(keycode::kReturn, "\r");
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(field->stringValue(), "N");
    EXPECT_EQ(log.back(), "ended N");
    EXPECT_NE(field->currentEditor(), nullptr) << "the field keeps the focus with its text selected";
}

TEST_F(UiTextFieldTest, CommandHandlerTakesCancelBeforeTheEditor) {
    std::vector<std::string> commands;
    field->onCommand = [&](TextField&, const std::string& command) {
        // Returning true takes the command. Escape's cancelOperation: stops here, while moveLeft:
        // goes on to the editor.
        commands.push_back(command);
        return command == "cancelOperation:";
    };
    field->selectAll();
    type(keycode::kEscape, "\x1b");
    type(keycode::kLeftArrow, "");
    EXPECT_EQ(commands, (std::vector<std::string>{"cancelOperation:", "moveLeft:"}));
    // The taken cancel does not end the edit.
    EXPECT_NE(field->currentEditor(), nullptr);
}

TEST_F(UiTextFieldTest, RemovingTheFieldEndsItsEdit) {
    field->selectAll();
    type(0, "q");
    // Leaving the view tree ends the edit with its typed text and hands first responder back to
    // the window.
    field->removeFromSuperview();
    EXPECT_EQ(log.back(), "ended q");
    EXPECT_EQ(window->firstResponder(), window.get());
}

TEST_F(UiTextFieldTest, LabelsCannotBeEdited) {
    auto label = std::make_shared<Label>("Name");
    window->contentView()->addSubview(label);
    // A label refuses first responder, so the window keeps it and no editor is made.
    window->makeFirstResponder(label.get());
    EXPECT_EQ(window->firstResponder(), window.get());
    EXPECT_EQ(label->currentEditor(), nullptr);
}

// ---- the keys of a Linux text field

struct KeyCase {
    // Each case sets a selection of byte offsets on the starting text, sends one key-down, and
    // expects the text and the selection afterwards.
    const char* name;
    size_t selectionStart;
    size_t selectionLength;
    uint16_t keyCode;
    const char* characters;
    uint64_t modifiers;
    const char* text;
    size_t expectedStart;
    size_t expectedLength;
};

// Runs every table row through the text-field fixture with its window and field.
class UiTextFieldKeys : public UiTextFieldTest, public ::testing::WithParamInterface<KeyCase> {};

// Word moves and word deletes treat blanks as separators: in "alpha beta gamma", beta spans 6 to
// 10 and gamma 11 to 16.
constexpr uint64_t kShift = modifier::kShift;
constexpr uint64_t kCtrl = modifier::kControl;
// Shortcut letters are read from the key's plain characters; the key code plays no part.
const KeyCase kKeyCases[] = {
    {"HomeGoesToTheStart", 5, 0, keycode::kHome, "", 0, "alpha beta gamma", 0, 0},
    {"EndGoesToTheEnd", 5, 0, keycode::kEnd, "", 0, "alpha beta gamma", 16, 0},
    {"ShiftHomeSelectsToTheStart", 5, 0, keycode::kHome, "", kShift, "alpha beta gamma", 0, 5},
    {"ShiftEndSelectsToTheEnd", 11, 0, keycode::kEnd, "", kShift, "alpha beta gamma", 11, 5},
    {"CtrlLeftGoesToTheWordStart", 13, 0, keycode::kLeftArrow, "", kCtrl, "alpha beta gamma", 11, 0},
    {"CtrlLeftSkipsBlanksFirst", 11, 0, keycode::kLeftArrow, "", kCtrl, "alpha beta gamma", 6, 0},
    {"CtrlRightGoesToTheWordEnd", 0, 0, keycode::kRightArrow, "", kCtrl, "alpha beta gamma", 5, 0},
    {"CtrlShiftRightSelectsAWord", 5, 0, keycode::kRightArrow, "", kCtrl | kShift, "alpha beta gamma", 5, 5},
    {"ShiftLeftExtendsByACharacter", 5, 0, keycode::kLeftArrow, "", kShift, "alpha beta gamma", 4, 1},
    {"ShiftRightExtendsByACharacter", 5, 0, keycode::kRightArrow, "", kShift, "alpha beta gamma", 5, 1},
    {"LeftCollapsesASelectionToItsStart", 6, 4, keycode::kLeftArrow, "", 0, "alpha beta gamma", 6, 0},
    {"RightCollapsesASelectionToItsEnd", 6, 4, keycode::kRightArrow, "", 0, "alpha beta gamma", 10, 0},
    {"DeleteRemovesForwards", 0, 0, keycode::kForwardDelete, "", 0, "lpha beta gamma", 0, 0},
    {"DeleteAtTheEndDoesNothing", 16, 0, keycode::kForwardDelete, "", 0, "alpha beta gamma", 16, 0},
    {"CtrlBackspaceRemovesTheWordBefore", 10, 0, keycode::kDelete, "\x7f", kCtrl, "alpha  gamma", 6, 0},
    {"CtrlBackspaceTakesBlanksWithTheWord", 11, 0, keycode::kDelete, "\x7f", kCtrl, "alpha gamma", 6, 0},
    {"CtrlDeleteRemovesTheWordAfter", 5, 0, keycode::kForwardDelete, "", kCtrl, "alpha gamma", 5, 0},
    {"BackspaceRemovesTheSelection", 6, 5, keycode::kDelete, "\x7f", 0, "alpha gamma", 6, 0},
    {"CtrlASelectsAll", 3, 0, 0, "\x01", kCtrl, "alpha beta gamma", 0, 16},
    {"BackspaceTakesAWholeMultibyteCharacter", 7, 0, keycode::kDelete, "\x7f", 0, "a\xE4\xBD\xA0" "b", 4, 0},
};

TEST_P(UiTextFieldKeys, EditAsALinuxTextFieldDoes) {
    const KeyCase& c = GetParam();
    // The multibyte case starts from a text of its own: "a", a Chinese character of three bytes, "b".
    const std::string start = std::string(c.text).find('\xE4') != std::string::npos ? "a\xE4\xBD\xA0\xE4\xBD\xA0" "b"
                                                                                     : "alpha beta gamma";
    field->setStringValue(start);
    // selectAll starts the edit, and the case's own range then replaces the full selection.
    field->selectAll();
    FieldEditor* editor = field->currentEditor();
    ASSERT_NE(editor, nullptr);
    editor->setSelectedRange(c.selectionStart, c.selectionLength);
    Event key = Event::key(EventType::KeyDown, c.keyCode, c.characters, c.modifiers, window.get());
    // Only the Ctrl-A case has key code 0. Its characters field holds a control character, so its
    // plain letter is set here.
    if (c.keyCode == 0) key.charactersIgnoringModifiers = "a";
    Application::shared().sendEvent(key);
    EXPECT_EQ(editor->string(), c.text);
    EXPECT_EQ(selection(), std::make_pair(c.expectedStart, c.expectedLength));
}

INSTANTIATE_TEST_SUITE_P(Table, UiTextFieldKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiTextFieldTest, CopyCutAndPasteGoThroughTheClipboard) {
    auto shortcut = [&](const char* letter) {
        // Key code 0 and empty characters, with the letter only in the plain characters, as
        // shortcuts read it.
        Event key = Event::key(EventType::KeyDown, 0, "", modifier::kControl, window.get());
        key.charactersIgnoringModifiers = letter;
        Application::shared().sendEvent(key);
    };
    field->setStringValue("alpha beta");
    field->selectAll();
    field->currentEditor()->setSelectedRange(6, 4);
    // 6 to 10 of "alpha beta" is "beta".
    shortcut("c");
    EXPECT_EQ(pasteboardText(Pasteboard::clipboard()), "beta");
    EXPECT_EQ(field->currentEditor()->string(), "alpha beta") << "copying changes nothing";

    // Cutting leaves "alpha ", Home moves the caret to 0, and pasting puts "beta" there.
    shortcut("x");
    EXPECT_EQ(field->currentEditor()->string(), "alpha ");
    type(keycode::kHome, "");
    shortcut("v");
    EXPECT_EQ(field->currentEditor()->string(), "betaalpha ");
    EXPECT_EQ(selection(), std::make_pair(size_t{4}, size_t{0})) << "the caret stands after the pasted text";

    // A line break from another program's clipboard would hide text in a one-line field.
    Pasteboard::clipboard().setString("two\nlines");
    // An upper-case letter also pastes. The text goes in at the caret, 4, with its line break
    // replaced by a space.
    shortcut("V");
    EXPECT_EQ(field->currentEditor()->string(), "betatwo linesalpha ");
    EXPECT_EQ(log.back(), "changed betatwo linesalpha ") << "a paste is an edit like typing";

    // Ctrl with other letters is no editing command: it travels on, the text stays.
    shortcut("q");
    EXPECT_EQ(field->currentEditor()->string(), "betatwo linesalpha ");
}

TEST_F(UiTextFieldTest, APasteArrivingAfterTheEditEndedChangesNothing) {
    // An owner in another program answers later; by then the user may have left the field.
    struct LateOwner : Pasteboard::Owner {
        void setString(Pasteboard::Kind, const std::string&) override {}
        // Keeps the reply to be answered after the edit has already ended.
        void requestString(Pasteboard::Kind, Pasteboard::Reply reply) override { pending = std::move(reply); }
        Pasteboard::Reply pending;
    };
    auto owner = std::make_shared<LateOwner>();
    Pasteboard::setOwner(owner);
    field->setStringValue("kept");
    field->selectAll();
    field->currentEditor()->paste();
    ASSERT_TRUE(owner->pending);
    window->makeFirstResponder(nullptr);
    // The edit ends and a turn runs before the late reply arrives, so it finds no edit to change.
    turn();
    owner->pending(std::string("late"));
    EXPECT_EQ(field->stringValue(), "kept");
    // Restores the default owner so the late one does not reach later tests.
    Pasteboard::resetForTesting();
}

TEST_F(UiTextFieldTest, APressPlacesTheCaretAtThePressedCharacterAndGoesNoFurther) {
    field->setStringValue("alpha beta gamma");
    click(pointForIndex(3));
    ASSERT_NE(field->currentEditor(), nullptr) << "the press starts the edit";
    EXPECT_EQ(window->firstResponder(), field->currentEditor());
    EXPECT_EQ(selection(), std::make_pair(size_t{3}, size_t{0}));
    // Once editing, the press lands on the editor, which places the caret again.
    click(pointForIndex(12));
    EXPECT_EQ(selection(), std::make_pair(size_t{12}, size_t{0}));
    // Past the end of the text the caret goes to the end.
    click({field->frame().maxX() - 2, field->frame().midY()});
    EXPECT_EQ(selection(), std::make_pair(size_t{16}, size_t{0}));
    // Typing at the end checks that the caret really stands at 16.
    type(0, "!");
    EXPECT_EQ(field->currentEditor()->string(), "alpha beta gamma!");
    EXPECT_EQ(content->events, 0) << "no press travelled on to the view behind the field";
}

TEST_F(UiTextFieldTest, DragsAndMultipleClicksSelect) {
    field->setStringValue("alpha beta gamma");
    press(EventType::LeftMouseDown, pointForIndex(8));
    // The anchor stays at the pressed 8, so dragging to 2 selects 2 to 8, and dragging on to 14
    // selects 8 to 14, which is "ta gam".
    press(EventType::LeftMouseDragged, pointForIndex(2));
    EXPECT_EQ(selection(), std::make_pair(size_t{2}, size_t{6})) << "a drag to the left selects back to the press";
    press(EventType::LeftMouseDragged, pointForIndex(14));
    press(EventType::LeftMouseUp, pointForIndex(14));
    EXPECT_EQ(selection(), std::make_pair(size_t{8}, size_t{6}));
    EXPECT_EQ(pasteboardText(Pasteboard::primary()), "ta gam") << "selected text becomes the primary selection";

    // A double-click selects the word, a drag after it extends by words; a triple-click takes all.
    press(EventType::LeftMouseDown, pointForIndex(7), 2);
    EXPECT_EQ(selection(), std::make_pair(size_t{6}, size_t{4}));
    press(EventType::LeftMouseDragged, pointForIndex(13), 2);
    EXPECT_EQ(selection(), std::make_pair(size_t{6}, size_t{10}));
    press(EventType::LeftMouseUp, pointForIndex(13), 2);
    click(pointForIndex(2), 3);
    EXPECT_EQ(selection(), std::make_pair(size_t{0}, size_t{16}));

    // Shift-click extends the selection from its anchor.
    click(pointForIndex(6));
    // The plain click at 6 sets the anchor, and the shift-click at 10 selects 6 to 10.
    click(pointForIndex(10), 1, modifier::kShift);
    EXPECT_EQ(selection(), std::make_pair(size_t{6}, size_t{4}));
    EXPECT_EQ(content->events, 0);
}

TEST_F(UiTextFieldTest, TheMiddleButtonPastesThePrimarySelectionWhereItIsPressed) {
    field->setStringValue("alpha gamma");
    Pasteboard::primary().setString("beta ");
    // The press at 6 starts an edit and inserts "beta " at the pressed point, after "alpha ".
    press(EventType::OtherMouseDown, pointForIndex(6));
    press(EventType::OtherMouseUp, pointForIndex(6));
    ASSERT_NE(field->currentEditor(), nullptr) << "the paste starts an edit";
    EXPECT_EQ(field->currentEditor()->string(), "alpha beta gamma");
    EXPECT_FALSE(pasteboardText(Pasteboard::clipboard())) << "the clipboard is another selection";
    EXPECT_EQ(content->events, 0);
}

TEST_F(UiTextFieldTest, LabelsPassPressesOn) {
    auto label = std::make_shared<Label>("Name", Rect{250, 10, 100, 24});
    window->contentView()->addSubview(label);
    // (300, 20) lies inside the label, which spans x 250 to 350, so both the press and the release
    // reach the content view.
    click({300, 20});
    EXPECT_EQ(content->events, 2) << "the press and the release reach the view behind a label";
    EXPECT_EQ(label->currentEditor(), nullptr);
}

}  // namespace
