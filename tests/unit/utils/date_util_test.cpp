/*
 * Checks that date text in many layouts is read as one exact instant or refused, and that the
 * formatter prints a placeholder for what is refused. Expected values are built as local or UTC
 * times and compared as milliseconds since the epoch, so a wrong offset shows up whatever zone the
 * tests run in.
 */
#include "shared/common/utils/date_util.h"

#include <gtest/gtest.h>

#include "qt_printers.h"

namespace {

// Text without a zone is expected to mean local time; parts left out count as midnight.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

}  // namespace

TEST(DateUtilTest, ParsesTheShapesTheManagerSends) {
    struct Case {
        const char* text;
        QDateTime expected;
    };
    // An offset is taken off to reach UTC: 07:08:09 +0800 is 23:08:09 the day before, and 07:08:09
    // -0530 is 12:38:09. Fraction digits past the third are cut, so .123456789 gives 123 ms, while
    // ",25" means 250 ms.
    const Case cases[] = {
        {"2024-05-06 07:08:09", local(2024, 5, 6, 7, 8, 9)},
        {"  2024-05-06T07:08:09  ", local(2024, 5, 6, 7, 8, 9)},
        {"2024/05/06", local(2024, 5, 6)},
        {"20240506T0708", local(2024, 5, 6, 7, 8)},
        {"2024-05-06T07:08:09Z", utc(2024, 5, 6, 7, 8, 9)},
        {"2024-05-06T07:08:09.5z", utc(2024, 5, 6, 7, 8, 9, 500)},
        {"2024/05/06 07:08:09 +0800 CST", utc(2024, 5, 5, 23, 8, 9)},
        {"2024-05-06 07:08:09 -0530 XYZ", utc(2024, 5, 6, 12, 38, 9)},
        {"2024-05-06 07:08:09.123456789 +08:00", utc(2024, 5, 5, 23, 8, 9, 123)},
        {"2024-05-06 07:08:09 +0800", utc(2024, 5, 5, 23, 8, 9)},
        {"2024-05-06T07:08:09.1234567+0800", utc(2024, 5, 5, 23, 8, 9, 123)},
        {"2024-05-06T07:08:09,25 +02", utc(2024, 5, 6, 5, 8, 9, 250)},
    };
    for (const Case& c : cases) {
        const std::optional<QDateTime> parsed = DateUtil::tryParseBackendDateTime(QString::fromUtf8(c.text));
        // ASSERT ends the test here, because the lines below dereference the optional.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->toMSecsSinceEpoch(), c.expected.toMSecsSinceEpoch()) << c.text;
        // The result is in local time even when the text carried Z or an offset.
        EXPECT_EQ(parsed->timeSpec(), Qt::LocalTime) << c.text;
    }
}

TEST(DateUtilTest, EmptyDatesAndGarbageGiveNone) {
    // Year 1 is well formed but counts as no date. Month 13, February 30 and hour 25 are refused,
    // not rolled over.
    for (const char* text :
         {"", "   ", "0001-01-01T00:00:00Z", "0001-01-01 00:00:00 +0000 UTC", "No Access", "NO ACCESS", "tomorrow",
          "2024-13-01", "2024-02-30", "2024-05-06 25:00", "2024-05-06 07:08:09 +08:00 CST extra"}) {
        EXPECT_FALSE(DateUtil::tryParseBackendDateTime(QString::fromUtf8(text)).has_value()) << text;
    }
}

TEST(DateUtilTest, FormatsOrFallsBackToThePlaceholder) {
    // The default format drops the seconds.
    EXPECT_EQ(DateUtil::formatDateTimeStr(QStringLiteral("2024/05/06 07:08:09")), QStringLiteral("2024-05-06 07:08"));
    EXPECT_EQ(DateUtil::formatDateTimeStr(QStringLiteral("2024-05-06"), QStringLiteral("yyyy/MM/dd")),
              QStringLiteral("2024/05/06"));
    for (const char* text : {"0001-01-01T00:00:00Z", "No Access", "", "not a date"}) {
        EXPECT_EQ(DateUtil::formatDateTimeStr(QString::fromUtf8(text)), QStringLiteral("--")) << text;
    }
    EXPECT_EQ(DateUtil::formatDateTimeStr(QStringLiteral("x"), QStringLiteral("yyyy"), QStringLiteral("n/a")),
              QStringLiteral("n/a"));
}
