#include <gtest/gtest.h>

#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/platform/UiFixture.h"
#include "tests/support/KeyPanel.h"

using namespace platform;

namespace {

using vntest::KeyPanel;

class UiTextFieldTest : public vntest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window->contentView()->addSubview(field);
        window->makeKeyAndOrderFront();
        field->onEditingBegan = [this](TextField& f) { log.push_back("began"); };
        field->onTextChanged = [this](TextField& f) { log.push_back("changed " + f.currentEditor()->string()); };
        field->onEditingEnded = [this](TextField& f) { log.push_back("ended " + f.stringValue()); };
    }

    void type(uint16_t keyCode, const std::string& characters, uint64_t modifiers = 0) {
        Application::shared().sendEvent(Event::key(EventType::KeyDown, keyCode, characters, modifiers, window.get()));
    }

    std::shared_ptr<KeyPanel> window = std::make_shared<KeyPanel>(Rect{0, 0, 400, 100}, windowstyle::kBorderless);
    std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect{10, 10, 200, 24});
    std::vector<std::string> log;
};

TEST_F(UiTextFieldTest, FieldEditorReportsBeginChangeAndEndInOrder) {
    field->setStringValue("ab");
    ASSERT_TRUE(window->makeFirstResponder(field.get()));
    FieldEditor* editor = field->currentEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(window->firstResponder(), editor) << "the window's first responder is the field editor";
    EXPECT_TRUE(log.empty()) << "focusing alone is not an edit";

    type(0, "x");  // replaces the selected text
    type(0, "\xE4\xBD\xA0");  // one Chinese character, three bytes
    type(keycode::kDelete, "\x7f");
    EXPECT_EQ(field->stringValue(), "ab") << "the value follows when editing ends";
    window->makeFirstResponder(nullptr);

    EXPECT_EQ(log, (std::vector<std::string>{"began", "changed x", "changed x\xE4\xBD\xA0", "changed x", "ended x"}));
    EXPECT_EQ(field->currentEditor(), nullptr);
    EXPECT_EQ(field->stringValue(), "x");
}

TEST_F(UiTextFieldTest, CodeChangesReportNothingAndUpdateARunningEdit) {
    field->selectAll();
    ASSERT_NE(field->currentEditor(), nullptr);
    field->setStringValue("reset");
    EXPECT_EQ(field->currentEditor()->string(), "reset");
    EXPECT_TRUE(log.empty());
}

TEST_F(UiTextFieldTest, ReturnEndsTheSessionAndRunsTheAction) {
    int actions = 0;
    field->onAction = [&](TextField&) { ++actions; };
    field->selectAll();
    type(0, "N");
    type(keycode::kReturn, "\r");
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(field->stringValue(), "N");
    EXPECT_EQ(log.back(), "ended N");
    EXPECT_NE(field->currentEditor(), nullptr) << "the field keeps the focus with its text selected";
}

TEST_F(UiTextFieldTest, CommandHandlerTakesCancelBeforeTheEditor) {
    std::vector<std::string> commands;
    field->onCommand = [&](TextField&, const std::string& command) {
        commands.push_back(command);
        return command == "cancelOperation:";
    };
    field->selectAll();
    type(keycode::kEscape, "\x1b");
    type(keycode::kLeftArrow, "");
    EXPECT_EQ(commands, (std::vector<std::string>{"cancelOperation:", "moveLeft:"}));
    EXPECT_NE(field->currentEditor(), nullptr);
}

TEST_F(UiTextFieldTest, RemovingTheFieldEndsItsEdit) {
    field->selectAll();
    type(0, "q");
    field->removeFromSuperview();
    EXPECT_EQ(log.back(), "ended q");
    EXPECT_EQ(window->firstResponder(), window.get());
}

TEST_F(UiTextFieldTest, LabelsCannotBeEdited) {
    auto label = std::make_shared<Label>("Name");
    window->contentView()->addSubview(label);
    window->makeFirstResponder(label.get());
    EXPECT_EQ(window->firstResponder(), window.get());
    EXPECT_EQ(label->currentEditor(), nullptr);
}

}  // namespace
