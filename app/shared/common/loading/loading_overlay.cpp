/*
 * Shows one loading card at a time on the app's overlay layer, and draws a separate spinning icon
 * for use elsewhere. A flag and a guarded pointer shared by the static calls record the current
 * overlay, and showing a new one takes down the old one first. The overlay accepts mouse presses
 * and releases so that they go no further. The shared state has no lock and belongs, like the
 * widgets, to the GUI thread.
 */
#include "shared/common/loading/loading_overlay.h"

#include "shared/common/widgets/common_assets.h"
#include "shared/common/widgets/dialog_parts.h"

#include "kit/clock.h"
#include "kit/overlay.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace doro {
namespace {

// The flag and the pointer can differ: the pointer clears itself when the widget is destroyed,
// while the flag stays set until hide() runs.
bool g_showing = false;
QPointer<QWidget> g_entry;

constexpr int kCard = 88;  // 24 + 40 + 24

// The standard close glyph, 16, white; a tap runs the action.
class CloseGlyph : public QWidget {
public:
    CloseGlyph(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("loading.overlay.close"));
        setFixedSize(16, 16);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::white, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    }
    // Accepting the press makes this widget the receiver of the matching release.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        // A release outside the glyph does nothing, so the user can back out by dragging away.
        if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

class Card : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("loading.overlay.card"));
        setFixedSize(kCard, kCard);
        auto* spinner = new CircularSpinner(40, 3, Qt::white, this);
        spinner->move(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(255 * 0.8)));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

}  // namespace

void LoadingOverlay::show(std::function<void()> onCancel) {
    if (g_showing) hide();
    kit::OverlayLayer* layer = kit::OverlayLayer::instance();
    if (!layer) return;
    auto* content = new LoadingOverlayWidget(std::move(onCancel));
    if (!layer->showLoading(content)) return;
    // The state changes only after the layer has taken the widget; with no layer, isShowing()
    // stays false.
    g_showing = true;
    g_entry = content;
}

void LoadingOverlay::hide() {
    if (!g_showing) return;
    // The state is cleared before the widget is touched, so a nested hide() returns at once.
    g_showing = false;
    QPointer<QWidget> entry = g_entry;
    g_entry = nullptr;
    if (!entry) return;
    // The layer removes the entry only if it is still the current loading widget, so one put there
    // by other code stays. Otherwise deletion is deferred, which lets an event handler of the
    // entry finish first.
    if (auto* layer = qobject_cast<kit::OverlayLayer*>(entry->parentWidget()); layer && layer->loading() == entry) {
        layer->hideLoading();
    } else {
        entry->deleteLater();
    }
}

bool LoadingOverlay::isShowing() { return g_showing; }

LoadingOverlayWidget::LoadingOverlayWidget(std::function<void()> onCancel, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loading.overlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    card_ = new Card(this);
    // Without a callback there is no close glyph. The glyph only runs the callback; taking the
    // overlay down remains the job of hide().
    if (onCancel) {
        close_ = new CloseGlyph(std::move(onCancel), card_);
        // x is 88 - 16 - 1 = 71, one pixel from the card's right and top edges.
        close_->move(kCard - 16 - 1, 1);
    }
}

void LoadingOverlayWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 1));
}

void LoadingOverlayWidget::mousePressEvent(QMouseEvent* event) { event->accept(); }
void LoadingOverlayWidget::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void LoadingOverlayWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // In an area narrower than the card the offset turns negative and the card overhangs both
    // sides: width 60 gives -14.
    card_->move((width() - kCard) / 2, (height() - kCard) / 2);
}

LoadingWidget::LoadingWidget(double size, double bottomGap, QWidget* parent) : QWidget(parent), size_(size) {
    setObjectName(QStringLiteral("loading.widget"));
    // The gap adds height below the icon, and a negative one counts as zero: size 24 with gap 8
    // gives 24 by 32.
    setFixedSize(int(std::lround(size)), int(std::lround(size + std::max(0.0, bottomGap))));
    ticks_ = new kit::Timer(this);
    ticks_->setInterval(33);
    connect(ticks_, &kit::Timer::timeout, this, qOverload<>(&QWidget::update));
}

void LoadingWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer runs only between show and hide, so a hidden widget asks for no repaints.
    ticks_->start();
}

void LoadingWidget::hideEvent(QHideEvent* event) {
    ticks_->stop();
    QWidget::hideEvent(event);
}

// The angle comes from the clock, not from counted ticks, so late ticks do not slow the turn. One
// turn takes a second: 250 ms into it gives 90 degrees.
double LoadingWidget::angle() const { return double(kit::Clock::instance().nowMs() % 1000) / 1000.0 * 360.0; }

void LoadingWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The pivot is the centre of the icon, not of the widget, so the bottom gap does not shift it.
    // Without the two shifts the icon would swing around its corner.
    p.translate(size_ / 2, size_ / 2);
    p.rotate(angle());
    p.translate(-size_ / 2, -size_ / 2);
    p.drawPixmap(QPointF(0, 0), commonIconPixmap(QStringLiteral("icon_loading.png"), QSizeF(size_, size_), std::nullopt,
                                                 devicePixelRatioF()));
}

}  // namespace doro
