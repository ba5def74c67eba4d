/*
 * Checks that a program identity's names reach every place derived from them: the defaults file
 * under the config folder, the autostart entry, the socket folder under the runtime folder, and
 * the product name in update texts. A scoped identity swaps the identity for one test. The fixture
 * points XDG_CONFIG_HOME and XDG_RUNTIME_DIR into a temporary folder so the expected paths can be
 * built from it. The file also covers how folder names are made from program names and how missing
 * values in an info dictionary are filled from a fallback.
 */
#include "platform/foundation/ProgramIdentity.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/foundation/LoginItem.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/LauncherSocket.h"
#include "platform/update/UpdateText.h"
#include "tests/support/Environment.h"
#include "tests/support/Identity.h"
#include "tests/support/TempDir.h"

namespace {

using platform::ProgramIdentity;

// The user's folders in a temporary place, so the names the identity gives can be read as paths.
class ProgramIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The config folder is only named here, not created; the runtime folder is created.
        environment.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
        environment.set("XDG_RUNTIME_DIR", dir.mkdir("runtime").string());
    }

    std::string config(const std::string& relative) const { return (dir.path() / "config" / relative).string(); }
    std::string runtime(const std::string& relative) const { return (dir.path() / "runtime" / relative).string(); }

    vntest::ScopedEnvironment environment;
    vntest::TempDir dir;
};

// Stored files and the trigger rely on these names: they must stay what they are.
TEST_F(ProgramIdentityTest, TheLaunchersInfoPlistGivesItsNames) {
    const ProgramIdentity identity = vntest::launcherIdentity();
    const struct {
        const char* what;
        std::string actual;
        std::string expected;
    } cases[] = {
        {"name", identity.name, "VennicServer"},
        {"display name", identity.displayName, "Vennic"},
        {"bundle identifier", identity.bundleIdentifier, "com.vennic.server"},
        {"URL scheme", identity.urlScheme, "vennic"},
        {"folder name", identity.folderName, "vennic"},
        {"defaults file", identity.defaultsFileName(), "com.vennic.server.plist"},
        {"autostart entry", identity.autostartFileName(), "vennic-server.desktop"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;

    vntest::ScopedProgramIdentity scoped(identity);
    EXPECT_EQ(platform::UserDefaults::standardFilePath(), config("vennic/com.vennic.server.plist"));
    // The autostart name vennic-server follows folderNameFor of the name, not the folder name
    // vennic.
    EXPECT_EQ(platform::LoginItem().entryPath(), config("autostart/vennic-server.desktop"));
    // Sockets live under <runtime>/<folder name>/, and the launcher's socket name resolves to
    // server.sock there.
    EXPECT_EQ(platform::socketPath(platform::kLauncherSocketName), runtime("vennic/server.sock"));
}

TEST_F(ProgramIdentityTest, AnotherIdentityNamesEveryPlaceAfresh) {
    ProgramIdentity other;
    other.name = "OtherTool";
    // The percent sign in the display name exercises the pattern escaping below.
    other.displayName = "Other 100%";
    other.bundleIdentifier = "org.example.other";
    other.urlScheme = "other";
    other.folderName = "other-tool";
    vntest::ScopedProgramIdentity scoped(other);

    EXPECT_EQ(platform::UserDefaults::standardFilePath(), config("other-tool/org.example.other.plist"));
    platform::LoginItem item;
    item.setExecutablePathForTesting("/usr/bin/other");
    EXPECT_EQ(item.entryPath(), config("autostart/other-tool.desktop"));
    ASSERT_TRUE(item.registerItem());
    // registerItem writes the entry file, and its Name= line carries the display name unchanged.
    EXPECT_NE(vntest::readFile(item.entryPath()).find("\nName=Other 100%\n"), std::string::npos);
    EXPECT_EQ(platform::socketPath("peer.sock"), runtime("other-tool/peer.sock"));

    // Texts the resources lack name the product; in a pattern its percent sign stays one.
    EXPECT_EQ(platform::update::updateText("no.such.key", "Quit {product} and open {product} again."),
              "Quit Other 100% and open Other 100% again.");
    // As a pattern, the display name's % becomes %% so that a later format step reads one literal
    // percent, while the pattern's own %@ stays a placeholder.
    EXPECT_EQ(platform::update::updateText("no.such.key", "{product} %@", true), "Other 100%% %@");
}

TEST_F(ProgramIdentityTest, WithoutARuntimeFolderTheSocketsLiveInAPrivateTmpFolder) {
    // The process id keeps the /tmp folder's name apart from other runs.
    ProgramIdentity other = ProgramIdentity::named("identity-test-" + std::to_string(::getpid()));
    vntest::ScopedProgramIdentity scoped(other);
    // Unsetting the variable after the identity is in place makes socketDirectory fall back to
    // /tmp/<folder name>-<effective user id>.
    environment.unset("XDG_RUNTIME_DIR");
    const std::string expected = "/tmp/" + other.folderName + "-" + std::to_string(::geteuid());
    EXPECT_EQ(platform::socketDirectory(), expected);
    // Removes that folder afterwards, if it exists and is empty.
    std::filesystem::remove(expected);
}

TEST(ProgramIdentity, FolderNamesAreLowerCaseWordsJoinedByHyphens) {
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {
        {"Vennic", "vennic"},
        {"VennicServer", "vennic-server"},
        {"My App", "my-app"},
        {"tests_platform", "tests-platform"},
        {"  Two  Spaces ", "two-spaces"},
        {"Tool2Go", "tool2-go"},
        {"Café", "café"},
        {"", "program"},
        {"../..", "program"},
    };
    // A capital letter starts a new word, as does a capital after a digit. Spaces and underscores
    // separate words, and runs of separators and separators at the edges collapse. Non-ASCII
    // letters stay. A name with no usable word, such as an empty one or ../.., becomes program.
    for (const auto& c : cases) EXPECT_EQ(ProgramIdentity::folderNameFor(c.name), c.folder) << c.name;
}

TEST(ProgramIdentity, ValuesTheInfoDictionaryLacksComeFromTheFallback) {
    const ProgramIdentity fallback = ProgramIdentity::named("fallback");
    // An empty property list, which is not a dictionary, gives back the whole fallback.
    EXPECT_EQ(ProgramIdentity::fromInfoDictionary(platform::PropertyList(), fallback), fallback);

    platform::PropertyList::Dictionary info;
    info["CFBundleName"] = "SomeTool";
    // The first URL type has no scheme list and the second's first scheme is empty, so the scheme
    // chosen is some.
    info["CFBundleURLTypes"] = platform::PropertyList::Array{
        platform::PropertyList::Dictionary{{"CFBundleURLName", "no schemes"}},
        platform::PropertyList::Dictionary{{"CFBundleURLSchemes", platform::PropertyList::Array{"", "some"}}},
    };
    const ProgramIdentity identity = ProgramIdentity::fromInfoDictionary(info, fallback);
    EXPECT_EQ(identity.name, "SomeTool");
    EXPECT_EQ(identity.displayName, "SomeTool") << "the display name defaults to the name";
    EXPECT_EQ(identity.folderName, "some-tool");
    // The dictionary has no CFBundleIdentifier, so the fallback's value is taken.
    EXPECT_EQ(identity.bundleIdentifier, "fallback");
    EXPECT_EQ(identity.urlScheme, "some") << "the first scheme that is not empty";
}

}  // namespace
