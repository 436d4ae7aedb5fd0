/*
 * Declares the parsers that read a settings row's values out of a property map. They are free
 * functions without shared state, so a caller can fill its inputs field by field, in any order.
 */
#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace vexa {

QString parseSettingsItemLabel(const QVariantMap& props);
// A null variant is accepted here and in the other parsers that take one; its sources are then
// skipped.
QString parseSettingsItemValue(const QVariantMap& props, const VariantConfig* variant);
QString parseSettingsItemRenderText(const QVariantMap& props, const VariantConfig* variant);
bool parseSettingsItemEnabled(const QVariantMap& props);
bool parseSettingsItemShowDivider(const QVariantMap& props);
bool parseSettingsItemShowActionArrow(const QVariantMap& props);
QString parseSettingsItemActionText(const QVariantMap& props);
bool parseSettingsItemLoading(const QVariantMap& props);
bool parseSettingsItemSwitchValue(const QVariantMap& props);
// "text", "arrow" or "switch".
QString parseSettingsItemTrailingType(const QVariantMap& props, const VariantConfig* variant);
QString parseSettingsItemArrowAsset(const QVariantMap& props, const VariantConfig* variant);

}  // namespace vexa
