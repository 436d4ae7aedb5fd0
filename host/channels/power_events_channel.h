#pragma once

#include "engine/event_channel.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace host {

// The system's sleep and wake-up notices, heard only between start and stop.
class PowerEventSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts listening; on failure the error text (the platform's error name or code).
    virtual std::optional<QString> start() = 0;
    virtual void stop() = 0;

signals:
    void aboutToSleep();
    void resumed();
};

// "power_events": while the app listens, "sleep" before the machine sleeps and "resume" after it
// woke up. A listen whose registration fails gets "REGISTER_FAILED" on the stream.
class PowerEventsChannel {
public:
    static constexpr const char* kName = "power_events";

    PowerEventsChannel(engine::BinaryMessenger* messenger, std::unique_ptr<PowerEventSource> source);
    ~PowerEventsChannel();
    PowerEventsChannel(const PowerEventsChannel&) = delete;
    PowerEventsChannel& operator=(const PowerEventsChannel&) = delete;

private:
    void cleanUp();

    engine::EventChannel channel_;
    std::unique_ptr<PowerEventSource> source_;
    std::shared_ptr<engine::EventSink> sink_;
};

// This platform's power notices.
std::unique_ptr<PowerEventSource> makePowerEventSource();

}  // namespace host
