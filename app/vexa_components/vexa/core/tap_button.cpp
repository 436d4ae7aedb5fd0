/*
 * Runs a callback from the clicked signal, which the mouse and the keyboard share, and paints only
 * the focus ring.
 */
#include "vexa_components/vexa/core/tap_button.h"

#include <QKeyEvent>
#include <QPainter>

namespace vexa {

TapButton::TapButton(std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) {
            // The local copy stays valid through the call, even if the action deletes this button
            // and its connections.
            auto run = action;
            run();
        }
    });
}

void TapButton::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x16, 0x77, 0xFF), 1));
    // The half-pixel inset keeps the 1-pixel outline inside the widget, where it is not clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

void TapButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

}  // namespace vexa
