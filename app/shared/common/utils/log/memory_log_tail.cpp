/*
 * Cuts the stored text only once it passes twice the limit: at 40,000, reaching 80,001 characters
 * leaves the last 40,000.
 */
#include "shared/common/utils/log/memory_log_tail.h"

namespace doro {

void MemoryLogTail::append(const QString& line) {
    buffer_.append(line);
    buffer_.append(QLatin1Char('\n'));
    if (buffer_.size() > 2 * limit_) buffer_ = buffer_.right(limit_);
}

QString MemoryLogTail::text() const { return buffer_.size() > limit_ ? buffer_.right(limit_) : buffer_; }

}  // namespace doro
