/*
 * Fits one line of text to its widget's width and offers the full text in a bubble. A resize or
 * setText leads to relayout, which recomputes the shown string and the truncated flag together;
 * painting and pointer entry then only read them. The cutting itself is a free function that gets
 * its measuring as a callback, so it needs no widget or font.
 */
#include "vexa_components/components/m_settings_item/middle_ellipsis_text.h"

#include "vexa_components/vexa/core/tip_bubble.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace vexa {
namespace {

const QString kCut = QStringLiteral("...");

// Offsets (in UTF-16 units) of each code point's start, and the text's length last.
QList<qsizetype> codePointStarts(const QString& text) {
    QList<qsizetype> starts;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The second half of a surrogate pair is skipped so that a cut never splits a character:
        // "a😀b" gives 0, 1, 3, 4. An unpaired surrogate counts as a character of its own.
        if (i > 0 && text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate()) continue;
        starts.append(i);
    }
    starts.append(text.size());
    return starts;
}

}  // namespace

QString middleEllipsize(const QString& text, double width, const std::function<double(const QString&)>& measure) {
    if (!std::isfinite(width) || measure(text) <= width) return text;
    const QList<qsizetype> starts = codePointStarts(text);
    const int n = int(starts.size()) - 1;
    int head = (n + 1) / 2;
    int tail = n - head;
    // Seven characters "abcdefg" start as "abcd...efg", then "abc...efg", "ab...efg", "ab...fg",
    // down to "a...g". The bare "..." after the loop is not measured, so it can be wider than the
    // width.
    while (head > 0 && tail > 0) {
        const QString candidate = text.left(starts[head]) + kCut + text.mid(starts[n - tail]);
        if (measure(candidate) <= width) return candidate;
        if (head < tail) --tail;
        else --head;
    }
    return kCut;
}

// shown_ is copied from text_, not from the moved parameter, which relies on text_ being declared
// before it.
TooltipMiddleEllipsisText::TooltipMiddleEllipsisText(QString text, QFont font, QColor color, double lineHeight,
                                                     QWidget* anchor, QWidget* parent)
    : QWidget(parent),
      text_(std::move(text)),
      shown_(text_),
      font_(font),
      color_(color),
      lineHeight_(lineHeight),
      anchor_(anchor),
      host_(new TipBubbleHost(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

TooltipMiddleEllipsisText::~TooltipMiddleEllipsisText() { host_->hide(); }

bool TooltipMiddleEllipsisText::isBubbleShown() const { return host_->isShown(); }

double TooltipMiddleEllipsisText::measure(const QString& text) const {
    return QFontMetricsF(font_).horizontalAdvance(text);
}

void TooltipMiddleEllipsisText::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    // Called directly because new text at an unchanged size brings no resize event.
    relayout();
}

QSize TooltipMiddleEllipsisText::sizeHint() const {
    // Rounding up keeps text at its hinted width from being cut. The font must be sized in pixels,
    // since pixelSize() is -1 for one sized in points; 14 pixels at a line height of 1.5 give 21.
    return QSize(int(std::ceil(measure(text_))), int(std::ceil(font_.pixelSize() * lineHeight_)));
}

QSize TooltipMiddleEllipsisText::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void TooltipMiddleEllipsisText::resizeEvent(QResizeEvent*) { relayout(); }

void TooltipMiddleEllipsisText::relayout() {
    const double w = width();
    shown_ = middleEllipsize(text_, w, [this](const QString& s) { return measure(s); });
    truncated_ = !text_.isEmpty() && measure(text_) > w;
    if (!truncated_) hideBubble();
    update();
}

void TooltipMiddleEllipsisText::enterEvent(QEnterEvent*) {
    if (truncated_) showBubble();
}

void TooltipMiddleEllipsisText::leaveEvent(QEvent*) { hideBubble(); }

void TooltipMiddleEllipsisText::showBubble() {
    if (host_->isShown() || text_.trimmed().isEmpty() || width() <= 0) return;
    QWidget* win = window();
    // A deleted or still empty anchor is replaced by the text itself. The anchor has to sit in the
    // same window, because mapTo needs an ancestor as its target.
    QWidget* anchor = anchor_ && !anchor_->size().isEmpty() ? anchor_.data() : this;
    const QPointF a = anchor->mapTo(win, QPoint(0, 0));
    const QPointF t = mapTo(win, QPoint(0, 0));
    const double bubbleWidth = anchor->width();
    const double left = tipLeft(a.x(), bubbleWidth, win->width());
    const double top = t.y() + height() + 2;
    const double arrow = tipArrowOffset(t.x() + width() / 2.0, left, bubbleWidth);
    auto* bubble = new TipBubble(text_, bubbleWidth, arrow, true, QStringLiteral("settings-item"));
    host_->show(bubble, QRectF(left, top, bubbleWidth, bubble->height()));
}

void TooltipMiddleEllipsisText::hideBubble() { host_->hide(); }

void TooltipMiddleEllipsisText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setClipRect(rect());
    p.setFont(font_);
    p.setPen(color_);
    const QFontMetricsF fm(font_);
    // Right alignment comes from the start position: a shown text wider than the widget gives a
    // negative x, and the clip then drops its beginning, not its end.
    const double x = width() - fm.horizontalAdvance(shown_);
    const double y = (height() - fm.height()) / 2 + fm.ascent();
    p.drawText(QPointF(x, y), shown_);
}

}  // namespace vexa
