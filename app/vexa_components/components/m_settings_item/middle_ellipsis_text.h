#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace vexa {

class TipBubbleHost;

// `text` fitted into `width` by removing characters from its middle, around "...": candidates keep
// ceil(n / 2) characters before the cut and the rest after it, then lose one character at a time,
// from the head's end while the head is not shorter than the tail, else from the tail's start.
// "..." alone when no candidate fits. Characters are code points; an infinite width keeps the text.
QString middleEllipsize(const QString& text, double width, const std::function<double(const QString&)>& measure);

// One right-aligned line of text, cut in the middle when it does not fit its width. While the
// pointer rests on a cut text, a bubble under it shows the whole text, as wide as the anchor.
class TooltipMiddleEllipsisText : public QWidget {
    Q_OBJECT
public:
    TooltipMiddleEllipsisText(QString text, QFont font, QColor color, double lineHeight, QWidget* anchor,
                              QWidget* parent = nullptr);
    ~TooltipMiddleEllipsisText() override;

    QString text() const { return text_; }
    QString shownText() const { return shown_; }
    bool isTruncated() const { return truncated_; }
    bool isBubbleShown() const;
    TipBubbleHost* bubbleHost() const { return host_; }
    double measure(const QString& text) const;

    void setText(const QString& text);
    // Shows the bubble (pointer entry does this for a cut text); nothing for a blank text.
    void showBubble();
    void hideBubble();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    QString text_;
    QString shown_;
    QFont font_;
    QColor color_;
    double lineHeight_;
    QPointer<QWidget> anchor_;
    TipBubbleHost* host_;
    bool truncated_ = false;
};

}  // namespace vexa
