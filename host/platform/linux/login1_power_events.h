#pragma once

#include "host/channels/power_events_channel.h"

#include <QDBusConnection>

namespace host::platform {

// logind's PrepareForSleep(bool) on the system bus, subscribed by service name so that only the
// owner of org.freedesktop.login1 is heard: true before sleep, false after wake-up.
class Login1PowerEvents : public PowerEventSource {
    Q_OBJECT
public:
    explicit Login1PowerEvents(QDBusConnection bus, QObject* parent = nullptr);
    ~Login1PowerEvents() override;

    std::optional<QString> start() override;
    void stop() override;

private slots:
    void onPrepareForSleep(bool start);

private:
    QDBusConnection bus_;
    bool subscribed_ = false;
};

}  // namespace host::platform
