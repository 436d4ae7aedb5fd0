#pragma once

#include <QColor>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

namespace kit {
class OverlayLayer;
}

namespace vexa {

// The dark bubble that shows the whole of a cut text: an arrow pointing at the text and a rounded
// box with the text broken anywhere, at most five lines. It never takes pointer input.
class TipBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kFill = 0x80303133;
    static constexpr double kArrowWidth = 14;
    static constexpr double kArrowHeight = 8;
    static constexpr int kMaxLines = 5;

    // `namePrefix` names the parts "<prefix>-tip-bubble", "<prefix>-tip-text" and "<prefix>-tip-arrow".
    TipBubble(const QString& text, double width, double arrowOffset, bool arrowUp, const QString& namePrefix,
              QWidget* parent = nullptr);

    // The text as shown: a zero-width space between every two characters.
    QString shownText() const { return shown_; }
    double arrowOffset() const { return arrowOffset_; }
    bool arrowUp() const { return arrowUp_; }
    QWidget* box() const { return box_; }
    QWidget* arrow() const { return arrow_; }
    // Lines the text takes in the box (at most five).
    int lineCount() const;

    // Height of the box (not the arrow) for a bubble of `width` showing `text`.
    static double boxHeight(const QString& text, double width, const QFont& base);

    QSize sizeHint() const override;

private:
    QString shown_;
    double width_;
    double arrowOffset_;
    bool arrowUp_;
    QWidget* box_;
    QWidget* arrow_;
};

// A zero-width space (U+200B) between every two characters, never inside a surrogate pair.
QString breakAnywhere(const QString& text);

// The bubble's left edge: the anchor's left kept inside the screen as far as the width allows.
double tipLeft(double anchorLeft, double bubbleWidth, double screenWidth);
// The arrow's indent: under the text's centre, at least 8 from either end of the bubble.
double tipArrowOffset(double textCenterX, double left, double bubbleWidth);

// Shows one bubble for one text widget on the overlay layer of the text's window and takes it
// away again: on hide(), on any scroll of a scroll area around the text, when the text goes, and
// when this object goes.
class TipBubbleHost : public QObject {
    Q_OBJECT
public:
    explicit TipBubbleHost(QWidget* text);
    ~TipBubbleHost() override;

    // Places `bubble` at `frame` (window coordinates). False (and the bubble is deleted) when a
    // bubble is shown already or the window has no overlay layer.
    bool show(TipBubble* bubble, const QRectF& frame);
    void hide();
    // True while this host's bubble is the layer's tip.
    bool isShown() const;
    TipBubble* bubble() const { return bubble_; }

    // The overlay layer of `widget`'s window, or none.
    static kit::OverlayLayer* overlayOf(const QWidget* widget);

private:
    void watchScrolling();
    void stopWatching();

    QPointer<QWidget> text_;
    QPointer<kit::OverlayLayer> layer_;
    QPointer<TipBubble> bubble_;
    QList<QMetaObject::Connection> scrollWatch_;
};

}  // namespace vexa
