/*
 * Readers for the empty-state props, each taking the whole map; only the center flag has a
 * distinct unset result.
 */
#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace vexa {

QString parseEmptyDescription(const QVariantMap& props);
QString parseEmptySecondaryDescription(const QVariantMap& props);
QString parseEmptyImage(const QVariantMap& props);
std::optional<bool> parseEmptyCenter(const QVariantMap& props);

}  // namespace vexa
