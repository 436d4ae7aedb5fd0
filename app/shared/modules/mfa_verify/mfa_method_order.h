#pragma once

#include "shared/models/auth_flow.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace doro {

// One verification method a flow offers, as the manager described it.
using MfaVerifyFactor = MfaMethodInfo;

// The order in which MFA methods are offered: TOTP, SMS, e-mail, then any other, each group in
// input order. Nothing is dropped.
class MfaMethodOrder {
public:
    MfaMethodOrder() = delete;

    template <class T>
    static QList<T> sorted(const QList<T>& items, const std::function<MfaMethod(const T&)>& methodOf) {
        QList<T> out;
        out.reserve(items.size());
        for (auto priority : {MfaMethod::totp, MfaMethod::sms, MfaMethod::email})
            for (const T& item : items)
                if (methodOf(item) == priority) out.append(item);
        for (const T& item : items)
            if (!isPriority(methodOf(item))) out.append(item);
        return out;
    }

    static bool isPriority(MfaMethod method);
};

// What an embedded MFA view hands back: the next flow result, or a cancel with an optional
// flow-fatal error code.
using MfaResultCallback = std::function<void(const AuthFlowResult&)>;
using MfaCancelCallback = std::function<void(const std::optional<QString>&)>;

// The tab title key of a method: "mfaVerifyTOTP", "phone", "email", "" for another.
QString mfaTabTitleKey(MfaMethod method);
// The automation id part of a method's tab: "totp", "sms", "email", "" for another.
QString mfaTabIdPart(MfaMethod method);

}  // namespace doro
