/*
 * Exercises the shared settings window controller and checks its window, layout, colours, texts
 * and behaviour. The fixture turns accessibility trust on and makes the workspace record opens
 * instead of performing them. Tear-down takes those overrides back, along with the login-item and
 * relaunch handlers and any open alerts. Tests reach views in two ways: through the controller's
 * weak fields, which they lock, or by accessibility identifier through a depth-first search from
 * the root view. Frames are compared in top-down coordinates after a forced layout. State is
 * driven through the preference store, notifications, synthetic mouse and key events, and the
 * update, gesture and touchpad singletons.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>

#include "platform/foundation/NotificationCenter.h"
#include "platform/paint/SnapshotDisplay.h"
#include "platform/services/Accessibility.h"
#include "platform/services/TouchpadSource.h"
#include "platform/services/Workspace.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "catalogue/VNLocalizedText.h"
#include "platform/foundation/Bundle.h"
#include "shell/VNAccessibilityHelp.h"
#include "shell/VNPinchGestureManager.h"
#include "shell/VNPreferenceKeys.h"
#include "shell/VNSettingsViews.h"
#include "shell/VNSettingsWindowController.h"
#include "shell/VNUpdateManager.h"
#include "tests/shell/ShellTestFixture.h"
#include "tests/support/Environment.h"
#include "tests/support/TempDir.h"

namespace {

using platform::PropertyList;
using platform::Rect;
using platform::View;

// Shared fixture for every test here; its helpers all read from the same shared controller, so
// views found by identifier belong to whatever window that singleton currently holds.
class VNSettingsWindowTest : public vntest::ShellTest {
protected:
    // Trust starts granted so the gesture section begins in its trusted layout, and opens are only
    // recorded so link and button clicks can be checked without launching anything.
    void SetUp() override {
        ShellTest::SetUp();
        platform::setAccessibilityTrustedForTesting(true);
        platform::Workspace::shared().setRecordsOpensForTesting(true);
    }
    void TearDown() override {
        // The handlers are reset before the base tear-down so a test's lambdas, which capture its
        // locals, are not left installed; a nullopt trust hands the answer back to the machine
        // itself.
        VNSettingsWindowController::loginItemHandlerForTesting() = nullptr;
        VNSettingsWindowController::relaunchHandlerForTesting() = nullptr;
        platform::setAccessibilityTrustedForTesting(std::nullopt);
        platform::Workspace::shared().setRecordsOpensForTesting(false);
        platform::Alert::closeAllForTesting();
        ShellTest::TearDown();
    }

    // Forces layout before returning so any frame read straight afterwards reflects the current
    // visibility of rows and cards.
    static VNSettingsWindowController& controller() {
        auto& c = VNSettingsWindowController::shared();
        c.rootView->layoutSubtreeIfNeeded();
        return c;
    }
    // A view's frame in the root view's coordinates, top-down (y measured from the window's top).
    static Rect topDownFrame(const View& view) {
        auto& c = VNSettingsWindowController::shared();
        c.rootView->layoutSubtreeIfNeeded();
        const Rect r = view.convertRectTo(view.bounds(), c.rootView.get());
        // The y origin is flipped against the fixed window height: with a height of 620, a view
        // whose maxY is 596 in root coordinates gets a top-down y of 620 - 596 = 24.
        return {r.origin.x, VNSettingsWindowController::kWindowHeight - r.maxY(), r.size.width, r.size.height};
    }
    // Pre-order depth-first search: the root is tested before its children, and the first match in
    // child order wins, so duplicate identifiers resolve to the earliest one.
    static View* find(View& root, const std::string& identifier) {
        if (root.accessibilityIdentifier() == identifier) return &root;
        for (const auto& child : root.subviews()) {
            if (View* found = find(*child, identifier)) return found;
        }
        return nullptr;
    }
    // Searches from the root view, so only views currently attached under it can be found; the
    // identifier is printed with a failed expectation to show which lookup missed.
    static View& byId(const std::string& identifier) {
        View* view = find(*VNSettingsWindowController::shared().rootView, identifier);
        EXPECT_TRUE(view) << identifier;
        return *view;
    }
};

// The environment variable lets a run keep the painted images in a chosen folder; otherwise they
// go to a temporary directory that is removed with the test.
TEST_F(VNSettingsWindowTest, HeadlessDisplayPaintsTheWindowWithAndWithoutTheUpdateCard) {
    vntest::TempDir dir;
    const char* wanted = std::getenv(platform::SnapshotDisplay::kEnvironmentVariable);
    const std::string folder = wanted && *wanted ? std::string(wanted) : (dir.path() / "shots").string();
    std::ostringstream printed;
    auto& display = platform::SnapshotDisplay::install(folder, &printed);
    auto& c = controller();
    c.show();
    // Painting happens on the run loop, so the loop is drained before counting; showing the window
    // once must produce exactly one written image.
    platform::RunLoop::main().runUntilIdle();
    ASSERT_EQ(display.writtenPaths().size(), 1u);

    // Setting a version reveals the update card even though nothing else is refreshed, and the
    // snapshot afterwards must still produce an image.
    VNUpdateManager::shared().setAvailableUpdateVersion("2.0");
    EXPECT_FALSE(c.updatePromptCard.lock()->isHidden());
    EXPECT_EQ(display.snapshot(*c.window()).empty(), false);

    // A finger mode without touchpad access: the guidance rows open up and the column scrolls.
    platform::setAccessibilityTrustedForTesting(false);
    VNPinchGestureManager::shared().setGestureMode(GestureMode::fiveFinger, false);
    // Changing the trust override posts nothing, so the gesture section is refreshed by hand to
    // open the guidance rows before painting again.
    c.refreshGestureSection();
    EXPECT_EQ(display.snapshot(*c.window()).empty(), false);
    // Uninstalled at the end so later tests don't paint into this test's folder.
    platform::SnapshotDisplay::uninstall();
}

// Rows of a card, in display order (separators included).
std::vector<platform::ViewRef> rowsOf(const platform::ViewRef& card) {
    // Returns an empty list when the card is not an inset view wrapping a stack view, so a card
    // with a different structure counts as zero rows and zero separators instead of crashing.
    auto inset = std::dynamic_pointer_cast<platform::InsetView>(card);
    auto stack = inset ? std::dynamic_pointer_cast<platform::StackView>(inset->content()) : nullptr;
    return stack ? stack->arrangedSubviews() : std::vector<platform::ViewRef>{};
}

// Separators are recognised by their concrete type alone, which is why the counts below can split
// a card's arranged subviews into rows and separators.
bool isSeparator(const platform::ViewRef& row) { return dynamic_cast<VNSeparatorRowView*>(row.get()) != nullptr; }

// Border width is fixed at 0.8 for every caller; only the colours and the corner radius vary
// between cards, buttons and action rows.
void expectLayer(const View& view, platform::Color background, platform::Color border, double radius, const char* what) {
    ASSERT_TRUE(view.layer()) << what;
    EXPECT_EQ(view.layer()->backgroundColor(), background) << what;
    EXPECT_EQ(view.layer()->borderColor(), border) << what;
    EXPECT_DOUBLE_EQ(view.layer()->borderWidth(), 0.8) << what;
    EXPECT_DOUBLE_EQ(view.layer()->cornerRadius(), radius) << what;
}

// The window has a fixed size, since minimum and maximum equal the frame, and has no resize style
// bit.
TEST_F(VNSettingsWindowTest, WindowIsAFixedTitledClosableWindowThatIsKeptWhenClosed) {
    auto& c = controller();
    const auto& window = c.window();
    EXPECT_EQ(window->frame().size, (platform::Size{440, 620}));
    EXPECT_EQ(window->styleMask(), platform::windowstyle::kTitled | platform::windowstyle::kClosable |
                                       platform::windowstyle::kFullSizeContentView);
    EXPECT_FALSE(window->styleMask() & platform::windowstyle::kResizable);
    EXPECT_EQ(window->minSize(), (platform::Size{440, 620}));
    EXPECT_EQ(window->maxSize(), (platform::Size{440, 620}));
    EXPECT_FALSE(window->titleVisible());
    EXPECT_TRUE(window->titlebarAppearsTransparent());
    EXPECT_FALSE(window->showsMiniaturizeAndZoomButtons());
    EXPECT_TRUE(window->isMovableByWindowBackground());
    EXPECT_EQ(window->title(), "Vennic Settings") << "the program's display name in the title";
    EXPECT_FALSE(window->isVisible()) << "hidden until shown";
    c.show();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    // Closing must only order the window out: the same window object is shown again, which the
    // equality check two steps later confirms.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isClosed()) << "closing only orders it out";
    c.show();
    EXPECT_EQ(VNSettingsWindowController::shared().window(), window);
    EXPECT_TRUE(window->isVisible());
}

// A version is set first so the update card is visible and takes its place as the first of the
// five cards in the column.
TEST_F(VNSettingsWindowTest, ColumnOfCardsKeepsTheGivenGeometryAndColours) {
    VNUpdateManager::shared().setAvailableUpdateVersion("2.0");
    auto& c = controller();
    EXPECT_EQ(c.rootView->frame(), (Rect{0, 0, 440, 620}));
    EXPECT_EQ(c.rootView->accessibilityIdentifier(), "settings.root");
    EXPECT_EQ(c.rootView->layer()->backgroundColor(), platform::Color::white(0.96));
    EXPECT_EQ(c.window()->backgroundColor(), platform::Color::white(0.96));

    // Five cards, 392 wide, centred, the first 24 below the top, 18 apart.
    ASSERT_EQ(c.cards.size(), 5u);
    // Each card must start 18 below the previous card's bottom: if card 0 spans 24 to 100, card 1
    // must start at 118. Width 392 with x 24 leaves 24 on each side of the 440-point window.
    double expectedTop = 24;
    for (size_t i = 0; i < c.cards.size(); ++i) {
        const Rect f = topDownFrame(*c.cards[i]);
        EXPECT_DOUBLE_EQ(f.origin.x, 24) << i;
        EXPECT_DOUBLE_EQ(f.size.width, 392) << i;
        EXPECT_DOUBLE_EQ(f.origin.y, expectedTop) << i;
        expectedTop = f.maxY() + 18;
        expectLayer(*c.cards[i], platform::Color::white(0, 0.03), platform::Color::white(0, 0.06), 12, "card");
    }

    // Rows and separators per card: update 1/0, switches 2/1, gesture 5/4, actions 2/1, information 2/0.
    const std::pair<size_t, size_t> counts[] = {{1, 0}, {2, 1}, {5, 4}, {2, 1}, {2, 0}};
    for (size_t i = 0; i < 5; ++i) {
        size_t rows = 0, separators = 0;
        // The conditional picks which counter to increment, so each arranged subview is counted
        // exactly once, either as a separator or as a row.
        for (const auto& row : rowsOf(c.cards[i])) (isSeparator(row) ? separators : rows)++;
        EXPECT_EQ(rows, counts[i].first) << "card " << i;
        EXPECT_EQ(separators, counts[i].second) << "card " << i;
    }
    // The gesture card's 5 rows and 4 separators are also kept in the controller's own arrays,
    // which the gesture tests index by position.
    EXPECT_EQ(c.gestureRowContainers.size(), 5u);
    EXPECT_EQ(c.gestureRowSeparators.size(), 4u);

    // Separator rows: 1 point, the line inset 12 on both sides. Padded rows: 14 and 8 inside.
    const auto switchRows = rowsOf(c.cards[1]);
    // In the switch card, index 1 is the separator between the two switch rows; its first subview
    // is the drawn line.
    const Rect separator = topDownFrame(*switchRows[1]);
    const Rect line = topDownFrame(*switchRows[1]->subviews().front());
    EXPECT_DOUBLE_EQ(separator.size.height, 1);
    EXPECT_DOUBLE_EQ(line.origin.x - separator.origin.x, 12);
    EXPECT_DOUBLE_EQ(separator.maxX() - line.maxX(), 12);
    // Padding is 8 at top and bottom and the row is at least 40 high, so the inner content is at
    // least 24 high.
    for (const auto& row : {switchRows[0], switchRows[2]}) {
        const Rect r = topDownFrame(*row);
        const Rect inner = topDownFrame(*row->subviews().front());
        EXPECT_GE(r.size.height, 40);
        EXPECT_DOUBLE_EQ(inner.origin.x - r.origin.x, 14);
        EXPECT_DOUBLE_EQ(inner.origin.y - r.origin.y, 8);
        EXPECT_DOUBLE_EQ(r.maxY() - inner.maxY(), 8);
    }
    // The status-bar switch is the upper row, launch at login the lower one.
    EXPECT_LT(topDownFrame(byId("settings.switch.status_bar_icon")).origin.y,
              topDownFrame(byId("settings.switch.launch_at_login")).origin.y);

    // Update card: the red dot, the compact button 26 high and at least 90 wide.
    const auto updateStack = std::dynamic_pointer_cast<platform::InsetView>(rowsOf(c.cards[0])[0])->content();
    // Positions in the update row's stack: subview 0 is the dot and subview 3 is the button, so
    // inserting a view before them shifts these indices.
    const auto& dot = updateStack->subviews()[0];
    EXPECT_EQ(topDownFrame(*dot).size, (platform::Size{8, 8}));
    EXPECT_EQ(dot->layer()->backgroundColor(), VNSettingsAppearance::systemRed());
    EXPECT_DOUBLE_EQ(dot->layer()->cornerRadius(), 4);
    // The button's height is pinned at 26, while its width may grow with the title as long as it
    // stays at least 90.
    const auto& updateButton = updateStack->subviews()[3];
    EXPECT_DOUBLE_EQ(topDownFrame(*updateButton).size.height, 26);
    EXPECT_GE(topDownFrame(*updateButton).size.width, 90);
    expectLayer(*updateButton, platform::Color::white(0, 0.05), platform::Color::white(0, 0.07), 8, "update button");

    // Action rows: at least 38 high, their own layer, titles never selectable.
    for (const char* id : {"settings.action.check_updates", "settings.action.restart"}) {
        // The button fills its whole row, so the row's layer is the visible button background
        // checked below.
        View& button = byId(id);
        View* row = button.superview();
        EXPECT_EQ(topDownFrame(button), topDownFrame(*row)) << "the button covers its row";
        EXPECT_GE(topDownFrame(*row).size.height, 38);
        expectLayer(*row, platform::Color::white(0, 0.035), platform::Color::white(0, 0.06), 8, id);
    }

    // Fonts and colours of the texts.
    auto* version = dynamic_cast<platform::TextField*>(&byId("settings.version"));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->font(), platform::Font::system(11, platform::Font::kRegular));
    // The version text joins the version with the build number in parentheses, as the expected
    // string shows.
    EXPECT_EQ(version->stringValue(), "Version 1.0.0 (1)");
    // All three links share the same font, colour, underline, link value and tooltip; their real
    // targets are chosen by the actions, not by the stored link value.
    for (const char* id : {"settings.link.website", "settings.link.twitter", "settings.link.contact"}) {
        auto* link = dynamic_cast<VNSelectableLinkTextField*>(&byId(id));
        ASSERT_TRUE(link) << id;
        EXPECT_EQ(link->font(), platform::Font::system(11, platform::Font::kMedium));
        EXPECT_EQ(link->textColor(), VNSettingsAppearance::systemBlue());
        EXPECT_TRUE(link->isUnderlined());
        EXPECT_EQ(link->link, "vennic://settings-link");
        EXPECT_EQ(link->toolTip, "Click to open");
    }
}

// Walks the whole tree and sorts every text field by its tag: fields carrying the controller's
// non-selectable tag are the action buttons' titles, and every other field must be selectable.
TEST_F(VNSettingsWindowTest, EveryLabelIsSelectableExceptTheActionRowTitles) {
    auto& c = controller();
    int titles = 0, labels = 0;
    std::function<void(View&)> walk = [&](View& v) {
        if (auto* field = dynamic_cast<platform::TextField*>(&v)) {
            if (field->tag() == VNSettingsWindowController::nonSelectableButtonTitleTag) {
                ++titles;
                EXPECT_FALSE(field->isSelectable()) << field->stringValue();
            } else {
                ++labels;
                EXPECT_TRUE(field->isSelectable()) << field->stringValue();
            }
        }
        for (const auto& child : v.subviews()) walk(*child);
    };
    walk(*c.rootView);
    // Exactly two tagged titles, one per action row; the label count only has a lower bound so new
    // labels don't break the test.
    EXPECT_EQ(titles, 2);
    EXPECT_GT(labels, 10);
}

// Each case rebuilds the controller after preparing the store, because the switches read their
// stored values only when the controller is built.
TEST_F(VNSettingsWindowTest, FreshUserSeesBothSwitchesOnAndTheStoredGestureMode) {
    struct Case {
        const char* name;
        std::optional<PropertyList> statusBar;
        std::optional<PropertyList> login;
        bool statusOn;
        bool loginOn;
    } cases[] = {
        {"fresh", {}, {}, true, true},
        {"stored off", PropertyList(false), PropertyList(false), false, false},
        {"not a Bool", PropertyList("no"), PropertyList(0), true, true},
    };
    for (const auto& c : cases) {
        // The controller is reset before the keys change, so the next call to shared builds a new
        // one that sees this case's values.
        VNSettingsWindowController::resetSharedForTesting();
        defaults().removeObjectForKey(kShowStatusBarIconKey);
        defaults().removeObjectForKey(kLaunchAtLoginKey);
        if (c.statusBar) defaults().set(kShowStatusBarIconKey, *c.statusBar);
        if (c.login) defaults().set(kLaunchAtLoginKey, *c.login);
        auto& controller = VNSettingsWindowController::shared();
        // Stored values that are not booleans, such as a string or a number, fall back to on, like
        // a missing key.
        EXPECT_EQ(controller.statusBarIconSwitch.lock()->isOn(), c.statusOn) << c.name;
        EXPECT_EQ(controller.launchAtLoginSwitch.lock()->isOn(), c.loginOn) << c.name;
        EXPECT_EQ(controller.gestureModePopup.lock()->indexOfSelectedItem(), 0) << c.name;
        EXPECT_EQ(controller.gestureModePopup.lock()->numberOfItems(), 4u) << c.name;
        // No update version is set in this test, so the card starts hidden in every case.
        EXPECT_TRUE(controller.updatePromptCard.lock()->isHidden()) << c.name;
    }
}

// The appearance is read from the environment when the controller is built; restoring the
// environment and showing the window afterwards must not recolour it.
TEST_F(VNSettingsWindowTest, DarkAppearanceIsPickedOnceAtBuild) {
    vntest::ScopedEnvironment environment;
    environment.set("VENNIC_APPEARANCE", "dark");
    auto& c = controller();
    EXPECT_EQ(c.rootView->layer()->backgroundColor(), platform::Color::white(0.14));
    expectLayer(*c.cards[1], platform::Color::white(1, 0.045), platform::Color::white(1, 0.06), 12, "dark card");
    environment.restore();
    c.show();
    EXPECT_EQ(c.rootView->layer()->backgroundColor(), platform::Color::white(0.14)) << "kept as built";
}

// Sections and actions.

TEST_F(VNSettingsWindowTest, GestureRowsFollowTheModeAndTheTrust) {
    using Mode = GestureMode;
    // Each case lists the expected visibility of the gesture rows and separators by index; the
    // status key, when given, is looked up in the localized texts and compared with the status
    // label.
    struct Case {
        const char* name;
        Mode mode;
        std::optional<bool> trusted;   // none: the machine's own answer, here no touchpad at all
        std::vector<bool> rows;        // header, hint, status, button, help shown
        std::vector<bool> separators;  // between them
        const char* statusKey;
    } cases[] = {
        {"off", Mode::off, false, {true, false, false, false, false}, {false, false, false, false}, nullptr},
        {"on, trusted", Mode::fiveFinger, true, {true, true, true, false, false}, {true, true, false, false},
         "settings.permission.granted"},
        {"on, not trusted", Mode::fourFinger, false, {true, true, true, true, true}, {true, true, true, true},
         "settings.permission.denied"},
        {"on, no touchpad", Mode::fourFinger, std::nullopt, {true, false, true, false, false},
         {true, false, false, false}, "settings.permission.no_touchpad"},
    };
    // The input directory holds one device file that isn't a touchpad, so the nullopt case, which
    // asks the machine, finds no touchpad and reports that instead of a trust state.
    vntest::TempDir inputDevices;
    inputDevices.write("event0", "not a touchpad");
    platform::TouchpadSource::shared().setInputDirectoryForTesting(inputDevices.str());
    auto& c = controller();
    for (const auto& k : cases) {
        platform::setAccessibilityTrustedForTesting(k.trusted);
        VNPinchGestureManager::shared().setGestureMode(k.mode, false);
        c.refreshGestureSection();
        // The trust override posts nothing, so each case calls refresh itself before reading row
        // visibility.
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(!c.gestureRowContainers[i]->isHidden(), k.rows[i]) << k.name << " row " << i;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(!c.gestureRowSeparators[i]->isHidden(), k.separators[i]) << k.name << " separator " << i;
        }
        if (k.statusKey) {
            EXPECT_EQ(c.gesturePermissionStatusLabel.lock()->stringValue(), localizedText(k.statusKey)) << k.name;
        }
        // The popup's item order matches the mode enum, so the selected index must equal the
        // mode's integer value.
        EXPECT_EQ(c.gestureModePopup.lock()->indexOfSelectedItem(), static_cast<int>(k.mode)) << k.name;
    }

    // A touchpad that may not be read arrives while the window is visible: the status says so.
    c.show();
    // A second device file is added and marked unreadable, so the touchpad source now reports a
    // touchpad whose access is denied.
    platform::TouchpadSource::shared().denyAccessForTesting(inputDevices.write("event1", "").string());
    // The trust-changed notification is what makes a visible window rebuild the section; no
    // refresh is called here.
    platform::NotificationCenter::defaultCenter().post(VNAccessibilityTrustChanged, &VNPinchGestureManager::shared());
    EXPECT_EQ(c.gesturePermissionStatusLabel.lock()->stringValue(), localizedText("settings.permission.denied"));
    EXPECT_FALSE(c.gestureRowContainers[4]->isHidden()) << "with the steps to allow access";
    // Cleared so the denied device doesn't leak into the trust case that follows.
    platform::TouchpadSource::shared().resetForTesting();

    // Granted while the window is visible: the trust notification brings the rows in line.
    c.show();
    // With trust granted, the button and help rows and separator 2 hide again once the same
    // notification arrives.
    platform::setAccessibilityTrustedForTesting(true);
    platform::NotificationCenter::defaultCenter().post(VNAccessibilityTrustChanged, &VNPinchGestureManager::shared());
    EXPECT_TRUE(c.gestureRowContainers[3]->isHidden());
    EXPECT_TRUE(c.gestureRowContainers[4]->isHidden());
    EXPECT_TRUE(c.gestureRowSeparators[2]->isHidden());
    EXPECT_EQ(c.gesturePermissionStatusLabel.lock()->stringValue(), localizedText("settings.permission.granted"));
}

// Choosing a popup item writes the gesture mode; with trust off, a prompt is expected only for the
// finger modes.
TEST_F(VNSettingsWindowTest, PopupChoiceSetsTheModeAndPromptsOnlyForFingerModes) {
    auto& c = controller();
    auto popup = c.gestureModePopup.lock();
    platform::setAccessibilityTrustedForTesting(false);
    // The prompt counter is compared with its value at this point, not with zero, since earlier
    // steps may already have prompted.
    const int prompts = platform::accessibilityPromptCountForTesting();
    popup->chooseItemAtIndex(0);
    EXPECT_EQ(VNPinchGestureManager::shared().gestureMode(), GestureMode::off);
    EXPECT_EQ(platform::accessibilityPromptCountForTesting(), prompts) << "off never prompts";
    // With the mode off only the header row stays; rows 1 to 4 and all separators hide.
    for (size_t i = 1; i < 5; ++i) EXPECT_TRUE(c.gestureRowContainers[i]->isHidden());
    for (const auto& separator : c.gestureRowSeparators) EXPECT_TRUE(separator->isHidden());

    popup->chooseItemAtIndex(3);
    EXPECT_EQ(VNPinchGestureManager::shared().gestureMode(), GestureMode::fourOrFiveFingers);
    // The stored preference is the mode's name as a string, not the popup index.
    EXPECT_EQ(defaults().stringForKey(kPinchGestureModeKey), "fourOrFiveFingers");
    EXPECT_EQ(platform::accessibilityPromptCountForTesting(), prompts + 1);
    // Trust is still off, so every gesture row is shown, including the button and the help steps.
    for (const auto& row : c.gestureRowContainers) EXPECT_FALSE(row->isHidden());
}

// Clicking the switch stores the new value and posts a notification carrying it; the observer
// records each posted value in order.
TEST_F(VNSettingsWindowTest, StatusBarSwitchIsSharedAndRefreshedOnlyWhileVisible) {
    auto& c = controller();
    std::vector<bool> posted;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        VNShowStatusBarIconChanged, nullptr, [&](const platform::Notification& n) {
            // The notification's show value is unwrapped twice, so a notification without a
            // boolean show value would fail here.
            posted.push_back(n.value("show")->boolValue().value());
        });
    auto control = c.statusBarIconSwitch.lock();
    control->performClick();
    EXPECT_FALSE(control->isOn());
    // Only the click's own notification is seen: one false.
    EXPECT_EQ(posted, std::vector<bool>{false});
    EXPECT_EQ(defaults().objectForKey(kShowStatusBarIconKey), std::optional<PropertyList>(false));

    // Hidden window: a change elsewhere leaves the switch alone until the window shows again.
    defaults().set(kShowStatusBarIconKey, PropertyList(true));
    // The window is hidden, so this notification leaves the switch off even though the store now
    // says true.
    platform::NotificationCenter::defaultCenter().post(VNShowStatusBarIconChanged, nullptr, {{"show", true}});
    EXPECT_FALSE(control->isOn());
    // Showing the window re-reads the store, which brings the switch to on.
    c.show();
    EXPECT_TRUE(control->isOn());
    defaults().set(kShowStatusBarIconKey, PropertyList(false));
    platform::NotificationCenter::defaultCenter().post(VNShowStatusBarIconChanged, nullptr, {{"show", false}});
    EXPECT_FALSE(control->isOn()) << "a visible window follows at once";
    // Removed so the observer, which captures this test's local vector, is not called after the
    // test ends.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// Each case starts the switch in a given state, clicks it once and lets the handler succeed or
// fail. On failure the switch goes back to where it started, and the store holds the final state.
TEST_F(VNSettingsWindowTest, FailedLoginItemChangeFlipsTheSwitchBack) {
    struct Case {
        bool startOn;
        bool works;
        bool endOn;
    } cases[] = {{false, true, true}, {false, false, false}, {true, true, false}, {true, false, true}};
    auto& c = controller();
    auto control = c.launchAtLoginSwitch.lock();
    for (const auto& k : cases) {
        std::vector<bool> calls;
        VNSettingsWindowController::loginItemHandlerForTesting() = [&](bool on) {
            calls.push_back(on);
            return k.works;
        };
        // Setting the state directly must not call the handler, because exactly one call is
        // expected per case.
        control->setOn(k.startOn);
        control->performClick();
        // The handler receives the flipped value: starting off, it is asked to turn on.
        EXPECT_EQ(calls, std::vector<bool>{!k.startOn});
        EXPECT_EQ(control->isOn(), k.endOn);
        EXPECT_EQ(defaults().objectForKey(kLaunchAtLoginKey), std::optional<PropertyList>(k.endOn));
    }
}

// The card follows the available version even while the window is hidden; an empty string and a
// missing version both hide it and clear the label.
TEST_F(VNSettingsWindowTest, UpdateCardFollowsTheAvailableVersionEvenWhileHidden) {
    auto& c = controller();
    auto card = c.updatePromptCard.lock();
    struct Case {
        std::optional<std::string> version;
        bool shown;
        std::string text;
    } cases[] = {{"2.0", true, "Version 2.0 is available"}, {"", false, ""}, {std::nullopt, false, ""}};
    for (const auto& k : cases) {
        VNUpdateManager::shared().setAvailableUpdateVersion(k.version);
        EXPECT_EQ(!card->isHidden(), k.shown);
        EXPECT_EQ(c.updatePromptLabel.lock()->stringValue(), k.text);
    }
    // Showing the window counts the version as seen.
    VNUpdateManager::shared().setAvailableUpdateVersion("2.1");
    // An unseen version shows the badge; showing the window marks it seen and clears the badge.
    EXPECT_TRUE(VNUpdateManager::shared().shouldShowUpdateBadge());
    c.show();
    EXPECT_FALSE(VNUpdateManager::shared().shouldShowUpdateBadge());
}

// The template's two placeholders take the local date and time with its zone, then the version.
// The subject and body are percent-encoded: space becomes %20, & becomes %26, = becomes %3D, ?
// becomes %3F, + becomes %2B and a newline becomes %0A, while the colon and parentheses stay as
// they are.
TEST_F(VNSettingsWindowTest, ContactMailCarriesDateZoneAndVersionPercentEncoded) {
    vntest::ScopedEnvironment environment;
    // The POSIX zone one hour east of UTC turns 13:05:09 UTC into 14:05:09, written with the
    // offset as GMT+01:00; tzset is called so the C library picks up the change.
    environment.set("TZ", "CET-1");
    ::tzset();
    // 9 March 2025, 13:05:09 UTC.
    const auto when = std::chrono::system_clock::from_time_t(1741525509);
    const std::string url = VNSettingsWindowController::contactMailURL(
        "help@example.org", "Hi & ask=?+", "Date: %@\nVersion: %@", "1.4 (12)", when);
    EXPECT_EQ(url,
              "mailto:help@example.org?subject=Hi%20%26%20ask%3D%3F%2B"
              "&body=Date:%202025-03-09%2014:05:09%20GMT%2B01:00%0AVersion:%201.4%20(12)");
    // Restored and re-read so later tests format times in the machine's own zone.
    environment.restore();
    ::tzset();
}

// The press is always at (12, 10). Moving 3 points straight down still opens, but 2.2 along each
// axis does not, although neither axis reaches 3, so the tolerance behaves like a straight-line
// distance of about 3.11. Command is allowed; Shift, Control, Option and a double click are not.
TEST_F(VNSettingsWindowTest, LinksOpenOnlyOnAPlainSingleClick) {
    auto& c = controller();
    c.show();
    auto* link = dynamic_cast<VNSelectableLinkTextField*>(&byId("settings.link.website"));
    ASSERT_TRUE(link);
    using namespace platform::modifier;
    struct Case {
        const char* name;
        platform::Point up;
        int clicks;
        uint64_t modifiers;
        bool opens;
    } cases[] = {
        {"plain", {12, 10}, 1, 0, true},
        {"with Command", {12, 10}, 1, kCommand, true},
        {"moved 3 points", {12, 13}, 1, 0, true},
        {"moved more", {14.2, 12.2}, 1, 0, false},
        {"double click", {12, 10}, 2, 0, false},
        {"Shift", {12, 10}, 1, kShift, false},
        {"Control", {12, 10}, 1, kControl, false},
        {"Option", {12, 10}, 1, kOption, false},
    };
    for (const auto& k : cases) {
        // Recording is turned on again in every case, which the checks below rely on to start each
        // case with an empty record list.
        platform::Workspace::shared().setRecordsOpensForTesting(true);
        link->mouseDown(platform::Event::mouse(platform::EventType::LeftMouseDown, {12, 10}, c.window().get(), k.clicks, k.modifiers));
        // The up event carries the same click count and modifiers as the down event; only its
        // position changes.
        link->mouseUp(platform::Event::mouse(platform::EventType::LeftMouseUp, k.up, c.window().get(), k.clicks, k.modifiers));
        const auto& opens = platform::Workspace::shared().openRecordsForTesting();
        EXPECT_EQ(!opens.empty(), k.opens) << k.name;
        if (!opens.empty()) {
            // Whatever the link's stored value, the website link opens the controller's web site
            // address.
            EXPECT_EQ(opens.front().target, VNSettingsWindowController::websiteAddress) << k.name;
        }
    }
}

// Escape and Control with lowercase w hide the window; adding Shift to either stops it, as does w
// with no modifier.
TEST_F(VNSettingsWindowTest, EscapeAndControlWCloseTheWindowOtherKeysDoNot) {
    auto& c = controller();
    using namespace platform::modifier;
    struct Case {
        const char* name;
        uint16_t keyCode;
        const char* characters;
        uint64_t modifiers;
        bool closes;
    } cases[] = {
        {"Escape", platform::keycode::kEscape, "\x1b", 0, true},
        {"Ctrl+W", 13, "w", kControl, true},
        {"Ctrl+Shift+W", 13, "W", kControl | kShift, false},
        {"W alone", 13, "w", 0, false},
        {"Shift+Escape", platform::keycode::kEscape, "\x1b", kShift, false},
    };
    for (const auto& k : cases) {
        // Shown again at the start of each case, since the previous case may have hidden it.
        c.show();
        // From a link's text too, which takes the keyboard once clicked.
        auto& link = byId("settings.link.contact");
        // A link is made first responder so the shortcut must work while a text field holds the
        // keyboard.
        c.window()->makeFirstResponder(&link);
        platform::Application::shared().sendEvent(
            platform::Event::key(platform::EventType::KeyDown, k.keyCode, k.characters, k.modifiers, c.window().get()));
        EXPECT_EQ(!c.window()->isVisible(), k.closes) << k.name;
        // Hiding must never close the window, so the next show reuses it.
        EXPECT_FALSE(c.window()->isClosed()) << k.name << ": kept for the next show";
    }
}

TEST_F(VNSettingsWindowTest, AClickedLinkDoesNotStaySelectedADragKeepsItsSelection) {
    auto& c = controller();
    c.show();
    auto& link = byId("settings.link.website");
    // A nil target converts to window coordinates, which the events sent through the application
    // expect.
    const platform::Rect frame = link.convertRectTo(link.bounds(), nullptr);
    const platform::Point at{frame.midX(), frame.midY()};
    auto& app = platform::Application::shared();
    const auto press = [&](platform::Point down, platform::Point up) {
        app.sendEvent(platform::Event::mouse(platform::EventType::LeftMouseDown, down, c.window().get()));
        app.sendEvent(platform::Event::mouse(platform::EventType::LeftMouseUp, up, c.window().get()));
    };
    // Down and up at the same point count as a click: the link opens once, its selection is
    // dropped and the window itself becomes first responder again.
    press(at, at);
    EXPECT_EQ(platform::Workspace::shared().openRecordsForTesting().size(), 1u) << "the click opened the link";
    auto* field = dynamic_cast<platform::TextField*>(&link);
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->isEditing()) << "no selection left behind";
    EXPECT_EQ(c.window()->firstResponder(), c.window().get());

    // A 10-point move selects the text instead of opening, so the open count stays at 1.
    press(at, {at.x + 10, at.y});
    EXPECT_TRUE(field->isEditing()) << "a drag over the text selects it, to be copied";
    EXPECT_EQ(platform::Workspace::shared().openRecordsForTesting().size(), 1u);
}

// The drag starts once the pointer is 3 points from the press, measured like the link tolerance,
// and at most once per press; the handler replaces the real drag session so requests can be
// inspected.
TEST_F(VNSettingsWindowTest, IconDragStartsAtThreePointsOncePerPress) {
    auto& c = controller();
    VNDraggableAppIconView* icon = nullptr;
    std::function<void(View&)> walk = [&](View& v) {
        if (auto* found = dynamic_cast<VNDraggableAppIconView*>(&v)) icon = found;
        for (const auto& child : v.subviews()) walk(*child);
    };
    walk(*c.rootView);
    ASSERT_TRUE(icon);
    std::vector<VNAppDragRequest> drags;
    VNDraggableAppIconView::dragHandler() = [&](const VNAppDragRequest& r) { drags.push_back(r); };
    using platform::EventType;
    icon->mouseDown(platform::Event::mouse(EventType::LeftMouseDown, {10, 10}, c.window().get()));
    icon->mouseDragged(platform::Event::mouse(EventType::LeftMouseDragged, {12, 10}, c.window().get()));
    // 2 points from the press, below the threshold.
    EXPECT_TRUE(drags.empty()) << "2 points is not a drag";
    icon->mouseDragged(platform::Event::mouse(EventType::LeftMouseDragged, {13, 10}, c.window().get()));
    // Already dragging this press, so a further move adds no second request.
    icon->mouseDragged(platform::Event::mouse(EventType::LeftMouseDragged, {30, 10}, c.window().get()));
    ASSERT_EQ(drags.size(), 1u) << "one drag per press";
    // The request copies the bundle's resource path as a file URL, carries an image and asks to
    // animate back if cancelled.
    EXPECT_EQ(drags[0].fileURL, platform::Workspace::fileURLFromPath(platform::Bundle::main().resourcePath()));
    EXPECT_TRUE(drags[0].copies);
    EXPECT_TRUE(drags[0].animatesBackWhenCancelled);
    EXPECT_TRUE(drags[0].image);
    icon->mouseUp(platform::Event::mouse(EventType::LeftMouseUp, {30, 10}, c.window().get()));
    // Cleared because the handler captures this test's local vector.
    VNDraggableAppIconView::dragHandler() = nullptr;
}

TEST_F(VNSettingsWindowTest, ActionsReachTheirTargets) {
    auto& c = controller();
    c.show();
    // Restart: a failure shows the alert and the launcher stays.
    VNSettingsWindowController::relaunchHandlerForTesting() = [] { return false; };
    dynamic_cast<platform::Button&>(byId("settings.action.restart")).performClick();
    ASSERT_EQ(platform::Alert::shownAlerts().size(), 1u);
    EXPECT_EQ(platform::Alert::shownAlerts()[0]->messageText, localizedText("alert.restart_failed.title"));
    EXPECT_EQ(platform::Alert::shownAlerts()[0]->informativeText, localizedText("alert.restart_failed.body"));
    // Closed before the second click so the empty check only sees alerts from that click.
    platform::Alert::closeAllForTesting();
    VNSettingsWindowController::relaunchHandlerForTesting() = [] { return true; };
    dynamic_cast<platform::Button&>(byId("settings.action.restart")).performClick();
    EXPECT_TRUE(platform::Alert::shownAlerts().empty());

    // The privacy-pane button opens the explanation of touchpad access.
    dynamic_cast<platform::Button&>(byId("settings.button.open_accessibility")).performClick();
    EXPECT_TRUE(VNAccessibilityHelp::currentAlert());
    platform::Alert::closeAllForTesting();

    // Both web links open the web site; the contact link hands a mailto URL on.
    c.openXProfile();
    c.contactSupport();
    const auto& opens = platform::Workspace::shared().openRecordsForTesting();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].target, "https://vennic.example");
    EXPECT_EQ(opens[1].target.rfind("mailto:support@vennic.example?subject=", 0), 0u) << opens[1].target;

    // Check for updates goes to the update manager (which starts the updater for it).
    dynamic_cast<platform::Button&>(byId("settings.action.check_updates")).performClick();
    EXPECT_TRUE(VNUpdateManager::shared().didStart);
}

}  // namespace
