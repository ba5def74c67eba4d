// The entry of every test program. The tests run as the launcher: with its identity, read from the
// resources' Info.plist as the launcher does at start-up. Besides running the tests it checks that no
// test leaves the process environment or the program's identity changed: either left behind would
// make every later test depend on the order the tests run in. Such a test is named, the environment
// and identity are put back for the tests after it, and the program fails.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/foundation/ProgramIdentity.h"
#include "tests/support/Environment.h"
#include "tests/support/Identity.h"

extern char** environ;

namespace {

using Environment = std::map<std::string, std::string>;

Environment environmentNow() {
    Environment variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

class EnvironmentLeakCheck : public ::testing::EmptyTestEventListener {
public:
    bool leaked() const { return leaked_; }

private:
    void OnTestStart(const ::testing::TestInfo&) override {
        before_ = environmentNow();
        identity_ = platform::ProgramIdentity::current();
    }

    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (platform::ProgramIdentity::current() != identity_) {
            leaked_ = true;
            std::fprintf(stderr, "[  LEAKED  ] %s.%s left the program's identity changed\n", test.test_suite_name(),
                         test.name());
            platform::ProgramIdentity::setCurrent(identity_);
        }
        const Environment after = environmentNow();
        if (after == before_) return;
        leaked_ = true;
        std::string names;
        for (const auto& [key, value] : after) {
            const auto old = before_.find(key);
            if (old == before_.end() || old->second != value) names += " " + key;
        }
        for (const auto& [key, value] : before_) {
            if (!after.count(key)) names += " " + key;
        }
        std::fprintf(stderr, "[  LEAKED  ] %s.%s left the environment changed:%s\n", test.test_suite_name(),
                     test.name(), names.c_str());
        for (const auto& [key, value] : after) {
            if (!before_.count(key)) ::unsetenv(key.c_str());
        }
        for (const auto& [key, value] : before_) ::setenv(key.c_str(), value.c_str(), 1);
    }

    Environment before_;
    platform::ProgramIdentity identity_;
    bool leaked_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    // Pictures are told apart by the machine's file type database, which GIO finds in the data
    // folders the environment names when it is first asked and looks for again there whenever one
    // of them changed. Asked now, before a test points those folders into a temporary world, it
    // keeps the machine's own for the whole run.
    g_free(g_content_type_guess(nullptr, reinterpret_cast<const guchar*>("\x89PNG\r\n\x1a\n"), 8, nullptr));
    vntest::shareMediaRegistry();
    platform::ProgramIdentity::setCurrent(vntest::launcherIdentity());
    auto* check = new EnvironmentLeakCheck();  // owned by the listener list
    ::testing::UnitTest::GetInstance()->listeners().Append(check);
    const int result = RUN_ALL_TESTS();
    return check->leaked() ? 1 : result;
}
