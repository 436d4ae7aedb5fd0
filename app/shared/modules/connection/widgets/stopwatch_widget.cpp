/*
 * Shows a session's running time in a label whose size stays steady while the digits change. The
 * timer, a return of the application to the foreground and setRunning() all lead to syncNow(),
 * which computes the time afresh and stores it in `text`. The listener on `text` passes it to
 * showText(), which measures again only when the length differs. The size hints then answer from
 * the stored measurement.
 */
#include "shared/modules/connection/widgets/stopwatch_widget.h"

#include "shared/modules/connection/vpn_service.h"

#include "kit/clock.h"
#include "kit/deps.h"

#include <QEvent>
#include <QGuiApplication>

#include <algorithm>

StopwatchWidget::StopwatchWidget(kit::Deps& registry, bool running, QWidget* parent)
    : QLabel(parent), registry_(registry), running_(running) {
    setObjectName(QStringLiteral("connection.stopwatch"));
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    setFont(f);
    setStyleSheet(QStringLiteral("color: white;"));
    showText(text());
    text.listen(this, [this](const QString& t) { showText(t); });
    // Corrects the time as soon as the application is active again, without waiting for the next
    // tick.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) syncNow();
    });
    syncNow();
    startTimer();
    setVisible(running_);
}

StopwatchWidget::~StopwatchWidget() = default;

QString StopwatchWidget::formatDuration(qint64 elapsedMs) {
    // A negative span, as after the clock is set back, shows as zero, and part seconds are
    // dropped. For example 3725900 ms gives 3725 s, which is 01:02:05.
    const qint64 totalSeconds = std::max<qint64>(0, elapsedMs) / 1000;
    const qint64 hours = totalSeconds / 3600;
    const qint64 minutes = (totalSeconds / 60) % 60;
    const qint64 seconds = totalSeconds % 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
}

bool StopwatchWidget::event(QEvent* event) {
    // The base class goes first so that the new font or style is in effect before the text is
    // measured.
    const bool handled = QLabel::event(event);
    switch (event->type()) {
        case QEvent::Polish:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            fitWidestText();
            break;
        default:
            break;
    }
    return handled;
}

void StopwatchWidget::showText(const QString& t) {
    QLabel::setText(t);
    if (t.size() != fittedLength_) fitWidestText();
}

void StopwatchWidget::fitWidestText() {
    // Measuring can polish the label, which sends an event back into event() and from there here;
    // the flag ends that loop.
    if (fitting_) return;
    fitting_ = true;
    const QFontMetrics fm = fontMetrics();
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (fm.horizontalAdvance(QLatin1Char(d)) > fm.horizontalAdvance(widest)) widest = QLatin1Char(d);
    const QString shown = QLabel::text();
    QString sample = shown;
    // If 8 is the widest digit, 00:12:34 is measured as 88:88:88.
    for (QChar& c : sample)
        if (c.isDigit()) c = widest;
    QLabel::setText(sample);
    // The base class versions are called by name because the overrides would return the previous
    // stored size.
    fittedHint_ = QLabel::sizeHint();
    fittedMinimum_ = QLabel::minimumSizeHint();
    QLabel::setText(shown);
    fittedLength_ = shown.size();
    fitting_ = false;
}

QSize StopwatchWidget::sizeHint() const { return fittedHint_.isValid() ? fittedHint_ : QLabel::sizeHint(); }

QSize StopwatchWidget::minimumSizeHint() const {
    return fittedMinimum_.isValid() ? fittedMinimum_ : QLabel::minimumSizeHint();
}

qint64 StopwatchWidget::connectedAtMs() const {
    const VpnService* vpn = registry_.tryFind<VpnService>();
    // Zero stands for no session, and syncNow() shows it as 00:00:00.
    return vpn ? vpn->connectedSinceMs() : 0;
}

void StopwatchWidget::syncNow() {
    const qint64 since = running_ ? connectedAtMs() : 0;
    if (since > 0) {
        text.set(formatDuration(kit::Clock::instance().nowMs() - since));
    } else {
        text.set(QStringLiteral("00:00:00"));
    }
}

void StopwatchWidget::startTimer() {
    if (tick_) {
        // deleteLater() removes the old timer only once the event loop gets to it, so it is
        // stopped now to keep it from ticking beside the new one.
        tick_->stop();
        tick_->deleteLater();
    }
    tick_ = new kit::Timer(this);
    connect(tick_, &kit::Timer::timeout, this, &StopwatchWidget::syncNow);
    tick_->start(kTickMs);
}

bool StopwatchWidget::isTicking() const { return tick_ && tick_->isActive(); }

void StopwatchWidget::setRunning(bool running) {
    if (running == running_) return;
    running_ = running;
    setVisible(running_);
    if (running_) {
        syncNow();
        startTimer();
    } else {
        if (tick_) tick_->stop();
        text.set(QStringLiteral("00:00:00"));
    }
}
