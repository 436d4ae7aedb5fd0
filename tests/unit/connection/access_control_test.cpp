/*
 * Checks how byte counts become traffic texts, how plan amounts become bytes, and how an access
 * plan turns into the policy a user sees. The conversions are static and are run over plain
 * values. The policy test drives a single model through a sequence in which each step builds on
 * the traffic and plan left by the one before, so its order matters.
 */
#include "shared/modules/connection/access_control_model.h"

#include "kit/translations.h"

#include <gtest/gtest.h>

namespace {

using Access = UserAccess;

TEST(AccessControl, FormatsTrafficValues) {
    struct Row {
        qint64 bytes;
        TrafficUnitResult used;
        TrafficUnitResult remaining;
    };
    // Used traffic is cut to two decimals, while remaining traffic is rounded: 2047 bytes are
    // 1.999 KB, shown as "1.99" used but "2" remaining. The largest qint64 shows the same split in
    // TB.
    const Row rows[] = {
        {500, {"500", "B"}, {"500", "B"}},
        {1536, {"1.5", "KB"}, {"1.5", "KB"}},
        {1024 + 1023, {"1.99", "KB"}, {"2", "KB"}},
        {1048576 + 52429, {"1.05", "MB"}, {"1.05", "MB"}},
        {0, {"0", "B"}, {"0", "B"}},
        {std::numeric_limits<qint64>::max(), {"8388607.99", "TB"}, {"8388608", "TB"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bytes);
        EXPECT_EQ(AccessControlModel::formatUsedTrafficValue(r.bytes), r.used);
        EXPECT_EQ(AccessControlModel::formatRemainingTrafficValue(r.bytes), r.remaining);
    }
    EXPECT_EQ(AccessControlModel::tryConvertAccessTrafficToBytes(100, 4), qint64{100} << 30);
    EXPECT_FALSE(AccessControlModel::tryConvertAccessTrafficToBytes(100, 0));
    EXPECT_FALSE(AccessControlModel::tryConvertAccessTrafficToBytes(-1, 4));
    // Unit 2 multiplies by 1024, so this is the smallest amount whose product no longer fits a
    // qint64; it is refused instead of wrapping round.
    EXPECT_FALSE(AccessControlModel::tryConvertAccessTrafficToBytes(std::numeric_limits<qint64>::max() / 1024 + 1, 2));
    EXPECT_EQ(AccessControlModel::tryConvertAccessTrafficToBytes(7, 9), 7);  // unknown unit counts bytes
}

TEST(AccessControl, PolicyTextsAndRemainingTraffic) {
    AccessControlModel m;
    Access a;
    a.startTime = QStringLiteral("2026-01-01");
    a.endTime = QStringLiteral("2026-12-31");
    AccessPlan* plan = &a.plan;
    plan->repeat = true;
    plan->trafficNum = 100;
    plan->trafficUnit = 4;
    plan->timeNum = 3;
    plan->timeUnit = 3;
    // Set before the plan is parsed, so the parse already has to subtract it: 100 GB less 40 GB
    // leaves 60.
    m.updateTrafficUsed(qint64{40} << 30);
    m.parseTrafficPolicy(a);
    ASSERT_TRUE(m.currentPolicy());
    EXPECT_EQ(m.limitType(), LimitType::periodic);
    EXPECT_EQ(m.currentPolicy()->title, kit::tr(QStringLiteral("periodic")));
    EXPECT_EQ(m.currentPolicy()->detail, QStringLiteral("100GB/3") + kit::tr(QStringLiteral("months")));
    EXPECT_EQ(m.remainingBytes(), qint64{60} << 30);
    EXPECT_EQ(m.currentPolicy()->remainingValue, QStringLiteral("60"));
    EXPECT_EQ(m.currentPolicy()->usedValue, QStringLiteral("40"));

    // The stream's used traffic moves used and remaining together; past the quota nothing remains.
    m.updateTrafficUsed(qint64{150} << 30);
    EXPECT_EQ(m.remainingBytes(), 0);
    EXPECT_EQ(m.currentPolicy()->usedValue, QStringLiteral("150"));
    // A negative count is ignored, and the 150 GB from before stay in place.
    m.updateTrafficUsed(-1);
    EXPECT_EQ(m.trafficUsed(), qint64{150} << 30);

    // A negative traffic left shows unlimited texts but keeps the kind.
    a.trafficLeft = -1;
    // A count of 1 is left out of the text, giving just the day, where 3 was written before the
    // months.
    plan->timeNum = 1;
    plan->timeUnit = 1;
    m.parseTrafficPolicy(a);
    EXPECT_TRUE(m.isUnlimited());
    EXPECT_EQ(m.limitType(), LimitType::periodic);
    EXPECT_EQ(m.currentPolicy()->detail,
              kit::tr(QStringLiteral("unlimitedTraffic")) + QLatin1Char('/') + kit::tr(QStringLiteral("day")));
    EXPECT_FALSE(m.currentPolicy()->remainingValue);

    UserInfo user;
    user.subscription.end = QStringLiteral("2027-01-01");
    m.applyUserAccess(user);  // a user without a plan
    EXPECT_EQ(m.limitType(), LimitType::noPolicy);
    EXPECT_EQ(m.subscriptionEnd(), QStringLiteral("2027-01-01"));
    EXPECT_EQ(m.currentPolicy()->title, kit::tr(QStringLiteral("noTrafficPolicy")));
}

}  // namespace
