/*
 * Checks expandExecLine, which splits a desktop-entry Exec line into an argument vector and puts
 * the URL in place of its field code, against a table of lines and expected results; nullopt marks
 * a line the function rejects.
 */
#include "platform/services/SchemeHandler.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Arguments = std::optional<std::vector<std::string>>;

// The URL always arrives as exactly one argument, whatever it holds: no shell splits or expands it.
TEST(SchemeHandler, ExecLinesSplitByTheDesktopEntryRules) {
    // The URL holds shell syntax and a space, so any wrong split or expansion would show up as
    // extra or altered arguments.
    const std::string url = "vennic://show?a=$(touch x) b";
    struct Case {
        const char* exec;
        Arguments arguments;
    };
    // Per these cases, %u, %U and %F take the URL, %i and %c drop out, %% gives a percent sign,
    // and backslash escapes apply inside double quotes.
    const Case cases[] = {
        {"VennicServer %u", std::vector<std::string>{"VennicServer", url}},
        {"\"/opt/My App/run\" --open=%u %i %c", std::vector<std::string>{"/opt/My App/run", "--open=" + url}},
        {R"("/a \"q\" \$b" 100%%)", std::vector<std::string>{R"(/a "q" $b)", "100%"}},
        {R"("run\sme" %F)", std::vector<std::string>{"run me", url}},
        {"run \"\" %U", std::vector<std::string>{"run", "", url}},
        {"run", std::vector<std::string>{"run"}},
        {"\"unterminated %u", std::nullopt},
        {"%u", std::vector<std::string>{url}},
        {"", std::nullopt},
        {"%k", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::expandExecLine(c.exec, url), c.arguments) << c.exec;
}

}  // namespace
