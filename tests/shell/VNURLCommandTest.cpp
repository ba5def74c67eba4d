/*
 * Table-driven tests of commandForURL. Each CommandCase pairs a URL with the command it should map
 * to, or nullopt when the URL must be ignored. Three instantiations split the cases into accepted
 * hosts, well-formed but ignored URLs, and malformed input. Further tests check how parseURL
 * splits a URL into parts, how commandsForURLs handles one batch, and how launcherURLArguments
 * filters launch arguments.
 */
#include "shell/VNURLCommand.h"

#include <gtest/gtest.h>

namespace {

struct CommandCase {
    const char* url;
    std::optional<VNURLCommand> expected;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to name each parameter
// in its output, so a failing case shows its URL as a quoted, escaped string (control bytes such
// as "\x01" stay visible) rather than raw struct bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << testing::PrintToString(std::string(c.url)); }

class VNURLCommandTable : public testing::TestWithParam<CommandCase> {};

TEST_P(VNURLCommandTable, MapsURLToCommand) {
    const auto& c = GetParam();
    // The URL is streamed after the check so a failure names the input even when both sides print
    // as nullopt.
    EXPECT_EQ(commandForURL(c.url), c.expected) << c.url;
}

constexpr auto kShow = VNURLCommand::show;
constexpr auto kHide = VNURLCommand::hide;
constexpr auto kToggle = VNURLCommand::toggle;

INSTANTIATE_TEST_SUITE_P(
    Hosts, VNURLCommandTable,
    testing::Values(CommandCase{"vennic://show", kShow}, CommandCase{"vennic://showOverlay", kShow},
                    CommandCase{"vennic://hide", kHide}, CommandCase{"vennic://toggle", kToggle},
                    // No host at all means show.
                    CommandCase{"vennic:show", kShow}, CommandCase{"vennic:", kShow},
                    CommandCase{"vennic://", kShow}, CommandCase{"vennic:///show", kShow},
                    // Path, query, fragment, user and port do not change the host.
                    CommandCase{"vennic://show?x=1", kShow}, CommandCase{"vennic://show/extra", kShow},
                    CommandCase{"vennic://hide#frag", kHide}, CommandCase{"vennic://me@toggle:80/x", kToggle}));

// Scheme and host are compared case-sensitively ("VENNIC", "SHOW" and "showoverlay" all miss). The
// percent escape in "%73how" is not decoded, and a trailing dot or a non-numeric port rejects the
// URL instead of being trimmed.
INSTANTIATE_TEST_SUITE_P(
    Ignored, VNURLCommandTable,
    testing::Values(CommandCase{"VENNIC://show", std::nullopt}, CommandCase{"vennic://SHOW", std::nullopt},
                    CommandCase{"Vennic://show", std::nullopt}, CommandCase{"vennic://showoverlay", std::nullopt},
                    CommandCase{"other://show", std::nullopt}, CommandCase{"vennicx://show", std::nullopt},
                    CommandCase{"vennic://launch", std::nullopt}, CommandCase{"vennic://%73how", std::nullopt},
                    CommandCase{"vennic://show.", std::nullopt}, CommandCase{"vennic://show:abc", std::nullopt}));

// Input that is not a URL of this scheme gives nullopt: empty or scheme-less strings, a scheme
// starting with a digit, and hosts holding spaces, a newline, control or non-ASCII bytes, or an
// unclosed bracket.
INSTANTIATE_TEST_SUITE_P(
    Garbage, VNURLCommandTable,
    testing::Values(CommandCase{"", std::nullopt}, CommandCase{"show", std::nullopt},
                    CommandCase{"://show", std::nullopt}, CommandCase{"1vennic://show", std::nullopt},
                    CommandCase{"vennic://sh ow", std::nullopt}, CommandCase{"vennic://show\n", std::nullopt},
                    CommandCase{"vennic://sh\x01ow", std::nullopt}, CommandCase{"vennic://\xe6\x98\xbe", std::nullopt},
                    CommandCase{"vennic://[show", std::nullopt}, CommandCase{"/path:vennic", std::nullopt}));

// User and port are dropped from the host, the query loses its "?" and the fragment its "#". The
// opaque form leaves host unset and puts everything after the colon in path, and a bracketed IPv6
// host keeps its brackets.
TEST(VNURLParser, SplitsTheGenericParts) {
    auto url = parseURL("vennic://user@show:8080/a/b?q=1&r#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "vennic");
    EXPECT_EQ(url->host, "show");
    EXPECT_EQ(url->path, "/a/b");
    EXPECT_EQ(url->query, "q=1&r");
    EXPECT_EQ(url->fragment, "frag");

    auto opaque = parseURL("vennic:show");
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->host);
    EXPECT_EQ(opaque->path, "show");

    auto bracketed = parseURL("x://[::1]:9/");
    ASSERT_TRUE(bracketed);
    EXPECT_EQ(bracketed->host, "[::1]");
}

TEST(VNURLCommand, OneDeliveryKeepsOrderAndDropsIgnoredURLs) {
    // From five URLs, the uppercase scheme and "junk" are dropped, leaving show, hide, show in
    // input order. Repeats are not merged, and an empty batch gives an empty list.
    auto commands = commandsForURLs({"vennic://show", "VENNIC://hide", "junk", "vennic://hide", "vennic://show"});
    EXPECT_EQ(commands, (std::vector<VNURLCommand>{kShow, kHide, kShow}));
    EXPECT_TRUE(commandsForURLs({}).empty());
}

TEST(VNURLCommand, LaunchArgumentsKeepOnlyOurURLs) {
    // Only arguments that are URLs of our scheme survive, including the bare "vennic:", in their
    // original order; flags and other schemes are dropped.
    EXPECT_EQ(launcherURLArguments({"UITEST_MODE", "vennic://show", "https://example.org", "vennic:", "-x"}),
              (std::vector<std::string>{"vennic://show", "vennic:"}));
}

}  // namespace
