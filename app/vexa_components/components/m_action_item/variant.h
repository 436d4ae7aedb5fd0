/*
 * Declares the readers that turn props into an action item's constructor arguments, with variantId
 * affecting only the default icon.
 */
#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace vexa {

QString parseActionItemText(const QVariantMap& props, const std::optional<QString>& variantId);
QString parseActionItemIcon(const QVariantMap& props, const std::optional<QString>& variantId);
bool parseActionItemDisabled(const QVariantMap& props);

}  // namespace vexa
