#pragma once

#include <QString>

namespace doro {

// The last `limit` characters of the logged lines. Appending is amortised: the buffer may grow to
// twice the limit before it is cut, but text() always gives exactly the bounded tail.
class MemoryLogTail {
public:
    static constexpr qsizetype kDefaultLimit = 40'000;

    explicit MemoryLogTail(qsizetype limit = kDefaultLimit) : limit_(limit) {}

    // Appends `line` and a line feed.
    void append(const QString& line);
    QString text() const;
    qsizetype size() const { return buffer_.size() < limit_ ? buffer_.size() : limit_; }
    void clear() { buffer_.clear(); }

private:
    qsizetype limit_;
    QString buffer_;
};

}  // namespace doro
