#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace vexa {

class TipBubbleHost;

// The text's width in one line.
using TextMeasure = std::function<double(const QString& text)>;

// The longest prefix of `text` that fits `maxWidth` with "..." appended, found by binary search
// over UTF-16 lengths (never inside a surrogate pair); the whole text when it fits, "..." when
// nothing more does.
QString endEllipsize(const QString& text, double maxWidth, const TextMeasure& measure);

// One line of text cut at the end with "..."; while the pointer is over a cut text, the whole
// text shows in a tip bubble as wide as the anchor and aligned with it.
class AnchoredTipText : public QWidget {
    Q_OBJECT
public:
    AnchoredTipText(const QString& text, QWidget* anchor, QWidget* parent = nullptr);
    ~AnchoredTipText() override;

    void setTextStyle(const QColor& color, double fontSize, int weight, double lineHeightPx, Qt::Alignment align);
    // Replaces the font measurement (tests count the measurements).
    void setMeasure(TextMeasure measure) { measure_ = std::move(measure); }
    QString text() const { return text_; }
    QString shownText() const;
    bool isTruncated() const;
    bool isTipShown() const;
    TipBubbleHost* tipHost() const { return host_; }
    QFont textFont() const;

    // Shows the tip now (as the pointer entering a cut text does).
    void showTip();
    void hideTip();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double measure(const QString& s) const;

    QString text_;
    QPointer<QWidget> anchor_;
    QColor color_{0x30, 0x31, 0x33};
    double fontSize_ = 12;
    int weight_ = 400;
    double lineHeight_ = 20;
    Qt::Alignment align_ = Qt::AlignLeft;
    TextMeasure measure_;
    TipBubbleHost* host_ = nullptr;
};

}  // namespace vexa
