/*
 * Checks how the host finds a launch link among its command-line arguments, and how those
 * arguments are first turned into UTF-8 strings. The two tests cover two separate steps: a table
 * of argument lists goes straight to the search, while a raw argv array goes through the
 * platform's conversion.
 */
#include "host/launch_link.h"
#include "host/platform/platform.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

TEST(LaunchLink, FirstArgumentWithTheExactPrefixWins) {
    struct Case {
        const char* name;
        Args args;
        std::string expected;
    };
    const Case cases[] = {
        {"no arguments", {}, ""},
        {"exactly the prefix", {"doro://open"}, "doro://open"},
        {"prefix with a query", {"--flag", "doro://open?utm_source=x"}, "doro://open?utm_source=x"},
        {"upper case is not a link", {"DORO://OPEN?x"}, ""},
        {"leading blank is not a link", {" doro://open?x"}, ""},
        {"too short", {"doro://ope"}, ""},
        {"other scheme", {"doro://close?x=1"}, ""},
        {"only the first of two", {"doro://open?a", "doro://open?b"}, "doro://open?a"},
        {"empty argument before", {"", "doro://open/x"}, "doro://open/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::findLaunchLink(c.args), c.expected);
    }
}

TEST(LaunchLink, ArgumentsAreKeptWholeAndInvalidUtf8BecomesEmpty) {
    char prog[] = "doro";
    char a[] = "doro://open?x";
    char b[] = "\xff\xfe";
    char c[] = "plain";
    char d[] = "\xe8\xbf\x9e";  // valid UTF-8
    // The count passed below is 5, so the closing null is not an argument. The program name is
    // dropped and the invalid bytes leave an empty string in their place, so five entries give
    // four results.
    char* argv[] = {prog, a, b, c, d, nullptr};
    const Args args = host::platform::commandLineUtf8Args(5, argv);
    EXPECT_EQ(args, (Args{"doro://open?x", "", "plain", "\xe8\xbf\x9e"}));
}

}  // namespace
