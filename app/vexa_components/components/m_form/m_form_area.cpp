/*
 * Builds and lays out one form area, a grid whose cells hold either a title or a label with its
 * control. The constructor settles gaps, column count, label width and frame from the variant, the
 * area and the model, then makes a cell for each visible field. Height queries and resizes both go
 * through arrange, so the height reported comes from the same arithmetic that places the cells.
 * Within a cell Qt layouts take over, and buildControl supplies the control. The class is local to
 * this file, and buildArea hands it out as a plain QWidget.
 */
#include "vexa_components/components/m_form/m_form_parts.h"

#include "kit/overlay.h"
#include "vexa_components/components/m_dropdown/m_dropdown.h"
#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/vexa/core/elided_label.h"
#include "vexa_components/vexa/core/flow_layout.h"
#include "vexa_components/vexa/core/picture.h"
#include "vexa_components/vexa/core/responsive_variant.h"
#include "vexa_components/vexa/core/style_readers.h"
#include "vexa_components/vexa/core/values.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace vexa::form_parts {

namespace {

// One area: its framed grid of field cells.
class AreaWidget : public QWidget {
public:
    AreaWidget(const MFormAreaData& area, const MFormModel& model, const VariantConfig& v, const ThemeResolver& r,
               int globalColumns, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("mform-area"));
        auto lay = [&](const char* k) { return v.layout().value(QString::fromLatin1(k)); };
        auto app = [&](const char* k) { return v.appearance().value(QString::fromLatin1(k)); };
        // Returns the first value that is present, so the order of each list below is its
        // precedence. A present 0 counts and ends the search.
        auto firstDim = [&](std::initializer_list<std::optional<double>> list, double d) {
            for (const auto& x : list)
                if (x) return *x;
            return d;
        };
        // The variant's gutter beats the area's own, which beats the variant's rowGap and then the
        // form's gutter. Gutter entry 1 is vertical and entry 0 horizontal; the column gap follows
        // the same order.
        rowGap_ = firstDim({r.resolveDimension(lay("gutterVertical")), gutterValue(area.gutter, 1),
                            r.resolveDimension(lay("rowGap")), gutterValue(model.gutter, 1)},
                           16);
        gap_ = firstDim({r.resolveDimension(lay("gutterHorizontal")), gutterValue(area.gutter, 0),
                         r.resolveDimension(lay("columnGap")), gutterValue(model.gutter, 0)},
                        24);
        // The area's own count replaces the form-wide one, and the clamp keeps the grid at one to
        // four columns: 0 becomes 1 and 6 becomes 4.
        columns_ = clampSafe(area.columns.value_or(globalColumns), 1, 4);
        const QString mode = isNone(lay("layout")) ? QStringLiteral("horizontal") : textOf(lay("layout"));
        const QString align = isNone(lay("labelAlign")) ? QStringLiteral("right") : textOf(lay("labelAlign"));
        const double labelSize = r.resolveDimension(app("labelFontSize")).value_or(14);
        const QColor labelColor = r.resolveColor(app("labelColor")).value_or(QColor(0x30, 0x31, 0x33));
        double labelWidth = 0;
        if (const auto lw = r.resolveDimension(lay("labelWidth"))) {
            labelWidth = *lw;
        } else {
            // Without a given width, the longest visible label sets one width for the whole area,
            // estimated as one font size per character plus 18. Six characters at size 14 give
            // 102; a single one gives 32, raised to 48, and twenty give 298, cut to 180. The -1
            // tells an area with no labelled field, which gets 0, from one whose labels are empty.
            int longest = -1;
            for (const auto& f : area.fields)
                if (!f.hidden && f.type != QLatin1String("title"))
                    longest = std::max(longest, static_cast<int>(f.label.size()));
            labelWidth = longest < 0 ? 0 : std::clamp(longest * labelSize + 18, 48.0, 180.0);
        }
        labelWidth_ = labelWidth;
        itemMarginBottom_ = r.resolveDimension(app("itemMarginBottom")).value_or(0);

        // Frame.
        const QVariantMap& st = area.style;
        margin_ = formEdgeInsets(r, st.value(QStringLiteral("margin"))).value_or(QMarginsF());
        padding_ = formEdgeInsets(r, st.value(QStringLiteral("padding"))).value_or(QMarginsF());
        // backgroundColor wins by being present, even if it then resolves to no colour; background
        // is read only when that key is absent.
        const QVariant bg = st.contains(QStringLiteral("backgroundColor")) ? st.value(QStringLiteral("backgroundColor"))
                                                                           : st.value(QStringLiteral("background"));
        background_ = r.resolveColor(bg);
        borderWidth_ = formDimension(r, st.value(QStringLiteral("borderWidth"))).value_or(0);
        borderColor_ = r.resolveColor(st.value(QStringLiteral("borderColor"))).value_or(Qt::transparent);
        radius_ = formDimension(r, st.value(QStringLiteral("borderRadius"))).value_or(0);

        for (int i = 0; i < area.fields.size(); ++i) {
            const MFormFieldData& f = area.fields.at(i);
            if (f.hidden) continue;
            // Styles are layered from weak to strong: variant defaults, the variant's entry for
            // this position, then the field's own preview style. The index counts hidden fields
            // too, so hiding one does not shift the variant entries of those after it.
            QVariantMap style = v.itemDefaults();
            if (i < v.item().size())
                for (auto it = v.item().at(i).begin(); it != v.item().at(i).end(); ++it)
                    style.insert(it.key(), it.value());
            for (auto it = f.previewStyle.begin(); it != f.previewStyle.end(); ++it) style.insert(it.key(), it.value());
            cells_.append(buildCell(f, style, model, v, r, f.layout.value_or(mode), align, labelColor, labelSize));
            // cells_ and fields_ must grow together, because arrange looks up the span of a cell
            // by its index in fields_.
            fields_.append(f);
        }
    }

    bool hasBox() const { return background_ || borderWidth_ > 0 || radius_ > 0; }
    int columns() const { return columns_; }
    double columnGap() const { return gap_; }
    double rowGap() const { return rowGap_; }
    double labelWidth() const { return labelWidth_; }
    QMarginsF margin() const { return margin_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return px(arrange(w, false)); }
    QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }

protected:
    void resizeEvent(QResizeEvent*) override { arrange(width(), true); }
    void paintEvent(QPaintEvent*) override {
        if (!hasBox()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The margin lies outside the painted box, while the padding lies inside it and only moves
        // the cells.
        const QRectF box = QRectF(rect()).marginsRemoved(margin_);
        QPainterPath path;
        // A stroke is centred on its path, so insetting by half the border width keeps the whole
        // line inside the box: a border of 2 moves the path in by 1.
        path.addRoundedRect(box.adjusted(borderWidth_ / 2, borderWidth_ / 2, -borderWidth_ / 2, -borderWidth_ / 2),
                            radius_, radius_);
        if (background_) p.fillPath(path, *background_);
        if (borderWidth_ > 0) p.strokePath(path, QPen(borderColor_, borderWidth_));
    }

private:
    // Makes the cell as a child of this area without placing it; arrange sets its geometry later.
    // The style passed in is already merged, while label settings shared by the area come as
    // separate arguments.
    QWidget* buildCell(const MFormFieldData& f, const QVariantMap& style, const MFormModel& model,
                       const VariantConfig& v, const ThemeResolver& r, const QString& mode, const QString& align,
                       const QColor& labelColor, double labelSize) {
        auto* cell = new QWidget(this);
        cell->setObjectName(QStringLiteral("mform-cell-") + f.name);
        const bool disabled = f.disabled || model.disabled;
        auto app = [&](const char* k) { return v.appearance().value(QString::fromLatin1(k)); };
        // A title has neither label nor control and returns early. formFieldColumnSpan gives it
        // the full row.
        if (f.type == QLatin1String("title")) {
            auto* l = new QVBoxLayout(cell);
            l->setContentsMargins(0, 0, 0, 0);
            auto* heading = new ElidedLabel(f.displayValue.value_or(f.label), cell);
            heading->setObjectName(QStringLiteral("mform-title-") + f.name);
            const QVariant w = style.value(QStringLiteral("titleFontWeight"));
            // A missing or empty weight has to be caught here, since formFontWeight would turn it
            // into 400 instead of the 600 meant for titles.
            const bool given = isNumber(w) || (isText(w) && !w.toString().isEmpty());
            heading->setColor(r.resolveColor(style.value(QStringLiteral("titleColor"))).value_or(labelColor));
            heading->setFontSpec(r.resolveDimension(style.value(QStringLiteral("titleFontSize"))).value_or(labelSize),
                                 given ? formFontWeight(r, w) : 600);
            l->addWidget(heading);
            return cell;
        }
        // Label.
        auto* label = new QWidget(cell);
        label->setObjectName(QStringLiteral("mform-label-") + f.htmlFor.value_or(f.name));
        // The same fixed width in each labelled cell lines the controls up below one another.
        label->setFixedWidth(px(labelWidth_));
        auto* lrow = new QHBoxLayout(label);
        lrow->setContentsMargins(0, 0, 0, 0);
        lrow->setSpacing(0);
        // The stretch goes before the content for right alignment and after it for left, which
        // keeps the star, text and tooltip mark together as one group.
        if (align != QLatin1String("left")) lrow->addStretch(1);
        if (model.requiredMark && f.required) {
            auto* star = new ElidedLabel(QStringLiteral("*"), label);
            star->setObjectName(QStringLiteral("mform-required-mark"));
            star->setColor(QColor(0xF5, 0x6C, 0x6C));
            star->setFontSpec(labelSize, 500);
            star->setFixedWidth(star->sizeHint().width());
            lrow->addWidget(star);
            lrow->addSpacing(
                px(r.resolveDimension(style.value(QStringLiteral("requiredMarkMarginRight"))).value_or(2)));
        }
        auto* text = new ElidedLabel(f.label, label);
        text->setColor(labelColor);
        text->setFontSpec(labelSize, 500);
        text->setAlignment((align == QLatin1String("left") ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        // The text may shrink to nothing but not grow past its natural width. A long label thus
        // gives way to the star and the mark inside the fixed label width, and a short one leaves
        // no space between itself and the mark.
        text->setMaximumWidth(text->sizeHint().width());
        text->setMinimumWidth(0);
        lrow->addWidget(text, 0);
        if (!isNone(f.tooltip)) {
            lrow->addSpacing(4);
            QColor c = labelColor;
            c.setAlphaF(0.65f);
            auto* info = mark(QStringLiteral("question"), labelSize, c, label);
            info->setToolTip(plainToolTip(textOf(f.tooltip)));
            lrow->addWidget(info);
        }
        if (align == QLatin1String("left")) lrow->addStretch(1);

        // Control with its supporting text.
        auto* controlColumn = new QWidget(cell);
        auto* ccol = new QVBoxLayout(controlColumn);
        ccol->setContentsMargins(0, 0, 0, 0);
        ccol->setSpacing(4);
        QWidget* control = buildControl(f, style, r, disabled, controlColumn);
        ccol->addWidget(control);
        if (f.extra && !f.extra->isEmpty()) {
            auto* extra = new ElidedLabel(*f.extra, controlColumn);
            extra->setObjectName(QStringLiteral("mform-extra-") + f.name);
            extra->setColor(r.resolveColor(app("extraColor")).value_or(QColor(0x8C, 0x8C, 0x8C)));
            extra->setFontSpec(r.resolveDimension(app("extraFontSize")).value_or(12), 400);
            ccol->addWidget(extra);
        }
        if (mode == QLatin1String("vertical")) {
            auto* l = new QVBoxLayout(cell);
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(8);
            l->addWidget(label);
            l->addWidget(controlColumn);
        } else {
            auto* l = new QHBoxLayout(cell);
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(8);
            l->addWidget(label, 0, Qt::AlignTop);
            // The control column: "1fr"/absent fills, "Nfr" a flex share, "auto" a text-based width,
            // a dimension a fixed width.
            const QString raw = textOf(v.layout().value(QStringLiteral("fieldAreaWidth"))).trimmed();
            // A stretch of 0 stands for a fixed width, anything above it for a share of the free
            // space. An empty value, or one that resolves to no dimension, keeps the 1 and fills.
            int stretch = 1;
            if (raw == QLatin1String("auto")) {
                const QString shown = f.displayValue.value_or(f.placeholder.value_or(f.label));
                const double size = r.resolveDimension(style.value(QStringLiteral("fieldFontSize"))).value_or(14);
                const double pad = r.resolveDimension(style.value(QStringLiteral("fieldPaddingInline"))).value_or(8);
                // The width is estimated from the text, one font size per character, plus both
                // paddings and 32 extra. Ten characters at size 14 with a padding of 8 give 140 +
                // 16 + 32 = 188, within the limits of 80 and 220.
                controlColumn->setFixedWidth(px(std::clamp(shown.size() * size + 2 * pad + 32, 80.0, 220.0)));
                stretch = 0;
            } else if (raw.endsWith(QLatin1String("fr")) && !raw.isEmpty()) {
                bool ok = false;
                const int n = raw.chopped(2).toInt(&ok);
                // "2fr" gives 2 and "0fr" is raised to 1, so it cannot be mistaken for a fixed
                // width. "1.5fr" is not an integer and falls back to 1.
                stretch = std::clamp(ok ? n : 1, 1, 100);
            } else if (!raw.isEmpty()) {
                if (const auto d = r.resolveDimension(raw)) {
                    controlColumn->setFixedWidth(px(*d));
                    stretch = 0;
                }
            }
            controlColumn->setProperty("flex", stretch);
            l->addWidget(controlColumn, stretch, Qt::AlignTop);
            // In inline mode the spacer has factor 1 and shares the free space with the control,
            // half each for "1fr". After a fixed-width control it has factor 0 but still expands,
            // taking up the rest so that label and control stay at the left.
            if (mode == QLatin1String("inline") || stretch == 0) l->addStretch(mode == QLatin1String("inline") ? 1 : 0);
        }
        return cell;
    }

    // Lays the cells out at width w (when apply) and returns the height needed.
    double arrange(double w, bool apply) const {
        // Margin and padding both reduce the width for the grid and are added back to the
        // positions and the final height. The method can be const because it moves child widgets
        // and changes no field of its own.
        const QMarginsF outer = margin_ + padding_;
        const double inner = std::max(0.0, w - outer.left() - outer.right());
        const int count = formEffectiveColumnCount(columns_, inner, gap_);
        const double colW = formColumnWidth(inner, gap_, count);
        double x = 0, y = 0, rowH = 0;
        int used = 0;
        for (int i = 0; i < cells_.size(); ++i) {
            const int span = formFieldColumnSpan(fields_.at(i), count);
            // A spanning cell also covers the gaps it crosses: two columns of 100 with a gap of 24
            // make 224.
            const double cellW = span * colW + (span - 1) * gap_;
            // The cell wraps when it no longer fits in what is left of the row. On a grid of 3, a
            // span of 2 after another span of 2 starts a new row and leaves one column empty.
            // Testing used first prevents a blank row before the first cell.
            if (used > 0 && used + span > count) {
                y += rowH + rowGap_;
                x = 0;
                used = 0;
                rowH = 0;
            }
            QWidget* cell = cells_.at(i);
            // Cells whose content wraps are asked for their height at the exact width they will
            // get; the others report a fixed hint.
            const int h = cell->hasHeightForWidth() ? cell->heightForWidth(px(cellW)) : cell->sizeHint().height();
            if (apply) cell->setGeometry(px(outer.left() + x), px(outer.top() + y), px(cellW), h);
            // The tallest cell, with its bottom margin, sets the row height. Cells keep their own
            // height and sit at the top of the row.
            rowH = std::max(rowH, h + itemMarginBottom_);
            x += cellW + gap_;
            used += span;
        }
        // The last row is added here because the loop adds a row only when the next one starts, so
        // no row gap follows it. With no cells the result is just margin and padding.
        return y + rowH + outer.top() + outer.bottom();
    }

    QList<QWidget*> cells_;
    QList<MFormFieldData> fields_;
    double rowGap_ = 16, gap_ = 24, labelWidth_ = 0, itemMarginBottom_ = 0;
    int columns_ = 1;
    QMarginsF margin_, padding_;
    std::optional<QColor> background_;
    double borderWidth_ = 0, radius_ = 0;
    QColor borderColor_;
};

}  // namespace

QWidget* buildArea(const MFormAreaData& area, const MFormModel& model, const VariantConfig& v, const ThemeResolver& r,
                   int globalColumns, QWidget* parent) {
    // The parent owns the new widget, so the caller must pass one or delete the result itself.
    return new AreaWidget(area, model, v, r, globalColumns, parent);
}

}  // namespace vexa::form_parts
