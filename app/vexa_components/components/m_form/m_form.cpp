#include "vexa_components/components/m_form/m_form.h"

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

namespace vexa {

namespace {

std::optional<double> formDimension(const ThemeResolver& r, const QVariant& v) {
    if (isNone(v)) return std::nullopt;
    const QString t = textOf(v).trimmed();
    if (t.isEmpty() || t == QLatin1String("auto") || t == QLatin1String("none") || t.endsWith(QLatin1Char('%')) ||
        t.endsWith(QLatin1String("fr")))
        return std::nullopt;
    return r.resolveDimension(v);
}

std::optional<QMarginsF> formEdgeInsets(const ThemeResolver& r, const QVariant& v) {
    if (isNone(v)) return std::nullopt;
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
    if (d.size() == 2) return QMarginsF(d[1], d[0], d[1], d[0]);
    if (d.size() == 4) return QMarginsF(d[3], d[0], d[1], d[2]);
    return std::nullopt;
}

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
    if (color.alpha() < 255) {
        auto* effect = new QGraphicsOpacityEffect(icon);
        effect->setOpacity(color.alphaF());
        icon->setGraphicsEffect(effect);
    }
    return icon;
}

void setControlOpacity(QWidget* w, double opacity) {
    if (opacity >= 1) return;
    auto* effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(opacity);
    w->setGraphicsEffect(effect);
}

// The disabled-aware style of a control and its text style.
struct ControlStyle {
    QVariantMap style;
    const ThemeResolver& r;
    bool disabled;

    QVariant at(const char* k) const { return style.value(QString::fromLatin1(k)); }
    std::optional<QColor> color(const char* k) const { return r.resolveColor(at(k)); }
    QColor colorOr(std::initializer_list<const char*> keys, QColor fallback) const {
        for (const char* k : keys)
            if (const auto c = color(k)) return *c;
        return fallback;
    }
    double dim(const char* k, double d) const { return r.resolveDimension(at(k)).value_or(d); }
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
        f.setPixelSize(std::max(1, px(fontSize())));
        f.setWeight(QFont::Weight(weight()));
        edit->setFont(f);
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Text, textColor());
        pal.setColor(QPalette::Base, Qt::transparent);
        edit->setPalette(pal);
    }
};

ControlStyle effective(const QVariantMap& style, const ThemeResolver& r, bool disabled) {
    QVariantMap s = style;
    const QVariant over = style.value(QStringLiteral("$disabled"));
    if (disabled && (isMap(over) || over.metaType().id() == QMetaType::QVariantHash)) {
        const QVariantMap m = asJsonMap(over);
        for (auto it = m.begin(); it != m.end(); ++it) s.insert(it.key(), it.value());
    }
    return ControlStyle{s, r, disabled};
}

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
        setOpen(false);
        const auto minW = formDimension(s.r, s.at("fieldMinWidth"));
        const auto h = formDimension(s.r, s.at("fieldHeight"));
        setMinimumSize(px(minW.value_or(0)), px(h.value_or(minHeight)));
        if (const auto w = formDimension(s.r, s.at("fieldWidth")); w && !formWidthFactor(s.at("fieldWidth")))
            setFixedWidth(px(*w));
        if (h) setFixedHeight(px(*h));
        if (s.disabled) setControlOpacity(this, 0.55);
    }
    QHBoxLayout* row() const { return static_cast<QHBoxLayout*>(layout()); }
    void setOpen(bool open) {
        open_ = open;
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
        path.addRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), radius_, radius_);
        p.fillPath(path, fill_);
        p.strokePath(path, QPen(borderShown(), w));
    }

private:
    QColor fill_, border_;
    double radius_, padInline_, padBlock_;
    bool open_ = false;
};

// Gives its one child a fraction of its own width, aligned left.
class FractionBox : public QWidget {
public:
    FractionBox(QWidget* child, double factor, QWidget* parent) : QWidget(parent), child_(child), factor_(factor) {
        setObjectName(QStringLiteral("mform-field-fraction"));
        child->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(child->minimumSizeHint().height() > 0
                           ? std::max(child->minimumHeight(), child->sizeHint().height())
                           : child->sizeHint().height());
    }
    double factor() const { return factor_; }

protected:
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
        p.setPen(QPen(on_ ? color_ : QColor(0xC0, 0xC4, 0xCC), 1));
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
        p.drawEllipse(QRectF(on_ ? width() - 20 : 2, 2, 18, 18));
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }

private:
    bool on_;
    bool disabled_;
    QColor track_;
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
        t->setColor(text);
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

// The select popup: white, radius 12, over a soft shadow of elevation 8 drawn in its margin.
class PopupMenu : public QWidget {
public:
    static constexpr int kMargin = 10;
    PopupMenu(QColor shadow, QWidget* parent = nullptr) : QWidget(parent), shadow_(shadow) {
        setObjectName(QStringLiteral("mform-select-menu"));
    }
    QRectF surface() const { return QRectF(rect()).marginsRemoved(QMarginsF(kMargin, kMargin, kMargin, kMargin)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintSoftShadow(p, surface(), 12, shadow_, 8, 0, QPointF(0, 8.0 / 3));
        QPainterPath path;
        path.addRoundedRect(surface(), 12, 12);
        p.fillPath(path, Qt::white);
    }

private:
    QColor shadow_;
};

class Clickable : public QWidget {
public:
    Clickable(std::function<void()> action, QWidget* parent = nullptr) : QWidget(parent), action_(std::move(action)) {}

protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        if (rect().contains(e->position().toPoint()) && action_) {
            auto a = action_;
            a();
        }
    }

private:
    std::function<void()> action_;
};

QWidget* textInput(const MFormFieldData& f, const ControlStyle& s, const QString& hint, QWidget* parent,
                   bool obscure = false) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("mform-field-input-") + f.name + QLatin1Char('-') +
                        f.displayValue.value_or(QString()));
    edit->setFrame(false);
    edit->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;padding:0;}"));
    edit->setText(f.displayValue.value_or(QString()));
    edit->setPlaceholderText(f.placeholder.value_or(hint));
    edit->setEnabled(!s.disabled);
    if (obscure) edit->setEchoMode(QLineEdit::Password);
    s.apply(edit);
    return edit;
}

QWidget* buildControl(const MFormFieldData& f, const QVariantMap& fieldStyle, const ThemeResolver& r, bool disabled,
                      QWidget* parent) {
    const ControlStyle s = effective(fieldStyle, r, disabled);
    const QString& type = f.type;
    const QColor iconColor(0x8C, 0x8C, 0x8C);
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
        QString sheet = QStringLiteral("#mform-date-chip{border-radius:2px;");
        if (const auto fill = s.color("pickerSelectedBgColor")) {
            QColor c = *fill;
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
    if (type == QLatin1String("select") || type == QLatin1String("selectAutoMode"))
        return new MFormSelectPreview(f, fieldStyle, r.theme(), disabled, parent);
    if (type == QLatin1String("text") || type == QLatin1String("title")) {
        auto* t = new ElidedLabel(f.displayValue.value_or(f.placeholder.value_or(f.label)), parent);
        t->setObjectName(QStringLiteral("mform-text-") + f.name);
        s.apply(t);
        return t;
    }
    return shellWith(38, textInput(f, s, QString::fromUtf8("请输入"), nullptr));
}

// One area: its framed grid of field cells.
class AreaWidget : public QWidget {
public:
    AreaWidget(const MFormAreaData& area, const MFormModel& model, const VariantConfig& v, const ThemeResolver& r,
               int globalColumns, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("mform-area"));
        auto lay = [&](const char* k) { return v.layout().value(QString::fromLatin1(k)); };
        auto app = [&](const char* k) { return v.appearance().value(QString::fromLatin1(k)); };
        auto firstDim = [&](std::initializer_list<std::optional<double>> list, double d) {
            for (const auto& x : list)
                if (x) return *x;
            return d;
        };
        rowGap_ = firstDim({r.resolveDimension(lay("gutterVertical")), gutterValue(area.gutter, 1),
                            r.resolveDimension(lay("rowGap")), gutterValue(model.gutter, 1)},
                           16);
        gap_ = firstDim({r.resolveDimension(lay("gutterHorizontal")), gutterValue(area.gutter, 0),
                         r.resolveDimension(lay("columnGap")), gutterValue(model.gutter, 0)},
                        24);
        columns_ = clampSafe(area.columns.value_or(globalColumns), 1, 4);
        const QString mode = isNone(lay("layout")) ? QStringLiteral("horizontal") : textOf(lay("layout"));
        const QString align = isNone(lay("labelAlign")) ? QStringLiteral("right") : textOf(lay("labelAlign"));
        const double labelSize = r.resolveDimension(app("labelFontSize")).value_or(14);
        const QColor labelColor = r.resolveColor(app("labelColor")).value_or(QColor(0x30, 0x31, 0x33));
        double labelWidth = 0;
        if (const auto lw = r.resolveDimension(lay("labelWidth"))) {
            labelWidth = *lw;
        } else {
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
        const QVariant bg = st.contains(QStringLiteral("backgroundColor")) ? st.value(QStringLiteral("backgroundColor"))
                                                                           : st.value(QStringLiteral("background"));
        background_ = r.resolveColor(bg);
        borderWidth_ = formDimension(r, st.value(QStringLiteral("borderWidth"))).value_or(0);
        borderColor_ = r.resolveColor(st.value(QStringLiteral("borderColor"))).value_or(Qt::transparent);
        radius_ = formDimension(r, st.value(QStringLiteral("borderRadius"))).value_or(0);

        for (int i = 0; i < area.fields.size(); ++i) {
            const MFormFieldData& f = area.fields.at(i);
            if (f.hidden) continue;
            QVariantMap style = v.itemDefaults();
            if (i < v.item().size())
                for (auto it = v.item().at(i).begin(); it != v.item().at(i).end(); ++it)
                    style.insert(it.key(), it.value());
            for (auto it = f.previewStyle.begin(); it != f.previewStyle.end(); ++it) style.insert(it.key(), it.value());
            cells_.append(buildCell(f, style, model, v, r, f.layout.value_or(mode), align, labelColor, labelSize));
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
        const QRectF box = QRectF(rect()).marginsRemoved(margin_);
        QPainterPath path;
        path.addRoundedRect(box.adjusted(borderWidth_ / 2, borderWidth_ / 2, -borderWidth_ / 2, -borderWidth_ / 2),
                            radius_, radius_);
        if (background_) p.fillPath(path, *background_);
        if (borderWidth_ > 0) p.strokePath(path, QPen(borderColor_, borderWidth_));
    }

private:
    QWidget* buildCell(const MFormFieldData& f, const QVariantMap& style, const MFormModel& model,
                       const VariantConfig& v, const ThemeResolver& r, const QString& mode, const QString& align,
                       const QColor& labelColor, double labelSize) {
        auto* cell = new QWidget(this);
        cell->setObjectName(QStringLiteral("mform-cell-") + f.name);
        const bool disabled = f.disabled || model.disabled;
        auto app = [&](const char* k) { return v.appearance().value(QString::fromLatin1(k)); };
        if (f.type == QLatin1String("title")) {
            auto* l = new QVBoxLayout(cell);
            l->setContentsMargins(0, 0, 0, 0);
            auto* heading = new ElidedLabel(f.displayValue.value_or(f.label), cell);
            heading->setObjectName(QStringLiteral("mform-title-") + f.name);
            const QVariant w = style.value(QStringLiteral("titleFontWeight"));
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
        label->setFixedWidth(px(labelWidth_));
        auto* lrow = new QHBoxLayout(label);
        lrow->setContentsMargins(0, 0, 0, 0);
        lrow->setSpacing(0);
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
            int stretch = 1;
            if (raw == QLatin1String("auto")) {
                const QString shown = f.displayValue.value_or(f.placeholder.value_or(f.label));
                const double size = r.resolveDimension(style.value(QStringLiteral("fieldFontSize"))).value_or(14);
                const double pad = r.resolveDimension(style.value(QStringLiteral("fieldPaddingInline"))).value_or(8);
                controlColumn->setFixedWidth(px(std::clamp(shown.size() * size + 2 * pad + 32, 80.0, 220.0)));
                stretch = 0;
            } else if (raw.endsWith(QLatin1String("fr")) && !raw.isEmpty()) {
                bool ok = false;
                const int n = raw.chopped(2).toInt(&ok);
                stretch = std::clamp(ok ? n : 1, 1, 100);
            } else if (!raw.isEmpty()) {
                if (const auto d = r.resolveDimension(raw)) {
                    controlColumn->setFixedWidth(px(*d));
                    stretch = 0;
                }
            }
            controlColumn->setProperty("flex", stretch);
            l->addWidget(controlColumn, stretch, Qt::AlignTop);
            if (mode == QLatin1String("inline") || stretch == 0) l->addStretch(mode == QLatin1String("inline") ? 1 : 0);
        }
        return cell;
    }

    // Lays the cells out at width w (when apply) and returns the height needed.
    double arrange(double w, bool apply) const {
        const QMarginsF outer = margin_ + padding_;
        const double inner = std::max(0.0, w - outer.left() - outer.right());
        const int count = formEffectiveColumnCount(columns_, inner, gap_);
        const double colW = formColumnWidth(inner, gap_, count);
        double x = 0, y = 0, rowH = 0;
        int used = 0;
        for (int i = 0; i < cells_.size(); ++i) {
            const int span = formFieldColumnSpan(fields_.at(i), count);
            const double cellW = span * colW + (span - 1) * gap_;
            if (used > 0 && used + span > count) {
                y += rowH + rowGap_;
                x = 0;
                used = 0;
                rowH = 0;
            }
            QWidget* cell = cells_.at(i);
            const int h = cell->hasHeightForWidth() ? cell->heightForWidth(px(cellW)) : cell->sizeHint().height();
            if (apply) cell->setGeometry(px(outer.left() + x), px(outer.top() + y), px(cellW), h);
            rowH = std::max(rowH, h + itemMarginBottom_);
            x += cellW + gap_;
            used += span;
        }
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

int formEffectiveColumnCount(int columns, double width, double gap) {
    int count = columns;
    if (!std::isfinite(width)) return count;
    while (count > 1 && width < (count - 1) * gap) --count;
    return count;
}

double formColumnWidth(double width, double gap, int count) {
    if (!std::isfinite(width)) return 320;
    return std::max(0.0, (width - gap * (count - 1)) / count);
}

int formFieldColumnSpan(const MFormFieldData& f, int count) {
    if (f.fullRow || f.type == QLatin1String("title")) return count;
    if (!f.colSpan || *f.colSpan <= 0) return 1;
    return clampSafe(static_cast<int>(std::ceil(*f.colSpan / 24.0 * count)), 1, count);
}

std::optional<double> formWidthFactor(const QVariant& value) {
    const QString t = textOf(value).trimmed();
    if (t == QLatin1String("100%") || t == QLatin1String("full")) return 1.0;
    if (t.endsWith(QLatin1Char('%'))) {
        bool ok = false;
        const double n = t.chopped(1).toDouble(&ok);
        if (!ok) return std::nullopt;
        return std::clamp(n / 100, 0.0, 1.0);
    }
    return std::nullopt;
}

int formFontWeight(const ThemeResolver& r, const QVariant& value) {
    const auto d = r.resolveDimension(value);
    if (!d) return 400;
    const int n = static_cast<int>(std::trunc(*d));
    if (n > 600) return 700;
    if (n > 500) return 600;
    if (n > 400) return 500;
    return 400;
}

MFormModel parseFormModel(const QVariantMap& props, const VariantConfig& variant, const QVariantMap& theme) {
    MFormModel m;
    m.variant = MFormVariantConfig::fromVariantConfig(variant);
    m.theme = theme;
    if (const auto c = integerOf(QVariant(textOf(props.value(QStringLiteral("columns")))))) m.defaultColumns = *c;
    else if (const auto d = integerOf(QVariant(textOf(variant.layout().value(QStringLiteral("defaultColumnCount"))))))
        m.defaultColumns = *d;
    m.gutter = formParseGutter(props.value(QStringLiteral("gutter")));
    const QVariant description = props.contains(QStringLiteral("formItem")) ? props.value(QStringLiteral("formItem"))
                                                                            : props.value(QStringLiteral("data"));
    const QVariantMap formProps = formMapOf(props.value(QStringLiteral("formProps")));
    m.disabled = flagOf(props.value(QStringLiteral("disabled"))) || flagOf(formProps.value(QStringLiteral("disabled")));
    const QVariantMap initial = formMapOf(formProps.value(QStringLiteral("initialValues")));
    m.areas = parseFormAreas(description, initial, props.value(QStringLiteral("columns")),
                             props.value(QStringLiteral("gutter")));
    m.fields = parseFormFields(description, initial);
    const QVariant enter = props.value(QStringLiteral("isEnterSubmit"));
    m.isEnterSubmit = !(enter.typeId() == QMetaType::Bool && !enter.toBool());
    const QVariant mark = formProps.value(QStringLiteral("requiredMark"));
    m.requiredMark = !(mark.typeId() == QMetaType::Bool && !mark.toBool());
    return m;
}

MFormSelectPreview::MFormSelectPreview(MFormFieldData field, QVariantMap style, QVariantMap theme, bool disabled,
                                       QWidget* parent)
    : QWidget(parent),
      field_(std::move(field)),
      style_(std::move(style)),
      theme_(std::move(theme)),
      disabled_(disabled),
      selectedValue_(field_.displayValue) {
    setObjectName(QStringLiteral("mform-select-") + field_.name);
    for (const QString& l : field_.selectedLabels)
        if (!selectedLabels_.contains(l)) selectedLabels_.append(l);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

MFormSelectPreview::~MFormSelectPreview() { removeMenu(); }

bool MFormSelectPreview::menuEnabled() const { return !disabled_ && !field_.options.isEmpty(); }

QStringList MFormSelectPreview::shownTags() const {
    if (field_.type != QLatin1String("selectAutoMode")) return {};
    return selectedLabels_.mid(0, 3);
}

QString MFormSelectPreview::shownText() const {
    return selectedValue_.value_or(field_.placeholder.value_or(QString::fromUtf8("请选择")));
}

void MFormSelectPreview::rebuild() {
    const ThemeResolver r(theme_);
    const ControlStyle s = effective(style_, r, disabled_);
    if (shell_) {
        shell_->hide();
        shell_->deleteLater();
    }
    auto* shell = new FieldShell(s, 38, this);
    shell->setOpen(isMenuOpen());
    shell_ = shell;
    layout()->addWidget(shell);
    if (field_.type == QLatin1String("selectAutoMode") && !selectedLabels_.isEmpty()) {
        const QColor text = s.colorOr({"tagTextColor", "selectSelectedTextColor"}, QColor(0x16, 0x77, 0xFF));
        const QColor fill = s.colorOr({"tagBgColor", "selectSelectedBgColor"}, QColor(0xE8, 0xF3, 0xFF));
        shell->row()->setSpacing(0);
        // The tags wrap, 4 apart both ways, in the width left beside the magnifier.
        auto* tags = new QWidget(shell);
        tags->setObjectName(QStringLiteral("mform-tags"));
        auto* flow = new FlowLayout(4, 4, tags);
        flow->setCentreRows(true);
        for (const QString& label : shownTags()) {
            auto* tag = new Tag(label, s, text, fill, tags);
            tag->setObjectName(QStringLiteral("mform-tag-") + label);
            flow->addWidget(tag);
        }
        shell->row()->addWidget(tags, 1, Qt::AlignVCenter);
        shell->row()->addSpacing(8);
        shell->row()->addWidget(mark(QStringLiteral("search"), 20, QColor(0xBF, 0xBF, 0xBF), shell), 0,
                                Qt::AlignVCenter);
    } else {
        auto* t = new ElidedLabel(shownText(), shell);
        t->setObjectName(QStringLiteral("mform-select-text"));
        s.apply(t, "selectSelectedTextColor");
        shell->row()->addWidget(t, 1, Qt::AlignVCenter);
        QColor arrow = t->color();
        arrow.setAlphaF(0.55f);
        shell->row()->addWidget(mark(QStringLiteral("down"), 18, arrow, shell), 0, Qt::AlignVCenter);
    }
    setCursor(menuEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void MFormSelectPreview::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (isMenuOpen()) closeMenu();
    else openMenu();
}

QList<QWidget*> MFormSelectPreview::menuEntries() const {
    QList<QWidget*> out;
    if (!menu_) return out;
    for (QWidget* w : menu_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) out.append(w);
    return out;
}

QRect MFormSelectPreview::menuSurface() const {
    if (!menu_) return {};
    return menu_->geometry().marginsRemoved(
        QMargins(PopupMenu::kMargin, PopupMenu::kMargin, PopupMenu::kMargin, PopupMenu::kMargin));
}

void MFormSelectPreview::openMenu() {
    if (!menuEnabled() || menu_) return;
    QWidget* window = this->window();
    kit::OverlayLayer* layer = kit::OverlayLayer::instance();
    if (!layer || layer->window() != window) layer = window->findChild<kit::OverlayLayer*>();
    if (!layer || !layer->parentWidget()) return;
    layer_ = layer;
    QWidget* host = layer->parentWidget();
    const ThemeResolver r(theme_);
    QColor shadow = r.resolveShadowColor().value_or(QColor(0, 0, 0, 31));
    QPointer<MFormSelectPreview> self(this);
    auto* barrier = new Clickable([self] {
        if (self) self->closeMenu();
    });
    barrier->setObjectName(QStringLiteral("mform-select-barrier"));
    barrier_ = barrier;
    auto* menu = new PopupMenu(shadow);
    menu_ = menu;
    auto* column = new QVBoxLayout(menu);
    const int m = PopupMenu::kMargin;
    column->setContentsMargins(m, m + 4, m, m + 4);
    column->setSpacing(0);
    const QColor color =
        r.resolveColor(style_.value(QStringLiteral("selectOptionTextColor"))).value_or(QColor(0x30, 0x31, 0x33));
    const double size = r.resolveDimension(style_.value(QStringLiteral("selectOptionFontSize"))).value_or(16);
    for (const QString& label : field_.options) {
        const bool selected =
            field_.type == QLatin1String("selectAutoMode") ? selectedLabels_.contains(label) : selectedValue_ == label;
        auto* entry = new Clickable(
            [self, label] {
                if (self) self->selectOption(label);
            },
            menu);
        entry->setObjectName(QStringLiteral("mform-select-option-") + label);
        entry->setProperty("selected", selected);
        entry->setFixedHeight(64);
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(20, 0, 20, 0);
        auto* t = new ElidedLabel(label, entry);
        t->setColor(color);
        t->setFontSpec(size, 400);
        row->addWidget(t, 1, Qt::AlignVCenter);
        if (selected) row->addWidget(mark(QStringLiteral("ok"), 24, color, entry), 0, Qt::AlignVCenter);
        column->addWidget(entry);
    }
    const int width = this->width() > 0 ? this->width() : 280;
    menu->setFixedWidth(width + 2 * m);
    menu->adjustSize();
    layer->addEntry(barrier);
    barrier->setGeometry(host->rect());
    layer->addEntry(menu);
    const QPoint at = host->mapFromGlobal(shell_->mapToGlobal(QPoint(0, shell_->height() + 6)));
    menu->move(at - QPoint(m, m));
    rebuild();
}

void MFormSelectPreview::closeMenu() {
    if (removeMenu()) rebuild();
}

bool MFormSelectPreview::removeMenu() {
    for (QWidget* w : {menu_.data(), barrier_.data()}) {
        if (!w) continue;
        if (layer_) layer_->removeEntry(w);
        else w->deleteLater();
    }
    const bool was = menu_ != nullptr;
    menu_ = nullptr;
    barrier_ = nullptr;
    return was;
}

void MFormSelectPreview::selectOption(const QString& label) {
    closeMenu();
    if (field_.type == QLatin1String("selectAutoMode")) {
        if (selectedLabels_.contains(label)) selectedLabels_.removeAll(label);
        else selectedLabels_.append(label);
    } else {
        selectedValue_ = label;
    }
    rebuild();
}

MForm::MForm(MFormModel model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("m-form"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    resolved_ = model_.variant;
    build(resolved_);
}

void MForm::build(const VariantConfig& v) {
    for (QWidget* a : areas_) {
        a->hide();
        a->deleteLater();
    }
    areas_.clear();
    while (QLayoutItem* item = column_->takeAt(0)) delete item;
    const ThemeResolver r(model_.theme);
    auto lay = [&](const char* k) { return v.layout().value(QString::fromLatin1(k)); };
    background_ = r.resolveColor(v.appearance().value(QStringLiteral("backgroundColor"))).value_or(Qt::transparent);
    double gap = 16;
    if (const auto g = r.resolveDimension(lay("gutterVertical"))) gap = *g;
    else if (const auto g1 = gutterValue(model_.gutter, 1)) gap = *g1;
    else if (const auto g2 = r.resolveDimension(lay("rowGap"))) gap = *g2;
    int global = model_.defaultColumns;
    if (const auto d = integerOf(QVariant(textOf(lay("defaultColumnCount"))))) global = *d;
    else if (const auto c = integerOf(QVariant(textOf(lay("columns"))))) global = *c;
    QList<MFormAreaData> areas = model_.areas;
    if (areas.isEmpty()) {
        MFormAreaData flat;
        flat.fields = model_.fields;
        flat.gutter = model_.gutter;
        areas.append(flat);
    }
    for (const MFormAreaData& a : areas) {
        if (a.hidden) continue;
        auto* w = new AreaWidget(a, model_, v, r, global, this);
        w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        column_->addWidget(w);
        column_->addSpacing(px(gap));
        areas_.append(w);
    }
    built_ = true;
}

void MForm::resizeEvent(QResizeEvent*) {
    const std::optional<double> viewport = window() ? std::optional<double>(window()->width()) : std::nullopt;
    const VariantConfig next = resolveResponsiveVariantConfig(model_.variant, viewport, width());
    if (!next.sharesDataWith(resolved_)) {
        resolved_ = next;
        build(resolved_);
    }
}

int MForm::heightForWidth(int width) const { return column_->heightForWidth(width); }

QSize MForm::sizeHint() const { return QSize(320, heightForWidth(320)); }

void MForm::paintEvent(QPaintEvent*) {
    if (background_.alpha() == 0) return;
    QPainter p(this);
    p.fillRect(rect(), background_);
}

}  // namespace vexa
