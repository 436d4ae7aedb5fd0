/*
 * Draws plain text in a limited number of lines and cuts the last one with an ellipsis. linesFor
 * does the breaking for painting, heightForWidth and isElided alike, so measured height and drawn
 * lines agree at the same width. Setters that affect the size call updateGeometry so that the
 * parent layout asks again.
 */
#include "vexa_components/vexa/core/elided_label.h"

#include "kit/accessible_face.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace vexa {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Screen readers read the whole text, also where the drawing cuts it.
    face_ = kit::setAccessibleFace(
        this, {QAccessible::StaticText, [this] { return accessibleName().isEmpty() ? text_ : accessibleName(); }, {}});
}

void ElidedLabel::setText(const QString& text) {
    // An unchanged text causes no new layout and no accessibility notification.
    if (text_ == text) return;
    text_ = text;
    updateGeometry();
    update();
    kit::notifyAccessibleNameChanged(this);
}

void ElidedLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

void ElidedLabel::setFontSpec(double pixelSize, int weight) {
    pixelSize_ = pixelSize > 0 ? pixelSize : 14;
    weight_ = weight;
    updateGeometry();
    update();
}

void ElidedLabel::setLineHeight(double factor) {
    lineHeight_ = factor > 0 ? factor : 0;
    updateGeometry();
}

void ElidedLabel::setMaxLines(int lines) {
    maxLines_ = std::max(1, lines);
    // Several lines take the height their width needs; one line keeps its fixed height.
    QSizePolicy policy = sizePolicy();
    // The height-for-width flag is kept in step with hasHeightForWidth(), which also depends on
    // more than one line.
    policy.setVerticalPolicy(maxLines_ > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(maxLines_ > 1);
    setSizePolicy(policy);
    updateGeometry();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QFont ElidedLabel::textFont() const {
    QFont f = font();
    // Qt takes only a positive whole pixel size, so the size is rounded and held at 1 or more.
    f.setPixelSize(std::max(1, int(std::lround(pixelSize_))));
    f.setWeight(QFont::Weight(std::clamp(weight_, 100, 900)));
    return f;
}

double ElidedLabel::lineStep() const {
    const QFontMetricsF fm(textFont());
    // A factor scales the unrounded pixel size: 1.5 at 14 pixels gives a step of 21.
    return lineHeight_ > 0 ? lineHeight_ * pixelSize_ : fm.height();
}

QStringList ElidedLabel::linesFor(double width) const {
    const QFontMetricsF fm(textFont());
    QString flat = text_;
    // Line breaks become spaces, so only the width and maxLines_ decide where lines end.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (maxLines_ == 1 || width <= 0) return {fm.elidedText(flat, Qt::ElideRight, std::max(0.0, width))};
    QStringList lines;
    QTextLayout layout(flat, textFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last permitted line gets the whole remaining text, not just what fits, so that
        // elidedText can tell whether to cut it. With two lines allowed, the first is stored as
        // wrapped and the second takes this branch.
        if (lines.size() == maxLines_ - 1) {
            lines.append(fm.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(flat.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    // Keeps one empty line, so heightForWidth still reserves the height of a line.
    if (lines.isEmpty()) lines.append(QString());
    return lines;
}

QStringList ElidedLabel::shownLines() const { return linesFor(width()); }

bool ElidedLabel::isElided() const {
    const QStringList lines = shownLines();
    // An ellipsis that belongs to the text itself is not taken for a cut.
    return !lines.isEmpty() && lines.last().endsWith(QChar(0x2026)) && !text_.endsWith(QChar(0x2026));
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetricsF fm(textFont());
    // The width is that of the unwrapped text; the extra pixel leaves room so that rounding does
    // not trigger an ellipsis.
    return QSize(int(std::ceil(fm.horizontalAdvance(text_))) + 1, int(std::ceil(lineStep())));
}

// A zero minimum width lets a layout squeeze the label, which then elides.
QSize ElidedLabel::minimumSizeHint() const { return QSize(0, int(std::ceil(lineStep()))); }

int ElidedLabel::heightForWidth(int width) const {
    return int(std::ceil(lineStep() * static_cast<double>(linesFor(width).size())));
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(textFont());
    p.setPen(color_);
    const QStringList lines = shownLines();
    const double step = lineStep();
    const double total = step * static_cast<double>(lines.size());
    double y = 0;
    // Two lines of 20 in a height of 60 start at 10.
    if (alignment_ & Qt::AlignVCenter) y = (height() - total) / 2;
    else if (alignment_ & Qt::AlignBottom) y = height() - total;
    for (const QString& line : lines) {
        // Each line is centred within its own step, so only the horizontal part of the alignment
        // is passed on.
        p.drawText(QRectF(0, y, width(), step), int((alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter), line);
        y += step;
    }
}

}  // namespace vexa
