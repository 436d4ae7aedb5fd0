/*
 * Declares a text widget whose height depends on the width it is given. The text is set at
 * construction, while setStyle replaces the whole style at once; the private helpers read these
 * fields for both measuring and painting.
 */
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace vexa {

// Plain text, wrapped, in one colour, size and weight, with an optional line-height factor.
class TextBlock : public QWidget {
    Q_OBJECT
public:
    explicit TextBlock(const QString& text, QWidget* parent = nullptr);

    // `fontSize` is in pixels, and `lineHeight` multiplies it to give the distance between lines;
    // without a factor the font's own line spacing applies.
    void setStyle(const QColor& color, double fontSize, int weight, std::optional<double> lineHeight,
                  Qt::Alignment alignment);
    QString text() const { return text_; }
    QColor color() const { return color_; }
    double fontSize() const { return fontSize_; }
    int weight() const { return weight_; }
    std::optional<double> lineHeight() const { return lineHeight_; }
    Qt::Alignment alignment() const { return alignment_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    // The vertical distance from one line to the next, in pixels.
    double lineStep() const;
    // Lays the text out at `width`, optionally drawing it.
    double layoutText(double width, QPainter* painter) const;

    QString text_;
    QColor color_{0x1F, 0x1F, 0x1F};
    double fontSize_ = 14;
    int weight_ = 400;
    std::optional<double> lineHeight_;
    Qt::Alignment alignment_ = Qt::AlignHCenter;
};

}  // namespace vexa
