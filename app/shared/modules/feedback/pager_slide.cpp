/*
 * Animates between two still pictures: run() stores them and starts the ticker, each tick asks for
 * a repaint, and paintEvent places both from the eased progress. The last tick hides the overlay
 * and lets go of the pictures.
 */
#include "shared/modules/feedback/pager_slide.h"

#include "vexa_components/vexa/core/ticker.h"

#include <QEasingCurve>
#include <QPainter>

#include <algorithm>

namespace doro {

PagerSlide::PagerSlide(QWidget* pager) : QWidget(pager), ticker_(new vexa::Ticker(this)) {
    setObjectName(QStringLiteral("feedback.preview.pager.slide"));
    // Lets clicks reach the pager underneath while the overlay covers it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    connect(ticker_, &vexa::Ticker::tick, this, [this] {
        if (ticker_->elapsedMs() >= kDurationMs) {
            ticker_->stop();
            hide();
            // Assigning empty pixmaps releases the image memory between moves.
            from_ = to_ = QPixmap();
            return;
        }
        update();
    });
}

void PagerSlide::run(const QPixmap& from, const QPixmap& to, bool forward) {
    from_ = from;
    to_ = to;
    forward_ = forward;
    // The size is taken afresh for each move, since the pager may have been resized in between.
    setGeometry(parentWidget()->rect());
    raise();
    show();
    ticker_->start();
    update();
}

bool PagerSlide::isRunning() const { return ticker_->isRunning(); }

double PagerSlide::progress() const {
    if (!ticker_->isRunning()) return 1.0;
    const double t = std::clamp(double(ticker_->elapsedMs()) / double(kDurationMs), 0.0, 1.0);
    // At 90 of 180 ms the linear value 0.5 is eased to 0.875.
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
}

void PagerSlide::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // With a width of 400 and progress 0.875, a forward move shifts by -350: the old page is drawn
    // at -350 and the new one at 50. Backwards the signs swap.
    const int shift = int(std::lround(progress() * width())) * (forward_ ? -1 : 1);
    const int side = forward_ ? width() : -width();
    p.drawPixmap(shift, 0, from_);
    p.drawPixmap(shift + side, 0, to_);
}

}  // namespace doro
