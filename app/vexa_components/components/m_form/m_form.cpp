/*
 * Turns loosely typed registry props into a form model and shows it as a vertical stack of area
 * widgets. parseFormModel gathers the data once; MForm keeps the variant as given inside the model
 * and a resolved copy beside it, and build makes the areas from the resolved one. A resize
 * resolves again and rebuilds only when the result no longer shares data with the current copy.
 * The free functions include the grid arithmetic that the areas use to place their cells.
 */
#include "vexa_components/components/m_form/m_form.h"

#include "kit/overlay.h"
#include "vexa_components/components/m_dropdown/m_dropdown.h"
#include "vexa_components/components/m_form/m_form_parts.h"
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

using namespace form_parts;

// Drops columns until the gaps alone fit the width, stopping at one. With 4 columns and a gap of
// 24, a width of 60 is below the 72 needed, so 3 columns with 48 of gaps remain.
int formEffectiveColumnCount(int columns, double width, double gap) {
    int count = columns;
    if (!std::isfinite(width)) return count;
    while (count > 1 && width < (count - 1) * gap) --count;
    return count;
}

// Shares out what the gaps leave: 348 wide with a gap of 24 and 3 columns gives 100 each. The
// count must not be zero; a width without bound falls back to 320.
double formColumnWidth(double width, double gap, int count) {
    if (!std::isfinite(width)) return 320;
    return std::max(0.0, (width - gap * (count - 1)) / count);
}

int formFieldColumnSpan(const MFormFieldData& f, int count) {
    if (f.fullRow || f.type == QLatin1String("title")) return count;
    if (!f.colSpan || *f.colSpan <= 0) return 1;
    // colSpan is measured in 24ths of the row and rounded up to whole columns: 8 of 24 on a
    // 4-column grid is 1.33, so the field takes 2.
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
    // Truncating first keeps a fraction in the lower bucket: 600.9 becomes 600 and yields 600, not
    // 700.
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
    // The columns prop wins over the variant's defaultColumnCount; if neither reads as an integer,
    // the model's initial 1 stays.
    if (const auto c = integerOf(QVariant(textOf(props.value(QStringLiteral("columns")))))) m.defaultColumns = *c;
    else if (const auto d = integerOf(QVariant(textOf(variant.layout().value(QStringLiteral("defaultColumnCount"))))))
        m.defaultColumns = *d;
    m.gutter = formParseGutter(props.value(QStringLiteral("gutter")));
    // The presence of the key decides, so a formItem without a value still hides data.
    const QVariant description = props.contains(QStringLiteral("formItem")) ? props.value(QStringLiteral("formItem"))
                                                                            : props.value(QStringLiteral("data"));
    const QVariantMap formProps = formMapOf(props.value(QStringLiteral("formProps")));
    m.disabled = flagOf(props.value(QStringLiteral("disabled"))) || flagOf(formProps.value(QStringLiteral("disabled")));
    const QVariantMap initial = formMapOf(formProps.value(QStringLiteral("initialValues")));
    m.areas = parseFormAreas(description, initial, props.value(QStringLiteral("columns")),
                             props.value(QStringLiteral("gutter")));
    m.fields = parseFormFields(description, initial);
    const QVariant enter = props.value(QStringLiteral("isEnterSubmit"));
    // Only a real boolean false switches this off; a missing value or the text "false" leaves it
    // on. requiredMark below follows the same rule.
    m.isEnterSubmit = !(enter.typeId() == QMetaType::Bool && !enter.toBool());
    const QVariant mark = formProps.value(QStringLiteral("requiredMark"));
    m.requiredMark = !(mark.typeId() == QMetaType::Bool && !mark.toBool());
    return m;
}

MForm::MForm(MFormModel model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("m-form"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // No width is known yet, so the first build uses the variant unresolved; resizeEvent replaces
    // it where a width calls for something else.
    resolved_ = model_.variant;
    build(resolved_);
}

void MForm::build(const VariantConfig& v) {
    // build also runs from resizeEvent, so old areas vanish at once but are destroyed later by the
    // event loop. Deleting the layout items below does not delete the widgets they refer to.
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
    // A form without areas shows its top-level fields through one unstyled area, so the loop below
    // handles both shapes.
    if (areas.isEmpty()) {
        MFormAreaData flat;
        flat.fields = model_.fields;
        flat.gutter = model_.gutter;
        areas.append(flat);
    }
    for (const MFormAreaData& a : areas) {
        if (a.hidden) continue;
        auto* w = buildArea(a, model_, v, r, global, this);
        w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        column_->addWidget(w);
        column_->addSpacing(px(gap));
        areas_.append(w);
    }
    built_ = true;
}

void MForm::resizeEvent(QResizeEvent*) {
    const std::optional<double> viewport = window() ? std::optional<double>(window()->width()) : std::nullopt;
    // Resolving starts from the model's variant, not from resolved_, so that overrides for one
    // width do not carry over to the next.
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
