#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace vexa {

// The tab labels: "tabs", else the items' data.content.value texts, else the sign-in defaults;
// padded with "Tab n" and cut to the count ("itemCount" or `count`; below 1 gives 2).
QStringList parseLoginTabs(const QVariantMap& props, int count, const QList<QVariantMap>& items);
// "activeIndex", else "tabIndex", clamped to the tabs; 0 when neither gives an integer.
int parseLoginTabsActiveIndex(const QVariantMap& props, int tabCount);
bool parseLoginTabsDisabled(const QVariantMap& props);
bool parseLoginTabsShowArrow(const QVariantMap& props);
QVariantMap parseLoginTabsRightComponent(const QVariantMap& props);
QString parseLoginTabsRightPanelPrefixText(const QVariantMap& props);
QString parseLoginTabsRightPanelHighlightText(const QVariantMap& props);
QString parseLoginTabsRightPanelText(const QVariantMap& props);
QList<std::optional<QString>> parseLoginTabsSemanticIdentifiers(const QVariant& value);
// The item defaults' "itemCount": a number truncated or an integer text; else 2.
int loginTabsDefaultCount(const QVariantMap& itemDefaults);

}  // namespace vexa
