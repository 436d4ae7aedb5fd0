/*
 * Reads colours, sizes and fonts for form controls out of a style map and paints the frame and
 * tags around them. ControlStyle pairs the map with a theme resolver and supplies defaults for
 * what doesn't resolve. FieldShell copies the values it needs while it is constructed, so the
 * ControlStyle passed in may be temporary; after that only its open state changes. Callers fill a
 * shell by adding widgets to row(), the layout its constructor installs.
 */
#pragma once

// The pieces a form preview is drawn from, shared by its controls, areas and select.
#include "vexa_components/components/m_form/m_form.h"
#include "vexa_components/components/m_icon/m_icon.h"
#include "vexa_components/vexa/core/elided_label.h"
#include "vexa_components/vexa/core/style_readers.h"
#include "vexa_components/vexa/core/values.h"

#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QMarginsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QVariant>
#include <QWidget>

#include <initializer_list>
#include <optional>

namespace vexa {

class ThemeResolver;

namespace form_parts {

std::optional<double> formDimension(const ThemeResolver& r, const QVariant& v);
std::optional<QMarginsF> formEdgeInsets(const ThemeResolver& r, const QVariant& v);
std::optional<double> gutterValue(const QList<double>& g, int i);
MIcon* mark(const QString& name, double size, const QColor& color, QWidget* parent);
void setControlOpacity(QWidget* w, double opacity);

// The disabled-aware style of a control and its text style.
struct ControlStyle {
    QVariantMap style;
    // Held by reference, so a ControlStyle must not outlive the resolver it was made with; keep
    // both in the same scope.
    const ThemeResolver& r;
    bool disabled;

    QVariant at(const char* k) const { return style.value(QString::fromLatin1(k)); }
    std::optional<QColor> color(const char* k) const { return r.resolveColor(at(k)); }
    // Tries the keys in order and returns the first that resolves, so specific keys go first: the
    // shell asks for fieldBackgroundColor, then backgroundColor, then takes white.
    QColor colorOr(std::initializer_list<const char*> keys, QColor fallback) const {
        for (const char* k : keys)
            if (const auto c = color(k)) return *c;
        return fallback;
    }
    double dim(const char* k, double d) const { return r.resolveDimension(at(k)).value_or(d); }
    // A disabled control prefers the plain "color" entry, which effective may have filled from
    // "$disabled". Next comes the caller's own key, then fieldTextColor, then a dark grey. An
    // entry that doesn't resolve falls through to the next.
    QColor textColor(const char* argumentKey = nullptr) const {
        if (disabled && style.contains(QStringLiteral("color")))
            if (const auto c = color("color")) return *c;
        if (argumentKey)
            if (const auto c = color(argumentKey)) return *c;
        return colorOr({"fieldTextColor"}, QColor(0x30, 0x31, 0x33));
    }
    double fontSize() const { return dim("fieldFontSize", 14); }
    int weight() const { return formFontWeight(r, at("fieldFontWeight")); }
    void apply(ElidedLabel* l, const char* argumentKey = nullptr) const {
        l->setColor(textColor(argumentKey));
        l->setFontSpec(fontSize(), weight());
    }
    void apply(QWidget* edit) const {
        QFont f = edit->font();
        // QFont accepts only pixel sizes above zero, so a zero or tiny font size is raised to 1.
        f.setPixelSize(std::max(1, px(fontSize())));
        f.setWeight(QFont::Weight(weight()));
        edit->setFont(f);
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Text, textColor());
        // A transparent base lets the shell's painted fill show through the edit.
        pal.setColor(QPalette::Base, Qt::transparent);
        edit->setPalette(pal);
    }
};

// Use this instead of filling a ControlStyle by hand, or the "$disabled" entries won't be merged
// in.
ControlStyle effective(const QVariantMap& style, const ThemeResolver& r, bool disabled);

// The framed box around a control.
class FieldShell : public QWidget {
public:
    FieldShell(const ControlStyle& s, double minHeight, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("mform-field-shell"));
        fill_ = s.colorOr({"fieldBackgroundColor", "backgroundColor"}, Qt::white);
        border_ = s.colorOr({"fieldBorderColor", "borderColor"}, QColor(0xC0, 0xC4, 0xCC));
        radius_ = s.dim("fieldBorderRadius", 6);
        padInline_ = s.dim("fieldPaddingInline", 8);
        padBlock_ = s.dim("fieldPaddingBlock", 8);
        auto* l = new QHBoxLayout(this);
        l->setSpacing(6);
        // Has to follow both the padding reads and the creation of the layout, since it writes
        // those paddings into the layout's margins.
        setOpen(false);
        const auto minW = formDimension(s.r, s.at("fieldMinWidth"));
        const auto h = formDimension(s.r, s.at("fieldHeight"));
        setMinimumSize(px(minW.value_or(0)), px(h.value_or(minHeight)));
        // A width that formWidthFactor recognises is not fixed here; buildControl gives such a
        // shell to a FractionBox, which a fixed width would defeat.
        if (const auto w = formDimension(s.r, s.at("fieldWidth")); w && !formWidthFactor(s.at("fieldWidth")))
            setFixedWidth(px(*w));
        // An explicit height pins the shell, overriding the caller's minHeight in both directions.
        if (h) setFixedHeight(px(*h));
        if (s.disabled) setControlOpacity(this, 0.55);
    }
    // The cast holds because the constructor installs a QHBoxLayout; giving the shell another kind
    // of layout would break it.
    QHBoxLayout* row() const { return static_cast<QHBoxLayout*>(layout()); }
    void setOpen(bool open) {
        open_ = open;
        // Opening takes 1 off the top and bottom padding, 8 becoming 7, while the border grows
        // from 1 to 2. Paddings of 1 or less are kept, so the margin can't go negative through
        // this step. paddingBlockShown repeats the rule and must change with it.
        const double block = open && padBlock_ > 1 ? padBlock_ - 1 : padBlock_;
        layout()->setContentsMargins(px(padInline_), px(block), px(padInline_), px(block));
        update();
    }
    bool isOpen() const { return open_; }
    QColor borderShown() const { return open_ ? QColor(0x16, 0x77, 0xFF) : border_; }
    double paddingBlockShown() const { return open_ && padBlock_ > 1 ? padBlock_ - 1 : padBlock_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = open_ ? 2 : 1;
        QPainterPath path;
        // A stroke is centred on its path, so the rectangle is inset by half the pen: 0.5 when
        // closed, 1 when open. This keeps the whole border inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), radius_, radius_);
        p.fillPath(path, fill_);
        p.strokePath(path, QPen(borderShown(), w));
    }

private:
    QColor fill_, border_;
    double radius_, padInline_, padBlock_;
    bool open_ = false;
};

class Tag : public QWidget {
public:
    Tag(const QString& label, const ControlStyle& s, QColor text, QColor fill, QWidget* parent)
        : QWidget(parent), fill_(fill) {
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(8, 4, 8, 4);
        l->setSpacing(2);
        auto* t = new ElidedLabel(label, this);
        t->setObjectName(QStringLiteral("mform-tag-label"));
        s.apply(t);
        // Must come after apply, which sets the field's general text colour and would overwrite
        // the tag's.
        t->setColor(text);
        // Measured once the font is set, so the label keeps room for its full text when the tags
        // wrap.
        t->setMinimumWidth(t->sizeHint().width());
        l->addWidget(t);
        l->addWidget(mark(QStringLiteral("close"), 14, text, this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }

private:
    QColor fill_;
};

// The control of a field: a framed input, a radio group, a switch, a select preview or a text.
QWidget* buildControl(const MFormFieldData& f, const QVariantMap& fieldStyle, const ThemeResolver& r, bool disabled,
                      QWidget* parent);

// One area: its framed grid of field cells.
QWidget* buildArea(const MFormAreaData& area, const MFormModel& model, const VariantConfig& v, const ThemeResolver& r,
                   int globalColumns, QWidget* parent);

}  // namespace form_parts

}  // namespace vexa
