/*
 * Checks printf-style formatting that takes its arguments from a list of variants, where whatever
 * cannot be filled stays in the text as written.
 */
#include "shared/common/utils/sprintf_s.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

TEST(SprintfSTest, FillsPlaceholdersInOrder) {
    struct Case {
        const char* format;
        QVariantList args;
        const char* expected;
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it proves that integers keep
    // full precision. %d cuts 2.9 to 2, and %c takes the first character of a text or the
    // character with the given code, 65 being A.
    const Case cases[] = {
        {"%s has %d devices", {QStringLiteral("Ann"), 3}, "Ann has 3 devices"},
        {"%05d|%-4s|%4s", {42, QStringLiteral("ab"), QStringLiteral("cd")}, "00042|ab  |  cd"},
        {"%.2f%%", {12.345}, "12.35%"},
        {"%x %X %o", {255, 255, 8}, "ff FF 10"},
        {"%+d %d", {5, qlonglong(9007199254740993LL)}, "+5 9007199254740993"},
        {"%.3s", {QStringLiteral("abcdef")}, "abc"},
        {"剩余 %s 天", {QStringLiteral("7")}, "剩余 7 天"},
        {"%d", {2.9}, "2"},
        {"%c%c", {QStringLiteral("xyz"), 65}, "xA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sprintfS(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected)) << c.format;
    }
}

TEST(SprintfSTest, MissingArgumentsAndUnknownPlaceholdersStayAsWritten) {
    EXPECT_EQ(sprintfS(QStringLiteral("%s and %s"), {QStringLiteral("a")}), QStringLiteral("a and %s"));
    EXPECT_EQ(sprintfS(QStringLiteral("%n %q %"), {1, 2}), QStringLiteral("%n %q %"));
    // Surplus arguments are ignored.
    EXPECT_EQ(sprintfS(QStringLiteral("no placeholders"), {1}), QStringLiteral("no placeholders"));
}
