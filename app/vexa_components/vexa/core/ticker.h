#pragma once

#include <QObject>

namespace kit {
class Timer;
}

namespace vexa {

// Frame ticks for a running animation, timed by the injectable clock.
class Ticker : public QObject {
    Q_OBJECT
public:
    explicit Ticker(QObject* parent = nullptr);

    void start();
    void stop();
    bool isRunning() const { return running_; }
    // Milliseconds since start() on the clock in force.
    qint64 elapsedMs() const;

signals:
    void tick();

private:
    kit::Timer* timer_;
    qint64 startMs_ = 0;
    bool running_ = false;
};

}  // namespace vexa
