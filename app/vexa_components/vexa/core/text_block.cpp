/*
 * Measures and paints wrapped text through one routine, layoutText. The size hints and
 * heightForWidth call it without a painter and paintEvent calls it with one, so the reported
 * height follows the same line breaks as the drawing. Nothing is cached between calls: after a
 * style change it is enough to ask for a new geometry and a repaint.
 */
#include "vexa_components/vexa/core/text_block.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <limits>

namespace vexa {

TextBlock::TextBlock(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void TextBlock::setStyle(const QColor& color, double fontSize, int weight, std::optional<double> lineHeight,
                         Qt::Alignment alignment) {
    color_ = color;
    fontSize_ = fontSize;
    weight_ = weight;
    lineHeight_ = lineHeight;
    alignment_ = alignment;
    updateGeometry();
    update();
}

QFont TextBlock::textFont() const {
    QFont f = font();
    // Qt wants a whole pixel size above 0: 13.5 becomes 14, and 0 becomes 1.
    f.setPixelSize(std::max(1, int(std::lround(fontSize_))));
    f.setWeight(QFont::Weight(weight_));
    return f;
}

double TextBlock::lineStep() const {
    // The factor applies to the unrounded size: 1.5 at 14 gives 21 pixels per line.
    if (lineHeight_) return *lineHeight_ * fontSize_;
    return QFontMetricsF(textFont()).lineSpacing();
}

double TextBlock::layoutText(double width, QPainter* painter) const {
    const QFont f = textFont();
    const QFontMetricsF fm(f);
    const double step = lineStep();
    double y = 0;
    for (const QString& paragraph : text_.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, f);
        QTextOption option;
        // Breaks inside a word only when it does not fit on a line, so long words do not overflow.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (true) {
            // An empty paragraph still yields one line, so blank lines keep their height.
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            double x = 0;
            if (alignment_ & Qt::AlignHCenter) x = (width - line.naturalTextWidth()) / 2;
            else if (alignment_ & Qt::AlignRight) x = width - line.naturalTextWidth();
            line.setPosition(QPointF(x, y + (step - fm.height()) / 2));
            y += step;
        }
        layout.endLayout();
        if (painter) layout.draw(painter, QPointF(0, 0));
    }
    return y;
}

QSize TextBlock::sizeHint() const {
    const QFontMetricsF fm(textFont());
    double w = 0;
    for (const QString& p : text_.split(QLatin1Char('\n'))) w = std::max(w, fm.horizontalAdvance(p));
    // The spare pixel keeps rounding from wrapping the widest paragraph; the height is measured at
    // that same width.
    return QSize(int(std::ceil(w)) + 1, int(std::ceil(layoutText(std::ceil(w) + 1, nullptr))));
}

// Zero width lets a layout squeeze the text until it wraps; one line of height remains.
QSize TextBlock::minimumSizeHint() const { return QSize(0, int(std::ceil(lineStep()))); }

int TextBlock::heightForWidth(int width) const { return int(std::ceil(layoutText(std::max(1, width), nullptr))); }

void TextBlock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(color_);
    layoutText(width(), &p);
}

}  // namespace vexa
