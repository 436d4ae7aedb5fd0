/*
 * Supplies the pieces dialogs are put together from: labels, a spinner, a layer that stops mouse
 * events and the frame around a card. The frame holds most of the behaviour: it follows its
 * parent's size through an event filter, offers that size as its hint, and uses cardRect to tell a
 * press on the card from one on the barrier. It expects setCard to be called once, after
 * construction.
 */
#include "shared/common/widgets/dialog_parts.h"

#include "shared/common/widgets/dialog_route.h"

#include "vexa_components/components/m_modal/m_modal.h"
#include "vexa_export/components/m_modal/m_modal_vexa.h"

#include "kit/clock.h"
#include "kit/overlay.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace doro {

QLabel* makeTextLabel(const QString& text, double pixelSize, int weight, const QColor& color, bool wrap,
                      QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    QFont f = label->font();
    // Font pixel sizes are whole numbers, so a token of 13.5 becomes 14. The size must be above
    // zero.
    f.setPixelSize(int(std::lround(pixelSize)));
    f.setWeight(QFont::Weight(weight));
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

QColor translucentBlack() { return QColor(0, 0, 0, 115); }

CircularSpinner::CircularSpinner(int size, double stroke, const QColor& color, QWidget* parent)
    : QWidget(parent), stroke_(stroke), color_(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ticks_ = new kit::Timer(this);
    // About 30 repaints a second. The timer only asks for them; the angle comes from the clock, so
    // late ticks do not slow the turn.
    ticks_->setInterval(33);
    connect(ticks_, &kit::Timer::timeout, this, qOverload<>(&QWidget::update));
}

void CircularSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ticks_->start();
}

void CircularSpinner::hideEvent(QHideEvent* event) {
    ticks_->stop();
    QWidget::hideEvent(event);
}

void CircularSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color_, stroke_);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The angle is the fraction of the current second. At 250 ms it is 0.25, so the arc starts at
    // -1440 sixteenths of a degree, which is -90; negative angles run clockwise.
    const double turn = double(kit::Clock::instance().nowMs() % 1000) / 1000.0;
    // Inset by half the stroke so that the pen's outer edge stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(stroke_ / 2, stroke_ / 2, -stroke_ / 2, -stroke_ / 2);
    p.drawArc(r, int(-turn * 360 * 16), 270 * 16);
}

SwallowingLayer::SwallowingLayer(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
    // Qt must not fill the background first, so a translucent colour blends with what lies below.
    setAttribute(Qt::WA_NoSystemBackground);
}

void SwallowingLayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), color_);
}

// QWidget ignores mouse events by default, which would pass them to the parent; accepting ends
// them here.
void SwallowingLayer::mousePressEvent(QMouseEvent* event) { event->accept(); }
void SwallowingLayer::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void SwallowingLayer::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void SwallowingLayer::wheelEvent(QWheelEvent* event) { event->accept(); }

DialogFrame::DialogFrame(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 20, 0, 20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void DialogFrame::setCard(QWidget* modal) {
    card_ = modal;
    layout()->addWidget(modal);
}

// The modal's widget can be larger than its visible box, so the box is taken from the built MModal
// and mapped into the frame. Failing that, the card's whole geometry counts; with no card the
// empty rectangle contains no point, so every press is outside.
QRect DialogFrame::cardRect() const {
    auto* vexaModal = qobject_cast<vexa::MModalVexa*>(card_);
    auto* modal = vexaModal ? qobject_cast<vexa::MModal*>(vexaModal->built()) : nullptr;
    if (!modal) return card_ ? card_->geometry() : QRect();
    return QRect(modal->mapTo(this, modal->boxRect().topLeft()), modal->boxRect().size());
}

QSize DialogFrame::sizeHint() const {
    if (parentWidget() && parentWidget()->width() > 0) return parentWidget()->size();
    // The extra 40 are the top and bottom insets of 20 each.
    return card_ ? card_->sizeHint() + QSize(0, 40) : QSize(320, 200);
}

bool DialogFrame::event(QEvent* event) {
    // Qt sends this after the change, so watched_ still names the old parent and parentWidget()
    // the new one; the filter moves between them.
    if (event->type() == QEvent::ParentChange) {
        if (watched_) watched_->removeEventFilter(this);
        watched_ = parentWidget();
        if (watched_) watched_->installEventFilter(this);
        updateGeometry();
    }
    return QWidget::event(event);
}

bool DialogFrame::eventFilter(QObject* watched, QEvent* event) {
    // The hint depends on the parent's size, so the layout must ask again. The event itself goes
    // on to the parent.
    if (watched == watched_ && event->type() == QEvent::Resize) updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void DialogFrame::mousePressEvent(QMouseEvent* event) {
    // Accepted before the test, so no press travels on to widgets behind the dialog.
    event->accept();
    if (cardRect().contains(event->position().toPoint())) return;
    if (kit::OverlayLayer* layer = overlayFor(this)) layer->dismissDialog(this, true);
}

QWidget* fixedWidthBox(QWidget* child, int width, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setFixedWidth(width);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    return box;
}

}  // namespace doro
