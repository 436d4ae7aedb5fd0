#pragma once

#include "manager/v25/client.pb.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace doro {

// One verification method a flow offers, as the manager described it.
struct MfaVerifyFactor {
    manager::v25::client::Auth_MfaMethod method = manager::v25::client::Auth::MFA_METHOD_UNSPECIFIED;
    QString maskedTarget;
    QString countryCode;  // dial code without "+", may be empty

    bool operator==(const MfaVerifyFactor&) const = default;
};

// The order in which MFA methods are offered: TOTP, SMS, e-mail, then any other, each group in
// input order. Nothing is dropped.
class MfaMethodOrder {
public:
    MfaMethodOrder() = delete;

    template <class T>
    static QList<T> sorted(const QList<T>& items,
                           const std::function<manager::v25::client::Auth_MfaMethod(const T&)>& methodOf) {
        using pbAuth = manager::v25::client::Auth;
        QList<T> out;
        out.reserve(items.size());
        for (auto priority : {pbAuth::MFA_METHOD_TOTP, pbAuth::MFA_METHOD_SMS, pbAuth::MFA_METHOD_EMAIL})
            for (const T& item : items)
                if (methodOf(item) == priority) out.append(item);
        for (const T& item : items)
            if (!isPriority(methodOf(item))) out.append(item);
        return out;
    }

    static bool isPriority(manager::v25::client::Auth_MfaMethod method);
};

// What an embedded MFA view hands back: the next flow result, or a cancel with an optional
// flow-fatal error code.
using MfaResultCallback = std::function<void(const manager::v25::client::Auth_FlowResult&)>;
using MfaCancelCallback = std::function<void(const std::optional<QString>&)>;

// The tab title key of a method: "mfaVerifyTOTP", "phone", "email", "" for another.
QString mfaTabTitleKey(manager::v25::client::Auth_MfaMethod method);
// The automation id part of a method's tab: "totp", "sms", "email", "" for another.
QString mfaTabIdPart(manager::v25::client::Auth_MfaMethod method);

}  // namespace doro
