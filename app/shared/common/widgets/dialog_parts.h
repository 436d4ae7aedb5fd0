#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace kit {
class Timer;
}

namespace doro {

// A plain-text label at a pixel size, weight and colour; wrapping when `wrap`.
QLabel* makeTextLabel(const QString& text, double pixelSize, int weight, const QColor& color, bool wrap,
                      QWidget* parent = nullptr);

// Black at 45 %: the family's secondary text colour.
QColor translucentBlack();

// A circular progress indicator turning once a second on the clock in force.
class CircularSpinner : public QWidget {
    Q_OBJECT
public:
    CircularSpinner(int size, double stroke, const QColor& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    // It turns only while shown.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double stroke_;
    QColor color_;
    kit::Timer* ticks_ = nullptr;
};

// A layer that takes every mouse event over its parent and paints one colour.
class SwallowingLayer : public QWidget {
    Q_OBJECT
public:
    SwallowingLayer(const QColor& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QColor color_;
};

// The standard dialog frame: fills the route (the barrier) with insets of 0 across and 20 above
// and below, so the card centres itself and its body scrolls within the window less 40. A press
// outside the card is a tap on the barrier; a press on the card stays there.
class DialogFrame : public QWidget {
    Q_OBJECT
public:
    explicit DialogFrame(QWidget* parent = nullptr);
    // The design-system modal (MModalVexa) drawn in the frame; handed over.
    void setCard(QWidget* modal);
    QWidget* card() const { return card_; }
    // The card's own box in frame coordinates.
    QRect cardRect() const;
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* card_ = nullptr;
    QWidget* watched_ = nullptr;
};

// A box of a fixed width holding one widget (a footer's buttons).
QWidget* fixedWidthBox(QWidget* child, int width, QWidget* parent = nullptr);

}  // namespace doro
