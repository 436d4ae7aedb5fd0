#pragma once

#include "kit/accessible_face.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace vexa {

// Plain text in at most `maxLines` lines, the last shown line cut with an ellipsis when the text
// needs more room. Never rich text.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(const QColor& color);
    QColor color() const { return color_; }
    // Pixel size and weight (100..900).
    void setFontSpec(double pixelSize, int weight);
    double pixelSize() const { return pixelSize_; }
    int weight() const { return weight_; }
    // A line-height factor; 0 keeps the font's own line spacing.
    void setLineHeight(double factor);
    void setMaxLines(int lines);
    int maxLines() const { return maxLines_; }
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return alignment_; }

    QFont textFont() const;
    // The lines as drawn at the current width.
    QStringList shownLines() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double lineStep() const;
    QStringList linesFor(double width) const;

    QString text_;
    QColor color_{0x30, 0x31, 0x33};
    double pixelSize_ = 14;
    int weight_ = 400;
    double lineHeight_ = 0;
    int maxLines_ = 1;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    kit::AccessibleFaceHandle face_;
};

}  // namespace vexa
