/*
 * Shows a single line of text, cut with dots when it is too wide, and offers the full text in a
 * bubble while the pointer is over it. Painting, the cursor and the bubble all depend on the same
 * width measurement. The bubble is aligned to an anchor widget, or to the text itself when there
 * is none, and goes away on leave, on destruction or once a resize makes the text fit.
 */
#include "vexa_components/components/m_info_card/anchored_tip_text.h"

#include "vexa_components/vexa/core/tip_bubble.h"
#include "vexa_components/vexa/core/values.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace vexa {

namespace {

const QString kDots = QStringLiteral("...");

}  // namespace

// Searches for the longest prefix that fits together with the dots. At 10 units per character and
// a limit of 70, abcdefghij tries 5, 2, 3 and 4 characters and ends as abcd... with exactly 70. If
// even the dots are too wide they are returned anyway.
QString endEllipsize(const QString& text, double maxWidth, const TextMeasure& measure) {
    if (measure(text) <= maxWidth) return text;
    if (measure(kDots) > maxWidth) return kDots;
    const int length = static_cast<int>(text.size());
    auto prefix = [&](int n) {
        // Stepping back one unit keeps a surrogate pair whole, since half of one is not a valid
        // character.
        if (n > 0 && n < length && text.at(n - 1).isHighSurrogate()) --n;
        return text.left(n);
    };
    auto fits = [&](int n) {
        if (n <= 0) return measure(kDots) <= maxWidth;
        if (n < length) return measure(prefix(n) + kDots) <= maxWidth;
        return measure(text) <= maxWidth;
    };
    int lo = 0;
    int hi = length;
    while (lo < hi) {
        // Rounding up is needed for the loop to end: with lo 3 and hi 4, rounding down would pick
        // 3 again and again.
        const int mid = (lo + hi + 1) / 2;
        if (fits(mid)) lo = mid;
        else hi = mid - 1;
    }
    const int n = std::clamp(lo, 0, length);
    if (n < 1) return kDots;
    if (n < length) return prefix(n) + kDots;
    return text;
}

AnchoredTipText::AnchoredTipText(const QString& text, QWidget* anchor, QWidget* parent)
    : QWidget(parent), text_(text), anchor_(anchor), host_(new TipBubbleHost(this)) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

AnchoredTipText::~AnchoredTipText() { hideTip(); }

void AnchoredTipText::setTextStyle(const QColor& color, double fontSize, int weight, double lineHeightPx,
                                   Qt::Alignment align) {
    color_ = color;
    fontSize_ = fontSize;
    weight_ = weight;
    lineHeight_ = lineHeightPx;
    align_ = align;
    setFixedHeight(std::max(1, px(lineHeight_)));
    updateGeometry();
    update();
}

QFont AnchoredTipText::textFont() const {
    QFont f = font();
    f.setPixelSize(std::max(1, px(fontSize_)));
    f.setWeight(QFont::Weight(weight_));
    return f;
}

// A measure_ function, when set, replaces the font metrics for truncation, cutting and the size
// hint alike, so they agree.
double AnchoredTipText::measure(const QString& s) const {
    if (measure_) return measure_(s);
    return QFontMetricsF(textFont()).horizontalAdvance(s);
}

bool AnchoredTipText::isTruncated() const { return !text_.isEmpty() && measure(text_) > width(); }

QString AnchoredTipText::shownText() const {
    return endEllipsize(text_, width(), [this](const QString& s) { return measure(s); });
}

bool AnchoredTipText::isTipShown() const { return host_->isShown(); }

QSize AnchoredTipText::sizeHint() const { return QSize(int(std::ceil(measure(text_))), px(lineHeight_)); }
QSize AnchoredTipText::minimumSizeHint() const { return QSize(0, px(lineHeight_)); }

void AnchoredTipText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(textFont());
    p.setPen(color_);
    p.setClipRect(rect());
    p.drawText(rect(), int(align_ | Qt::AlignVCenter), shownText());
}

void AnchoredTipText::enterEvent(QEnterEvent*) {
    if (isTruncated()) showTip();
}

void AnchoredTipText::leaveEvent(QEvent*) { hideTip(); }

void AnchoredTipText::resizeEvent(QResizeEvent*) {
    const bool cut = isTruncated();
    setCursor(cut ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!cut) hideTip();
}

void AnchoredTipText::showTip() {
    if (host_->isShown() || text_.trimmed().isEmpty()) return;
    if (!TipBubbleHost::overlayOf(this) || !isVisible()) return;
    QWidget* win = window();
    const QWidget* anchor = anchor_ ? anchor_.data() : this;
    // Boxes are in window coordinates, so the anchor must be inside the same window as the text.
    const QRect anchorBox(anchor->mapTo(win, QPoint(0, 0)), anchor->size());
    const QRect textBox(mapTo(win, QPoint(0, 0)), size());
    const double w = anchorBox.width();
    const QSize screen = win->size();
    const double left = tipLeft(anchorBox.left(), w, screen.width());
    const double h = TipBubble::boxHeight(text_, w, QApplication::font());
    const double below = textBox.top() + textBox.height() + 2;
    const double above = textBox.top() - h - TipBubble::kArrowHeight - 2;
    // The bubble moves above only if it overflows the bottom and fits at the top. With text at
    // 560, 20 high, in a 600 high window, below is 582, so a 40 high bubble goes above.
    const bool goAbove = below + TipBubble::kArrowHeight + h > screen.height() && above >= 0;
    const double arrow = tipArrowOffset(textBox.left() + textBox.width() / 2.0, left, w);
    auto* bubble = new TipBubble(text_, w, arrow, !goAbove, QStringLiteral("info-card"));
    host_->show(bubble, QRectF(left, goAbove ? above : below, w, h + TipBubble::kArrowHeight));
}

void AnchoredTipText::hideTip() { host_->hide(); }

}  // namespace vexa
