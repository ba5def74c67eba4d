/*
 * Checks the alerts StandardUserDriver shows for an update. The offer names both versions and
 * shows the release notes as plain text. Each button maps to a UserChoice, and cancel gives
 * dismiss. Over-long notes and versions are cut at a character boundary, and a snapshot display
 * can paint the alert. Answers arrive only after a turn, so each test calls turn before reading
 * them. TearDown closes every alert before the base teardown, so a failed case leaves none open
 * for the next test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/paint/SnapshotDisplay.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Button.h"
#include "platform/update/StandardUserDriver.h"
#include "tests/platform/UiFixture.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Alert;
using platform::update::StandardUserDriver;
using platform::update::UpdateItem;
using platform::update::UserChoice;

class UpdateAlertTest : public vntest::UiTest {
protected:
    void TearDown() override {
        Alert::closeAllForTesting();
        UiTest::TearDown();
    }
    // The notes hold tags that must appear word for word in the alert.
    static UpdateItem item() {
        UpdateItem i;
        i.version = "20";
        i.displayVersion = "2.0";
        i.releaseNotes = "Folders open faster.\nSearch finds initials. <b>Tags</b> stay text.";
        return i;
    }
};

TEST_F(UpdateAlertTest, OfferShowsBothVersionsAndNotesAndMapsEachButton) {
    struct Case {
        size_t button;
        UserChoice choice;
    } cases[] = {{0, UserChoice::install}, {1, UserChoice::dismiss}, {2, UserChoice::skip}};
    for (const auto& c : cases) {
        StandardUserDriver driver;
        std::optional<UserChoice> answer;
        driver.showUpdateFound(item(), "1.0", [&](UserChoice choice) { answer = choice; });
        const auto alert = driver.currentAlert();
        ASSERT_TRUE(alert);
        EXPECT_NE(alert->informativeText.find("2.0"), std::string::npos);
        EXPECT_NE(alert->informativeText.find("1.0"), std::string::npos);
        EXPECT_NE(alert->informativeText.find("<b>Tags</b> stay text."), std::string::npos) << "notes are plain text";
        ASSERT_EQ(alert->buttons().size(), 3u);
        EXPECT_EQ(alert->buttons()[0]->title(), platform::Bundle::main().localizedString("update.alert.install"));
        // The third button must start at least kPadding from the left edge, so the alert grew wide
        // enough for all three.
        EXPECT_GE(alert->buttons()[2]->frame().minX(), Alert::kPadding) << "the alert widens for its three buttons";
        alert->choose(c.button);
        turn();
        EXPECT_EQ(answer, c.choice);
        EXPECT_FALSE(driver.currentAlert());
    }
}

TEST_F(UpdateAlertTest, EscapeRemindsLaterAndLongNotesAreCut) {
    StandardUserDriver driver;
    UpdateItem long_ = item();
    // The two-byte é starts one byte before kMaximumNotesBytes and so crosses the limit. The cut
    // must drop it whole and lose the text after it.
    long_.releaseNotes = std::string(StandardUserDriver::kMaximumNotesBytes - 1, 'a') + "é and more";
    std::optional<UserChoice> answer;
    driver.showUpdateFound(long_, "1.0", [&](UserChoice choice) { answer = choice; });
    const std::string& text = driver.currentAlert()->informativeText;
    EXPECT_EQ(text.find("and more"), std::string::npos);
    EXPECT_EQ(text.find("\xC3"), std::string::npos) << "no half character is left";
    driver.currentAlert()->cancel();
    turn();
    EXPECT_EQ(answer, UserChoice::dismiss);
}

TEST_F(UpdateAlertTest, AnOverLongVersionIsCutAsNotesAre) {
    StandardUserDriver driver;
    UpdateItem huge = item();
    huge.releaseNotes.clear();
    // One pass makes the display version huge. The other leaves it empty and makes the version
    // itself huge. Either way the offer stays short, keeps "1.0" and shows the ellipsis.
    for (const bool display : {true, false}) {
        // 900 KB of version, a two-byte character across the cut.
        const std::string version = std::string(StandardUserDriver::kMaximumVersionBytes - 1, '9') + "é" +
                                    std::string(900 * 1024, '9');
        huge.displayVersion = display ? version : "";
        huge.version = display ? "20" : version;
        driver.showUpdateFound(huge, "1.0", nullptr);
        const std::string offer = driver.currentAlert()->informativeText;
        EXPECT_LT(offer.size(), 200u) << display;
        EXPECT_NE(offer.find("1.0"), std::string::npos) << "the running version still shows";
        EXPECT_EQ(offer.find("\xC3"), std::string::npos) << "no half character is left";
        EXPECT_NE(offer.find("…"), std::string::npos);
        // The unavailable alert's message must be bounded too. cancel and turn close it before the
        // next pass.
        driver.showInstallUnavailable(huge, "Cannot write.");
        EXPECT_LT(driver.currentAlert()->messageText.size(), 200u) << display;
        driver.currentAlert()->cancel();
        turn();
    }
}

TEST_F(UpdateAlertTest, HeadlessDisplayPaintsTheUpdateAlert) {
    vntest::TempDir dir;
    const char* wanted = std::getenv(platform::SnapshotDisplay::kEnvironmentVariable);
    // Shots go to the folder named by the environment variable when it is set and not empty, else
    // to a temporary folder.
    const std::string folder = wanted && *wanted ? std::string(wanted) : (dir.path() / "shots").string();
    std::ostringstream printed;
    auto& display = platform::SnapshotDisplay::install(folder, &printed);
    StandardUserDriver driver;
    driver.showUpdateFound(item(), "1.0.0", nullptr);
    // The turn lets the display paint the alert, so at least one file must have been written.
    turn();
    EXPECT_FALSE(display.writtenPaths().empty());
    platform::SnapshotDisplay::uninstall();
}

}  // namespace
