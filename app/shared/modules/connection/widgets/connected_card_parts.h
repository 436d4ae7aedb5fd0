#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QMouseEvent;
class QPainter;
class QPaintEvent;
class QResizeEvent;

// The painted pieces of the connected card: its line icons, the header's background, the
// clickable areas and the expand strip.
namespace connected_card_parts {

// Small line icons of the card, drawn in their colour.
enum class CardIconKind { stopwatch, download, upload, subscription, info };

class CardIcon : public QWidget {
public:
    CardIcon(CardIconKind kind, QColor colour, int size, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CardIconKind kind_;
    QColor colour_;
};

// The header's background: the banner gradient with two soft circles, its lower corners square
// while the details show. The labels on it change every second; a repaint that lies wholly where
// the background is opaque (away from the rounded corners' edges) copies those pixels from a
// picture drawn once per size and shape, the same pixels as drawing them again (at a whole device
// pixel ratio; at a fractional one it paints).
class CardHeader : public QWidget {
public:
    using QWidget::QWidget;
    void setSquareBottom(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintBackground(QPainter& p) const;
    bool inOpaqueInterior(const QRect& r) const;

    bool squareBottom_ = false;
    QPixmap background_;
};

// A clickable area that runs its action on a left click released inside it.
class Clickable : public QWidget {
public:
    Clickable(std::function<void()> onTap, QWidget* parent);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::function<void()> onTap_;
};

// The 25 px expand strip with its double arrow.
class ExpandStrip : public Clickable {
public:
    using Clickable::Clickable;
    void setUp(bool up);
    bool up() const { return up_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool up_ = false;
};

}  // namespace connected_card_parts
