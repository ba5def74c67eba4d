// The desktop's light or dark appearance, and the alerts and menus that follow it.

#include "platform/ui/Appearance.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/services/ProgramIcon.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MenuWindow.h"
#include "platform/ui/TextField.h"
#include "tests/platform/UiFixture.h"
#include "tests/support/Environment.h"

namespace {

using namespace platform;
using Scheme = Appearance::Scheme;

class UiAppearanceTest : public vntest::UiTest {
protected:
    // Resetting the appearance and unsetting both variables makes each test start from a light
    // answer with nothing set, whatever the machine running it has set.
    void SetUp() override {
        UiTest::SetUp();
        Appearance::resetForTesting();
        env.unset("GTK_THEME");
        env.unset("VENNIC_APPEARANCE");
    }
    // Any open alert or menu is closed before the appearance is reset, ahead of the base fixture's
    // teardown.
    void TearDown() override {
        Alert::closeAllForTesting();
        if (auto shown = MenuWindow::shown()) shown->cancel();
        Appearance::resetForTesting();
        UiTest::TearDown();
    }

    // Collects every view of type T in the tree, depth first, starting with root itself; the raw
    // pointers stay valid only while those views live.
    template <typename T>
    static std::vector<T*> all(View& root) {
        std::vector<T*> found;
        if (auto* view = dynamic_cast<T*>(&root)) found.push_back(view);
        for (const auto& child : root.subviews()) {
            for (T* view : all<T>(*child)) found.push_back(view);
        }
        return found;
    }

    vntest::ScopedEnvironment env;
};

// The cases set this order: a PreferDark or PreferLight scheme wins outright. Under NoPreference,
// a non-empty GTK_THEME decides, dark when it has a :dark variant or a -dark name and light
// otherwise, even against our variable. An empty theme counts as unset, so our variable decides.
// With nothing set the answer is light, and an out-of-range scheme such as 7 counts as
// NoPreference.
TEST_F(UiAppearanceTest, TheDesktopsSchemeComesFirstThenGtkThemeThenOurVariable) {
    struct Case {
        const char* name;
        Scheme scheme;
        const char* gtkTheme;
        const char* ours;
        bool dark;
    } cases[] = {
        {"nothing said", Scheme::NoPreference, nullptr, nullptr, false},
        {"portal dark", Scheme::PreferDark, nullptr, nullptr, true},
        {"portal dark over a light theme", Scheme::PreferDark, "Adwaita", "light", true},
        {"portal light over a dark theme", Scheme::PreferLight, "Adwaita:dark", "dark", false},
        {"no preference: the theme's variant", Scheme::NoPreference, "Adwaita:dark", nullptr, true},
        {"a dark theme of its own", Scheme::NoPreference, "Adwaita-dark", nullptr, true},
        {"a light theme outweighs our variable", Scheme::NoPreference, "Adwaita", "dark", false},
        {"our variable alone", Scheme::NoPreference, nullptr, "dark", true},
        {"our variable, light", Scheme::NoPreference, nullptr, "light", false},
        {"an empty theme counts as none", Scheme::NoPreference, "", "dark", true},
        {"a scheme out of range is no preference", static_cast<Scheme>(7), nullptr, "dark", true},
    };
    for (const auto& c : cases) {
        // Each case sets or unsets both variables, so nothing set by the previous case carries
        // over.
        c.gtkTheme ? env.set("GTK_THEME", c.gtkTheme) : env.unset("GTK_THEME");
        c.ours ? env.set("VENNIC_APPEARANCE", c.ours) : env.unset("VENNIC_APPEARANCE");
        Appearance::setDesktopScheme(c.scheme);
        EXPECT_EQ(Appearance::isDark(), c.dark) << c.name;
    }
}

TEST_F(UiAppearanceTest, AChangeIsPostedOnlyWhenTheAnswerChanges) {
    int posted = 0;
    auto& center = NotificationCenter::defaultCenter();
    const auto token = center.addObserver(Appearance::changedNotification, nullptr, [&](const Notification&) { ++posted; });
    // No post here, because SetUp left the answer light.
    Appearance::setDesktopScheme(Scheme::PreferLight);
    EXPECT_EQ(posted, 0) << "light already";
    Appearance::setDesktopScheme(Scheme::PreferDark);
    EXPECT_EQ(posted, 1);
    Appearance::setDesktopScheme(Scheme::PreferDark);
    EXPECT_EQ(posted, 1);
    Appearance::setDesktopScheme(Scheme::NoPreference);
    // The calls at 518 and 522 are the two changes: light to dark, and dark back to the light
    // answer of the unset environment. The repeated PreferDark at 520 posts nothing.
    EXPECT_EQ(posted, 2) << "back to the environment, which is light";
    // The observer captures the local counter by reference, so it has to go before the test
    // returns.
    center.removeObserver(token);
}

// Runs once in light and once in dark. In each pass the alert's background, border and text
// colours must match the PanelColors for that scheme. The one image view must show the program
// icon at the top left, one padding in from the left and top edges, and the informative text must
// start at least one icon gap to the right of it.
TEST_F(UiAppearanceTest, AlertsShowTheProgramsIconAndTheDesktopsColoursWithABorder) {
    const ImageRef icon = programIcon(Alert::kIconSide);
    ASSERT_TRUE(icon) << "resources/AppIcon.svg is drawn";
    Application::shared().setApplicationIconImage(icon);
    for (const bool dark : {false, true}) {
        Appearance::setDesktopScheme(dark ? Scheme::PreferDark : Scheme::PreferLight);
        auto alert = Alert::make();
        alert->messageText = "Update failed";
        alert->informativeText = "The update could not be downloaded.";
        alert->show(nullptr);
        const auto& window = alert->window();
        const PanelColors expected = dark ? PanelColors::dark() : PanelColors::light();
        EXPECT_EQ(window->backgroundColor(), expected.background) << dark;
        auto& content = *window->contentView();
        ASSERT_TRUE(content.layer());
        EXPECT_EQ(content.layer()->borderColor(), expected.border) << dark;
        EXPECT_GE(content.layer()->borderWidth(), 1) << dark;

        const auto images = all<ImageView>(content);
        ASSERT_EQ(images.size(), 1u) << dark;
        EXPECT_EQ(images[0]->image(), icon);
        const Rect iconFrame = images[0]->frame();
        EXPECT_EQ(iconFrame.size, (Size{Alert::kIconSide, Alert::kIconSide}));
        EXPECT_DOUBLE_EQ(iconFrame.minX(), Alert::kPadding);
        EXPECT_DOUBLE_EQ(iconFrame.maxY(), window->frame().height() - Alert::kPadding) << "at the top left";
        for (TextField* label : all<TextField>(content)) {
            // Labels are matched by their text, so a label whose text matches neither the message
            // nor the informative text is not checked.
            if (label->stringValue() == alert->messageText) {
                EXPECT_EQ(label->textColor(), expected.text) << dark;
            }
            if (label->stringValue() == alert->informativeText) {
                EXPECT_EQ(label->textColor(), expected.secondaryText) << dark;
                EXPECT_GE(label->frame().minX(), iconFrame.maxX() + Alert::kIconGap) << "beside the icon";
            }
        }
        // Closing here makes the next pass build a new alert under the other scheme.
        Alert::closeAllForTesting();
    }
}

// The colours come from the scheme in force when the menu opens. Changing the scheme while the
// menu is open leaves it dark, and only a menu opened afterwards shows light.
TEST_F(UiAppearanceTest, PopUpMenusTakeTheColoursTheDesktopHadWhenTheyOpened) {
    Menu menu;
    menu.addItem(std::make_shared<MenuItem>("Off"));
    menu.addItem(std::make_shared<MenuItem>("Four"));
    Appearance::setDesktopScheme(Scheme::PreferDark);
    auto window = MenuWindow::popUp(menu, {100, 300});
    ASSERT_TRUE(window);
    auto& content = *window->contentView();
    EXPECT_EQ(content.layer()->backgroundColor(), PanelColors::dark().background);
    EXPECT_EQ(content.layer()->borderColor(), PanelColors::dark().border);
    for (TextField* label : all<TextField>(content)) EXPECT_EQ(label->textColor(), PanelColors::dark().text);
    // A change while it is open does not repaint it halfway.
    Appearance::setDesktopScheme(Scheme::PreferLight);
    EXPECT_EQ(content.layer()->backgroundColor(), PanelColors::dark().background);
    window->cancel();
    window = MenuWindow::popUp(menu, {100, 300});
    EXPECT_EQ(window->contentView()->layer()->backgroundColor(), PanelColors::light().background);
}

TEST_F(UiAppearanceTest, TheProgramsIconIsItsBluePlateOfTilesAtEachSize) {
    for (const int side : {24, 48, 256}) {
        const ImageRef icon = programIcon(side, 1);
        ASSERT_TRUE(icon) << side;
        EXPECT_EQ(icon->pixelWidth(), side);
        EXPECT_EQ(icon->pixelHeight(), side);
        // Pixels are four bytes each, row by row; the cast keeps the index arithmetic in size_t.
        const auto pixel = [&](int x, int y) { return &icon->pixels()[(static_cast<size_t>(y) * side + x) * 4]; };
        EXPECT_EQ(pixel(0, 0)[3], 0) << side << ": the corner outside the rounded plate is clear";
        // Between two tiles the plate shows: blue, opaque.
        const uint8_t* plate = pixel(side * 37 / 100, side / 2);
        // For side 48 the sample is at x = 48 × 37 / 100 = 17 and y = 24, using integer division.
        // The test takes byte 3 as alpha and byte 2 as blue, which must beat byte 0 by more than
        // 60.
        EXPECT_EQ(plate[3], 255) << side;
        EXPECT_GT(plate[2], plate[0] + 60) << side << ": blue";
        // A second call for the same size must return the very same image, not a new drawing.
        EXPECT_EQ(programIcon(side, 1), icon) << "drawn once per size";
    }
}

}  // namespace
