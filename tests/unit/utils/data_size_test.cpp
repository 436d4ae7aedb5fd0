/*
 * Pins how a byte count picks its unit and is cut down to a whole number of that unit.
 */
#include "shared/common/utils/data_size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(DataSize, WholeUnitsRoundDownAtEachBoundary) {
    // The rows sit on unit edges: 2^20 - 1 bytes is just short of 1024 KB and shows 1023KB. TB is
    // the largest unit, so 2^63 - 1 stays in TB.
    const struct {
        qint64 bytes;
        const char* text;
    } rows[] = {
        {0, "0B"},
        {1023, "1023B"},
        {1024, "1KB"},
        {(qint64{1} << 20) - 1, "1023KB"},
        {qint64{5} << 20, "5MB"},
        {(qint64{1} << 40) - 1, "1023GB"},
        {qint64{1} << 40, "1TB"},
        {std::numeric_limits<qint64>::max(), "8388607TB"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bytes);
        EXPECT_EQ(wholeDataSizeText(r.bytes), QLatin1StringView(r.text));
    }
}

TEST(DataSize, SizesBelowOneByteCountInBytes) {
    // NaN compares false with every number, so it gets its own value beside the negative and the
    // fraction.
    for (const double v : {-5.0, 0.0, 0.5, std::nan("")}) EXPECT_EQ(dataUnitOf(v).bytes, 1) << v;
    EXPECT_EQ(dataUnitOf(1536.0).symbol, QLatin1StringView("KB"));
}

}  // namespace
