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
// one. The session is that of the VpnService registered in `registry`. The label asks for the size
// of its widest possible text (every digit the widest one), kept until its font or the number of
// characters changes, so that a tick's new text is neither measured nor moves anything.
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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;

private:
    void showText(const QString& t);
    void fitWidestText();
    void syncNow();
    void startTimer();
    qint64 connectedAtMs() const;

    kit::Deps& registry_;
    bool running_ = false;
    kit::Timer* tick_ = nullptr;
    qsizetype fittedLength_ = -1;
    QSize fittedHint_;
    QSize fittedMinimum_;
    bool fitting_ = false;
};
