/*
 * Reads the sentence, the policy names and the checked state from untyped props, with fixed
 * wording for missing texts.
 */
#include "vexa_components/components/m_policy_row/variant.h"

#include "vexa_components/vexa/core/values.h"

#include <QVariantList>

namespace vexa {

QString parsePolicyRowText(const QVariantMap& props) {
    const QVariant v = props.value(QStringLiteral("text"));
    return isNone(v) ? QStringLiteral("我已阅读并同意隐私政策") : textOf(v);
}

QStringList parsePolicyRowPolicyTexts(const QVariantMap& props) {
    const QVariant list = props.value(QStringLiteral("policyTexts"));
    if (isList(list)) {
        QStringList out;
        for (const QVariant& v : list.toList())
            if (const QString t = textOf(v); !t.isEmpty()) out.append(t);
        // A list without usable text counts as missing, and the two single props are tried
        // instead.
        if (!out.isEmpty()) return out;
    }
    QStringList out;
    const QVariant first = props.value(QStringLiteral("policyText"));
    // Only the first name has a default. If both texts come out empty, the result is an empty list
    // and the row has no links.
    const QString one = isNone(first) ? QStringLiteral("隐私政策") : textOf(first);
    const QString two = textOf(props.value(QStringLiteral("policyText2")));
    if (!one.isEmpty()) out.append(one);
    if (!two.isEmpty()) out.append(two);
    return out;
}

bool parsePolicyRowChecked(const QVariantMap& props) { return flagOf(props.value(QStringLiteral("checked"))); }

}  // namespace vexa
