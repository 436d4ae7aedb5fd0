/*
 * Turns loosely typed modal props into the texts, button keys, labels and style maps of a dialog.
 * The text parsers try their keys in order and fall back to fixed wording. The label parser starts
 * from the key parser's result, so labels can follow the button order. The style helper merges
 * maps, and the flag helpers test strictly for booleans.
 */
#include "vexa_components/components/m_modal/variant.h"

#include "vexa_components/vexa/core/values.h"

#include <QVariantList>

namespace vexa {

QString parseModalTitle(const QVariantMap& props) {
    for (const char* key : {"title", "data"}) {
        // The first key whose value isn't none wins, so "data" counts only without a "title".
        const QVariant v = props.value(QString::fromLatin1(key));
        if (!isNone(v)) return textOf(v);
    }
    return QStringLiteral("提示");
}

QString parseModalBody(const QVariantMap& props) {
    for (const char* key : {"body", "content", "children"}) {
        const QVariant v = props.value(QString::fromLatin1(key));
        if (!isNone(v)) return textOf(v);
    }
    return QStringLiteral("请确认当前操作。");
}

QStringList parseModalShowButton(const QVariantMap& props) {
    const QVariant v = props.value(QStringLiteral("showButton"));
    // A list keeps the caller's order and drops unknown entries: ["ok", "help"] gives ["ok"]. If
    // nothing is left, the default at the end applies.
    if (isList(v)) {
        QStringList keys;
        for (const QVariant& e : v.toList()) {
            const QString t = textOf(e);
            if (t == QLatin1String("cancel") || t == QLatin1String("ok")) keys.append(t);
        }
        if (!keys.isEmpty()) return keys;
    }
    const QString t = isList(v) ? QString() : textOf(v);
    if (t == QLatin1String("ok")) return {QStringLiteral("ok")};
    if (t == QLatin1String("cancel")) return {QStringLiteral("cancel")};
    if (t == QLatin1String("ok-cancel") || t == QLatin1String("ok,cancel") || t == QLatin1String("ok_cancel"))
        return {QStringLiteral("ok"), QStringLiteral("cancel")};
    // Missing or unknown text gives both buttons, with cancel first, unlike the combined spellings
    // above, which put ok first.
    return {QStringLiteral("cancel"), QStringLiteral("ok")};
}

QStringList parseModalFooterLabels(const QVariantMap& props) {
    const QStringList keys = parseModalShowButton(props);
    QVariant source = props.value(QStringLiteral("footer"));
    // "buttons" is read only when "footer" is none; a footer that isn't a list leads to the
    // separate text props below.
    if (isNone(source)) source = props.value(QStringLiteral("buttons"));
    if (isList(source)) {
        QStringList labels;
        for (const QVariant& e : source.toList()) {
            QString label;
            if (isMap(e)) {
                const QVariantMap m = asJsonMap(e);
                QVariant t = m.value(QStringLiteral("text"));
                if (isNone(t)) t = m.value(QStringLiteral("label"));
                if (isNone(t)) t = m.value(QStringLiteral("value"));
                label = textOf(t);
            } else {
                label = textOf(e);
            }
            if (!label.isEmpty()) labels.append(label);
        }
        if (labels.size() >= 2) {
            QStringList out;
            // With two or more labels, the first belongs to cancel and the second to ok, whatever
            // the key order. Labels ["No", "Yes"] with keys [ok, cancel] give ["Yes", "No"].
            for (const QString& key : keys) out.append(key == QLatin1String("ok") ? labels.at(1) : labels.at(0));
            return out;
        }
        if (labels.size() == 1) return labels;
    }
    QStringList out;
    for (const QString& key : keys) {
        if (key == QLatin1String("ok")) {
            QVariant v = props.value(QStringLiteral("confirmText"));
            if (isNone(v)) v = props.value(QStringLiteral("okText"));
            const QString t = textOf(v);
            out.append(t.isEmpty() ? QStringLiteral("确定") : t);
        } else {
            const QString t = textOf(props.value(QStringLiteral("cancelText")));
            out.append(t.isEmpty() ? QStringLiteral("取消") : t);
        }
    }
    return out;
}

QVariantMap modalItemStyleAt(const VariantConfig& variant, int index) {
    // Keys missing from the item keep their default, and an index out of range returns the plain
    // defaults.
    QVariantMap m = variant.itemDefaults();
    if (index >= 0 && index < variant.item().size()) {
        const QVariantMap& item = variant.item().at(index);
        for (auto it = item.begin(); it != item.end(); ++it) m.insert(it.key(), it.value());
    }
    return m;
}

// The type test matters: a missing prop, 0 or the text "false" isn't a boolean, so it counts as
// on.
bool modalFlagUnlessFalse(const QVariant& value) { return !(value.typeId() == QMetaType::Bool && !value.toBool()); }

bool modalFlagOnlyTrue(const QVariant& value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

}  // namespace vexa
