#pragma once

#include <QHash>
#include <QString>

namespace doro {

// Drops an INFO file line that repeats within 5 seconds of the last written copy. Remembers at
// most 256 lines; a new line evicts the one recorded earliest (the first inserted among equal
// times).
class DuplicateLogFilter {
public:
    static constexpr qint64 kWindowMs = 5'000;
    static constexpr int kCapacity = 256;

    // True when the line is to be skipped. Records the line (with `timeMs`) when it is not.
    bool shouldSkip(const QString& levelText, const QString& fileTag, const QString& fileMessage, qint64 timeMs);
    int size() const { return static_cast<int>(entries_.size()); }
    void clear() { entries_.clear(); }

private:
    struct Entry {
        qint64 timeMs = 0;
        quint64 order = 0;
    };
    QHash<QString, Entry> entries_;
    quint64 nextOrder_ = 0;
};

}  // namespace doro
