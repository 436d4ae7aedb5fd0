#include "host/channels/network_usage_channel.h"

#include <QFile>

namespace host {

namespace {

// The kernel's 64-bit counters of one link under /sys/class/net; they need no widening.
class SysfsInterfaceCounters : public InterfaceCounters {
public:
    explicit SysfsInterfaceCounters(QString name) : name_(std::move(name)) {}

    bool read(uint64_t& received, uint64_t& sent) override {
        // Only a plain interface name reaches the path.
        if (name_.isEmpty() || name_.size() > 15 || name_.contains(QLatin1Char('/')) ||
            name_.startsWith(QLatin1Char('.')))
            return false;
        return readCounter(QStringLiteral("rx_bytes"), received) && readCounter(QStringLiteral("tx_bytes"), sent);
    }
    // The kernel keeps the counts; there is no history of ours to forget.
    void reset() override {}

private:
    bool readCounter(const QString& which, uint64_t& value) const {
        QFile file(QStringLiteral("/sys/class/net/%1/statistics/%2").arg(name_, which));
        if (!file.open(QIODevice::ReadOnly)) return false;
        bool ok = false;
        value = file.readAll().trimmed().toULongLong(&ok);
        return ok;
    }

    QString name_;
};

}  // namespace

std::unique_ptr<InterfaceCounters> makeInterfaceCounters(const QString& interfaceName) {
    return std::make_unique<SysfsInterfaceCounters>(interfaceName);
}

}  // namespace host
