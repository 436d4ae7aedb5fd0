#pragma once

#include "vexa_components/vexa/core/variant_config.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace vexa {

QString parseModalTitle(const QVariantMap& props);
QString parseModalBody(const QVariantMap& props);
// The footer keys ("ok", "cancel"), never empty.
QStringList parseModalShowButton(const QVariantMap& props);
// The footer labels, never empty.
QStringList parseModalFooterLabels(const QVariantMap& props);
// Item defaults with the index-th item laid over them.
QVariantMap modalItemStyleAt(const VariantConfig& variant, int index);
// On unless the prop is the boolean false.
bool modalFlagUnlessFalse(const QVariant& value);
// On only for the boolean true.
bool modalFlagOnlyTrue(const QVariant& value);

}  // namespace vexa
