#pragma once

#include <QLatin1StringView>
#include <QString>

// A binary multiple of the byte as the screens show it: its symbol and its size in bytes.
struct DataUnit {
    QLatin1StringView symbol;
    qint64 bytes;
};

// The largest of TB, GB, MB and KB that is no more than `bytes`; B below one kilobyte (and for
// negative, NaN or zero sizes).
const DataUnit& dataUnitOf(double bytes);

// `bytes` counted in whole units of dataUnitOf(bytes), rounded down, the symbol right after the
// number: "3GB", "1KB", "512B".
QString wholeDataSizeText(qint64 bytes);
