#pragma once

#include <QColor>
#include <QFont>
#include <QMetaObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

namespace doro {

// `text` cut with "..." (three dots) so that it fits `width` in `font`; unchanged when it fits.
QString elideWithDots(const QString& text, const QFont& font, int width);
// The text with a zero-width space between every two characters, so it may break anywhere.
QString breakAnywhere(const QString& text);

// Where the tip goes, in the window's coordinates: `anchor` is the box whose left edge and width
// the tip takes, `line` the displayed line's box, `windowWidth` the window's width. The arrow's
// offset is measured from the tip's left edge.
struct TipGeometry {
    int left = 0;
    int top = 0;
    int width = 0;
    int arrowOffset = 0;
};
TipGeometry truncatedTipGeometry(const QRect& anchor, const QRect& line, int windowWidth);

// The tip's colour: the overlay fill at half alpha.
QColor truncatedTipColor();

// One line of text cut with "..." when it does not fit; only then does hovering it show the whole
// text in a dark tip below, pointing up at the line. A scroll of the list holding it removes the
// tip.
class TruncatedTextWithTip : public QWidget {
    Q_OBJECT
public:
    TruncatedTextWithTip(QString text, QFont font, Qt::Alignment alignment = Qt::AlignLeft, QColor color = {},
                         QWidget* anchor = nullptr, QWidget* parent = nullptr);
    ~TruncatedTextWithTip() override;

    const QString& text() const { return text_; }
    bool isCut() const;
    QString shownText() const;
    QWidget* tip() const { return tip_; }
    void showTip();
    void removeTip();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void watchScroll();

    QString text_;
    QFont font_;
    Qt::Alignment alignment_;
    QColor color_;
    QPointer<QWidget> anchor_;
    QPointer<QWidget> tip_;
    QList<QMetaObject::Connection> scrollWatch_;
};

}  // namespace doro
