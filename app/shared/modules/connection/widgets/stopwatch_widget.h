#pragma once

#include "kit/reactive.h"

#include <QLabel>
#include <QString>

namespace kit {
class Deps;
class Timer;
}  // namespace kit

// The connected time, HH:MM:SS, read from the clock against the session's connected-since time on
// every 1 s tick (never counted), so a late tick or a paused process is right again at the next
// one. The session is that of the VpnService registered in `registry`.
class StopwatchWidget : public QLabel {
    Q_OBJECT
public:
    static constexpr qint64 kTickMs = 1'000;

    explicit StopwatchWidget(kit::Deps& registry, bool running = false, QWidget* parent = nullptr);
    ~StopwatchWidget() override;

    // Hours, minutes and seconds, two digits each at least; hours do not wrap.
    static QString formatDuration(qint64 elapsedMs);

    bool running() const { return running_; }
    void setRunning(bool running);
    bool isTicking() const;

    kit::Rx<QString> text{QStringLiteral("00:00:00")};

private:
    void syncNow();
    void startTimer();
    qint64 connectedAtMs() const;

    kit::Deps& registry_;
    bool running_ = false;
    kit::Timer* tick_ = nullptr;
};
