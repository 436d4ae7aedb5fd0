#pragma once

#include "vexa_components/vexa/core/component_definition.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace vexa {

struct MButtonDataItem {
    QString text;
    std::optional<QString> icon;
    std::optional<QString> semanticIdentifier;
};

QList<MButtonDataItem> parseButtonData(const QVariant& value);
// Supplies the item count of a variant that a preview picked by id and that names none.
VariantConfig normalizeMButtonVariantForPreview(const VariantConfig& variant, const std::optional<QString>& id);
// The style map of button `index`: the defaults with the item's map laid over, state maps merged.
QVariantMap itemStyleAt(const VariantConfig& variant, int index);
QVariantMap mergeItemStyle(const QVariantMap& defaults, const QVariantMap& item);
bool resolveIndexedFlag(const QVariant& value, int index);

// Number of buttons a variant shows for `dataCount` data items (1..10).
int effectiveButtonCount(const VariantConfig& variant, int dataCount);

}  // namespace vexa
