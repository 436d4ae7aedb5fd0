/*
 * Turns a form field's data and style map into the widget that previews it. buildControl folds
 * disabled overrides into the style through effective, then picks a branch by the field's type
 * string. Framed inputs go through its shellWith lambda, which adds the FieldShell, the icon and,
 * for fractional widths, a FractionBox; radio, switch, select and text types skip that frame. The
 * small radio and switch marks take their state at construction and have no setters, so a changed
 * field needs a newly built widget.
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

// Values that name no fixed length (none, blank, auto, percentages, fr tracks) return nullopt
// before the resolver is asked, so callers can tell "unset" from zero. FieldShell depends on this:
// a height of "auto" falls back to its minimum, while "40" goes on to the resolver.
std::optional<double> formDimension(const ThemeResolver& r, const QVariant& v) {
    if (isNone(v)) return std::nullopt;
    const QString t = textOf(v).trimmed();
    if (t.isEmpty() || t == QLatin1String("auto") || t == QLatin1String("none") || t.endsWith(QLatin1Char('%')) ||
        t.endsWith(QLatin1String("fr")))
        return std::nullopt;
    return r.resolveDimension(v);
}

// Accepts one, two or four lengths in the CSS order, top, right, bottom, left. A count of three,
// an empty string or a single part that formDimension rejects makes the whole value nullopt, so no
// half-read insets get out.
std::optional<QMarginsF> formEdgeInsets(const ThemeResolver& r, const QVariant& v) {
    if (isNone(v)) return std::nullopt;
    // A plain number applies to all four sides as it is, without passing through the resolver.
    if (isNumber(v)) return QMarginsF(v.toDouble(), v.toDouble(), v.toDouble(), v.toDouble());
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList parts = textOf(v).trimmed().split(blanks, Qt::SkipEmptyParts);
    QList<double> d;
    for (const QString& p : parts) {
        const auto x = formDimension(r, p);
        if (!x) return std::nullopt;
        d.append(*x);
    }
    if (d.size() == 1) return QMarginsF(d[0], d[0], d[0], d[0]);
    // QMarginsF takes left, top, right, bottom, so the parts are reordered: "4 8" becomes left 8,
    // top 4, right 8, bottom 4, and "1 2 3 4" becomes left 4, top 1, right 2, bottom 3.
    if (d.size() == 2) return QMarginsF(d[1], d[0], d[1], d[0]);
    if (d.size() == 4) return QMarginsF(d[3], d[0], d[1], d[2]);
    return std::nullopt;
}

// A list shorter than the index means "not given" and yields nullopt. Only the upper bound is
// tested, so i must be zero or more.
std::optional<double> gutterValue(const QList<double>& g, int i) {
    if (i < g.size()) return g.at(i);
    return std::nullopt;
}

MIcon* mark(const QString& name, double size, const QColor& color, QWidget* parent) {
    MIconOptions o;
    o.icon = name;
    o.width = o.height = size;
    o.fill = toFill(color);
    auto* icon = new MIcon(MIcon::defaultVariant(), o, {}, parent);
    // A translucent colour also puts an opacity effect with the same alpha on the icon. Opaque
    // colours skip it, which spares the offscreen rendering that a graphics effect costs.
    if (color.alpha() < 255) {
        auto* effect = new QGraphicsOpacityEffect(icon);
        effect->setOpacity(color.alphaF());
        icon->setGraphicsEffect(effect);
    }
    return icon;
}

// The effect dims the widget together with its children. A widget holds one graphics effect at a
// time, so this replaces an earlier one; an opacity of 1 or more returns early and leaves an
// existing effect in place.
void setControlOpacity(QWidget* w, double opacity) {
    if (opacity >= 1) return;
    auto* effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(opacity);
    w->setGraphicsEffect(effect);
}

namespace {

// Gives its one child a fraction of its own width, aligned left.
class FractionBox : public QWidget {
public:
    // Takes the child over by reparenting and places it by hand, without a layout. The height is
    // therefore read from the child once, here, and doesn't follow later changes of its size hint.
    FractionBox(QWidget* child, double factor, QWidget* parent) : QWidget(parent), child_(child), factor_(factor) {
        setObjectName(QStringLiteral("mform-field-fraction"));
        child->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A minimum height set on the child counts even when its contents ask for less: a shell
        // with minimum 38 and a hint of 34 gives a box of 38.
        setFixedHeight(child->minimumSizeHint().height() > 0
                           ? std::max(child->minimumHeight(), child->sizeHint().height())
                           : child->sizeHint().height());
    }
    double factor() const { return factor_; }

protected:
    // A width of 300 with factor 0.5 gives the child 150. The child's own minimum and maximum
    // sizes still bound the result.
    void resizeEvent(QResizeEvent*) override { child_->setGeometry(0, 0, px(width() * factor_), height()); }

private:
    QWidget* child_;
    double factor_;
};

class RadioMarkW : public QWidget {
public:
    RadioMarkW(bool on, QColor color, QWidget* parent) : QWidget(parent), on_(on), color_(color) {
        setFixedSize(14, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The given colour shows only when selected; an unselected ring is grey whatever was
        // passed in.
        p.setPen(QPen(on_ ? color_ : QColor(0xC0, 0xC4, 0xCC), 1));
        // The half-pixel inset keeps the 1-wide pen inside the fixed 14 by 14 widget, with its
        // outer edge at 0 and 14. The dot spans 4 to 10, which centres it.
        p.drawEllipse(QRectF(0.5, 0.5, 13, 13));
        if (on_) {
            p.setPen(Qt::NoPen);
            p.setBrush(color_);
            p.drawEllipse(QRectF(4, 4, 6, 6));
        }
    }

private:
    bool on_;
    QColor color_;
};

// A switch that shows its state and ignores toggles.
class SwitchMark : public QWidget {
public:
    SwitchMark(bool on, std::optional<QColor> onColor, std::optional<QColor> offColor, bool disabled, QWidget* parent)
        : QWidget(parent), on_(on), disabled_(disabled) {
        setObjectName(QStringLiteral("mform-switch"));
        // The track colour is settled here from the state, so just one of the two optional colours
        // is ever used, each with its own default.
        track_ = on ? onColor.value_or(QColor(0x16, 0x77, 0xFF)) : offColor.value_or(QColor(0xBF, 0xBF, 0xBF));
        setFixedSize(40, 22);
        setEnabled(!disabled);
    }
    bool isOn() const { return on_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (disabled_) p.setOpacity(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(track_);
        p.drawRoundedRect(QRectF(rect()), 11, 11);
        p.setBrush(Qt::white);
        // The 18-wide knob keeps a gap of 2 at either end of the 40-wide track: off it spans 2 to
        // 20, on it spans 20 to 38.
        p.drawEllipse(QRectF(on_ ? width() - 20 : 2, 2, 18, 18));
    }
    // Accepting the press keeps it from travelling on to the parent widget.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }

private:
    bool on_;
    bool disabled_;
    QColor track_;
};

QWidget* textInput(const MFormFieldData& f, const ControlStyle& s, const QString& hint, QWidget* parent,
                   bool obscure = false) {
    auto* edit = new QLineEdit(parent);
    // The object name carries the displayed value as well as the field name, so a lookup by name
    // has to use the value the field was built with.
    edit->setObjectName(QStringLiteral("mform-field-input-") + f.name + QLatin1Char('-') +
                        f.displayValue.value_or(QString()));
    edit->setFrame(false);
    // The line edit paints no background or border of its own, so the fill and frame of the
    // surrounding FieldShell stay visible.
    edit->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;padding:0;}"));
    edit->setText(f.displayValue.value_or(QString()));
    edit->setPlaceholderText(f.placeholder.value_or(hint));
    edit->setEnabled(!s.disabled);
    if (obscure) edit->setEchoMode(QLineEdit::Password);
    s.apply(edit);
    return edit;
}

}  // namespace

// Copies the style and, when disabled, lays the entries of its "$disabled" map over it, so those
// win: a base color of A with a "$disabled" color of B reads as B. An override that isn't a map is
// ignored. The result keeps a reference to r, which must outlive it.
ControlStyle effective(const QVariantMap& style, const ThemeResolver& r, bool disabled) {
    QVariantMap s = style;
    const QVariant over = style.value(QStringLiteral("$disabled"));
    if (disabled && (isMap(over) || over.metaType().id() == QMetaType::QVariantHash)) {
        const QVariantMap m = asJsonMap(over);
        for (auto it = m.begin(); it != m.end(); ++it) s.insert(it.key(), it.value());
    }
    return ControlStyle{s, r, disabled};
}

QWidget* buildControl(const MFormFieldData& f, const QVariantMap& fieldStyle, const ThemeResolver& r, bool disabled,
                      QWidget* parent) {
    const ControlStyle s = effective(fieldStyle, r, disabled);
    const QString& type = f.type;
    const QColor iconColor(0x8C, 0x8C, 0x8C);
    // Adopts an input that was created without a parent, so ownership passes to the shell. When
    // the style's fieldWidth is a fraction, the shell is in turn handed to a FractionBox, and that
    // outer widget is what the caller gets.
    auto shellWith = [&](double minHeight, QWidget* inner, const QString& icon = {}) {
        auto* shell = new FieldShell(s, minHeight, parent);
        inner->setParent(shell);
        shell->row()->addWidget(inner, 1);
        if (!icon.isEmpty()) shell->row()->addWidget(mark(icon, 18, iconColor, shell), 0, Qt::AlignVCenter);
        if (const auto factor = formWidthFactor(s.at("fieldWidth")))
            return static_cast<QWidget*>(new FractionBox(shell, *factor, parent));
        return static_cast<QWidget*>(shell);
    };
    if (type == QLatin1String("password"))
        return shellWith(38, textInput(f, s, QString::fromUtf8("请输入密码"), nullptr, true),
                         QStringLiteral("eyesClose"));
    if (type == QLatin1String("textarea")) {
        auto* edit = new QPlainTextEdit;
        edit->setObjectName(QStringLiteral("mform-field-input-") + f.name + QLatin1Char('-') +
                            f.displayValue.value_or(QString()));
        edit->setFrameShape(QFrame::NoFrame);
        edit->setPlainText(f.displayValue.value_or(QString()));
        edit->setPlaceholderText(f.placeholder.value_or(QString::fromUtf8("请输入")));
        edit->setEnabled(!disabled);
        edit->setStyleSheet(QStringLiteral("QPlainTextEdit{background:transparent;border:none;}"));
        s.apply(edit);
        // Three text lines plus 6, measured after apply has set the font. A line spacing of 20
        // gives 66; with the default block padding of 8 twice that is 82, so the shell's minimum
        // of 88 decides the height.
        edit->setFixedHeight(px(QFontMetricsF(edit->font()).lineSpacing() * 3 + 6));
        return shellWith(88, edit);
    }
    if (type == QLatin1String("inputNumber"))
        return shellWith(38, textInput(f, s, QStringLiteral("0"), nullptr), QStringLiteral("doubleUp"));
    if (type == QLatin1String("autoComplete"))
        return shellWith(38, textInput(f, s, QString::fromUtf8("请输入并选择"), nullptr), QStringLiteral("search"));
    if (type == QLatin1String("datePicker") || type == QLatin1String("rangePicker")) {
        auto* chip = new QWidget;
        chip->setObjectName(QStringLiteral("mform-date-chip"));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(6, 2, 6, 2);
        // The id selector confines these rules to the chip, so the dot and label inside it don't
        // pick up its border or background.
        QString sheet = QStringLiteral("#mform-date-chip{border-radius:2px;");
        if (const auto fill = s.color("pickerSelectedBgColor")) {
            QColor c = *fill;
            // The fill is thinned to a 15% tint and written with alpha first: #1677FF becomes
            // #261677ff.
            c.setAlphaF(0.15f);
            sheet += QStringLiteral("background:%1;").arg(c.name(QColor::HexArgb));
        }
        if (const auto border = s.color("pickerTodayBorderColor"))
            sheet += QStringLiteral("border:1px solid %1;").arg(border->name(QColor::HexArgb));
        chip->setStyleSheet(sheet + QLatin1Char('}'));
        if (const auto dot = s.color("pickerInRangeBgColor")) {
            auto* d = new QWidget(chip);
            d->setFixedSize(4, 4);
            d->setStyleSheet(QStringLiteral("background:%1;border-radius:2px;").arg(dot->name(QColor::HexArgb)));
            row->addWidget(d);
            row->addSpacing(6);
        }
        auto* t =
            new ElidedLabel(f.displayValue.value_or(f.placeholder.value_or(QString::fromUtf8("请选择日期"))), chip);
        s.apply(t, "pickerSelectedTextColor");
        row->addWidget(t, 1);
        // The shell stretches its inner widget across the row. The holder takes that stretch and
        // its trailing spacer absorbs it, leaving the chip at its natural width.
        auto* holder = new QWidget;
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(chip, 0);
        h->addStretch(1);
        return shellWith(38, holder, QStringLiteral("event"));
    }
    if (type == QLatin1String("radio")) {
        QStringList labels = f.options.isEmpty() ? QStringList{QString::fromUtf8("选项")} : f.options.mid(0, 3);
        const QString chosen = f.displayValue.value_or(labels.first());
        auto* box = new QWidget(parent);
        box->setObjectName(QStringLiteral("mform-radio-group"));
        // The options flow and wrap, 8 apart both ways.
        auto* row = new FlowLayout(8, 8, box);
        row->setCentreRows(true);
        const QColor color = s.colorOr({"radioCheckedColor"}, QColor(0x16, 0x77, 0xFF));
        for (const QString& l : labels) {
            auto* item = new QWidget(box);
            item->setObjectName(QStringLiteral("mform-radio-") + l);
            item->setProperty("selected", l == chosen);
            auto* h = new QHBoxLayout(item);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(4);
            h->addWidget(new RadioMarkW(l == chosen, color, item));
            auto* t = new ElidedLabel(l, item);
            s.apply(t, "radioOptionTextColor");
            // Set after the style is applied, because the font decides the hint. It keeps the flow
            // layout from squeezing the label below its full text.
            t->setMinimumWidth(t->sizeHint().width());
            h->addWidget(t);
            row->addWidget(item);
        }
        return box;
    }
    if (type == QLatin1String("switch")) {
        auto* box = new QWidget(parent);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new SwitchMark(f.checked, s.color("switchOnColor"), s.color("switchOffColor"), disabled, box));
        row->addStretch(1);
        return box;
    }
    // The select gets the original fieldStyle and not the merged one, as its rebuild calls
    // effective itself.
    if (type == QLatin1String("select") || type == QLatin1String("selectAutoMode"))
        return new MFormSelectPreview(f, fieldStyle, r.theme(), disabled, parent);
    if (type == QLatin1String("text") || type == QLatin1String("title")) {
        // Falls back from display value to placeholder to the field's label, and is returned
        // without a frame.
        auto* t = new ElidedLabel(f.displayValue.value_or(f.placeholder.value_or(f.label)), parent);
        t->setObjectName(QStringLiteral("mform-text-") + f.name);
        s.apply(t);
        return t;
    }
    // Types not matched above end up here as a plain text input.
    return shellWith(38, textInput(f, s, QString::fromUtf8("请输入"), nullptr));
}

}  // namespace vexa::form_parts
