/*
 * Turns the loosely typed props of a tab bar into the values its builder passes on. Each parser
 * looks up its own keys and falls back to another key or a default when they give nothing usable.
 * Counts and indexes go through countOf, so numbers and numeric texts are both accepted.
 */
#include "vexa_components/components/m_tabs/variant.h"

#include "vexa_components/vexa/core/component_registry.h"
#include "vexa_components/vexa/core/values.h"

#include <QVariantList>

#include <cmath>

namespace vexa {
namespace {

// A number is cut toward zero, so 2.9 gives 2, and a non-finite one gives none. Text must be a
// whole integer after trimming: " 3 " gives 3, but "2.9" gives none.
std::optional<int> countOf(const QVariant& v) {
    if (isNumber(v)) {
        const double d = v.toDouble();
        if (std::isfinite(d)) return int(std::trunc(d));
        return std::nullopt;
    }
    bool ok = false;
    const int n = textOf(v).trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// With one label "A" and a count of 3 the result is "A", "Tab 2", "Tab 3"; surplus labels are
// dropped from the end.
QStringList padded(QStringList labels, int count) {
    while (labels.size() < count) labels.append(QStringLiteral("Tab %1").arg(labels.size() + 1));
    return labels.mid(0, count);
}

}  // namespace

int loginTabsDefaultCount(const QVariantMap& itemDefaults) {
    return countOf(itemDefaults.value(QStringLiteral("itemCount"))).value_or(2);
}

QStringList parseLoginTabs(const QVariantMap& props, int count, const QList<QVariantMap>& items) {
    if (const auto c = countOf(props.value(QStringLiteral("itemCount")))) count = *c;
    if (count < 1) count = 2;
    const QVariant tabs = props.value(QStringLiteral("tabs"));
    // A non-empty list settles the result here, even if its entries are all blank: the labels are
    // then "Tab 1", "Tab 2" and so on, and the items are not consulted.
    if (isList(tabs) && !tabs.toList().isEmpty()) {
        QStringList labels;
        for (const QVariant& t : tabs.toList())
            if (const QString s = textOf(t); !s.isEmpty()) labels.append(s);
        return padded(labels, count);
    }
    if (!items.isEmpty()) {
        QStringList labels;
        for (int i = 0; i < std::min<qsizetype>(count, items.size()); ++i) {
            const QVariantMap data = asJsonMap(items[i].value(QStringLiteral("data")));
            const QVariantMap content = asJsonMap(data.value(QStringLiteral("content")));
            if (const QString s = textOf(content.value(QStringLiteral("value"))); !s.isEmpty()) labels.append(s);
        }
        // Unlike the "tabs" list, items that yield no text fall through to the defaults.
        if (!labels.isEmpty()) return padded(labels, count);
    }
    QStringList labels;
    // Every tab after the first gets the same second label.
    for (int i = 0; i < count; ++i) labels.append(i == 0 ? QStringLiteral("账号登录") : QStringLiteral("验证码登录"));
    return labels;
}

int parseLoginTabsActiveIndex(const QVariantMap& props, int tabCount) {
    if (tabCount <= 0) return 0;
    QVariant v = props.value(QStringLiteral("activeIndex"));
    // "tabIndex" is read only when "activeIndex" is none; an "activeIndex" that is present but not
    // a number gives 0.
    if (isNone(v)) v = props.value(QStringLiteral("tabIndex"));
    const auto n = countOf(v);
    return n ? clampSafe(*n, 0, tabCount - 1) : 0;
}

bool parseLoginTabsDisabled(const QVariantMap& props) { return flagOf(props.value(QStringLiteral("disabled"))); }

bool parseLoginTabsShowArrow(const QVariantMap& props) { return flagOf(props.value(QStringLiteral("showArrow"))); }

QVariantMap parseLoginTabsRightComponent(const QVariantMap& props) {
    const QVariantMap component = asJsonMap(props.value(QStringLiteral("rightComponent")));
    if (!component.isEmpty()) return component;
    return asJsonMap(props.value(QStringLiteral("rightContent")));
}

QString parseLoginTabsRightPanelPrefixText(const QVariantMap& props) {
    return textOf(props.value(QStringLiteral("rightPanelPrefixText")));
}

QString parseLoginTabsRightPanelHighlightText(const QVariantMap& props) {
    return textOf(props.value(QStringLiteral("rightPanelHighlightText")));
}

QString parseLoginTabsRightPanelText(const QVariantMap& props) {
    // The presence of either key is enough, even with an empty value: the split prefix and
    // highlight texts replace the single text and its default.
    if (props.contains(QStringLiteral("rightPanelPrefixText")) ||
        props.contains(QStringLiteral("rightPanelHighlightText")))
        return {};
    const QVariant text = props.value(QStringLiteral("rightPanelText"));
    if (!isNone(text)) return textOf(text);
    const QVariant content = props.value(QStringLiteral("rightContent"));
    if (isText(content)) return content.toString();
    return QStringLiteral("注册");
}

QList<std::optional<QString>> parseLoginTabsSemanticIdentifiers(const QVariant& value) {
    QList<std::optional<QString>> out;
    if (!isList(value)) return out;
    // Entries without an identifier stay in the list as none, so later ones keep their positions.
    for (const QVariant& v : value.toList()) out.append(parseSemanticIdentifier(v));
    return out;
}

}  // namespace vexa
