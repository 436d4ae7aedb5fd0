#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace vexa {

struct MFormOptionData {
    QString value;
    QString label;
    bool operator==(const MFormOptionData&) const = default;
};

struct MFormFieldData {
    QString name;
    QString label = QStringLiteral("字段");
    QString type = QStringLiteral("input");
    std::optional<QString> placeholder;
    bool required = false;
    bool disabled = false;
    bool hidden = false;
    bool fullRow = false;
    std::optional<int> colSpan;
    QVariantMap previewStyle;
    QStringList options;
    std::optional<QString> displayValue;
    std::optional<QString> extra;
    QVariant tooltip;
    std::optional<QString> htmlFor;
    std::optional<QString> layout;
    bool checked = false;
    QStringList selectedLabels;
};

struct MFormAreaData {
    QList<MFormFieldData> fields;
    std::optional<int> columns;
    QList<double> gutter;
    bool hidden = false;
    int order = 0;
    QVariantMap style;
};

// The entries of a description map in its own key order: a kit::OrderedMap keeps the order it
// was written in, a QVariantMap gives its sorted order.
QList<QPair<QString, QVariant>> orderedEntries(const QVariant& value);
// Any map (ordered or not) as a text-keyed QVariantMap; anything else empty.
QVariantMap formMapOf(const QVariant& value);

// The areas of a description (a list of fields, or a map of area maps), sorted by "order" with
// equal orders in the description's own order; the demo fields when it yields none.
QList<MFormAreaData> parseFormAreas(const QVariant& description, const QVariantMap& initialValues,
                                    const QVariant& columns = {}, const QVariant& gutter = {});
// The fields of every visible area, area after area.
QList<MFormFieldData> parseFormFields(const QVariant& description, const QVariantMap& initialValues);

QList<MFormOptionData> parseFormOptionItems(const QVariant& value);
std::optional<int> formParseInt(const QVariant& value);
QList<double> formParseGutter(const QVariant& value);
bool formParseBool(const QVariant& value);
QList<MFormFieldData> formDemoFields();

}  // namespace vexa
