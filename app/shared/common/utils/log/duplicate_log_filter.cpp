#include "shared/common/utils/log/duplicate_log_filter.h"

namespace doro {

bool DuplicateLogFilter::shouldSkip(const QString& levelText, const QString& fileTag, const QString& fileMessage,
                                    qint64 timeMs) {
    if (levelText != QLatin1String("INFO")) return false;
    const QString key = levelText + QLatin1Char('|') + fileTag + QLatin1Char('|') + fileMessage;
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        if (timeMs - it->timeMs < kWindowMs) return true;
        it->timeMs = timeMs;
        return false;
    }
    if (entries_.size() >= kCapacity) {
        auto oldest = entries_.begin();
        for (auto e = entries_.begin(); e != entries_.end(); ++e) {
            if (e->timeMs < oldest->timeMs || (e->timeMs == oldest->timeMs && e->order < oldest->order)) oldest = e;
        }
        entries_.erase(oldest);
    }
    entries_.insert(key, Entry{timeMs, nextOrder_++});
    return false;
}

}  // namespace doro
