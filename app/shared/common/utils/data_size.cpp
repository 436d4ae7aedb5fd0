/*
 * Picks a binary unit for a size by walking a table from the largest unit down, so the first one
 * that fits wins and the order of the rows matters. For 1536 that is KB, and 1536 / 1024 in whole
 * numbers gives "1KB".
 */
#include "shared/common/utils/data_size.h"

#include <iterator>

namespace {

constexpr DataUnit kUnits[] = {{QLatin1StringView("TB"), qint64{1} << 40},
                               {QLatin1StringView("GB"), qint64{1} << 30},
                               {QLatin1StringView("MB"), qint64{1} << 20},
                               {QLatin1StringView("KB"), qint64{1} << 10},
                               {QLatin1StringView("B"), 1}};

}  // namespace

const DataUnit& dataUnitOf(double bytes) {
    for (const DataUnit& u : kUnits)
        if (bytes >= static_cast<double>(u.bytes)) return u;
    // Reached when no comparison held, as for zero, negative sizes and NaN.
    return kUnits[std::size(kUnits) - 1];
}

QString wholeDataSizeText(qint64 bytes) {
    const DataUnit& u = dataUnitOf(static_cast<double>(bytes));
    return QString::number(bytes / u.bytes) + u.symbol;
}
