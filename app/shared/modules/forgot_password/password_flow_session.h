#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace net {
class LoginService;
}

namespace doro {

// The e-mail and SMS method codes of a password flow.
inline constexpr qint64 kPasswordFlowEmail = 2;
inline constexpr qint64 kPasswordFlowSms = 3;

// One method a password flow offers, as the manager sent it.
struct PasswordFlowMethod {
    qint64 method = 0;
    QString maskedTarget;
    // Dial code of an SMS destination without "+"; may be empty.
    QString countryCode;

    // E-mail and SMS carry a code; other methods are offered but send nothing.
    bool isCodeChannel() const { return method == kPasswordFlowEmail || method == kPasswordFlowSms; }
    bool operator==(const PasswordFlowMethod&) const = default;
};

// The code channels among `methods`, in the manager's order.
QList<PasswordFlowMethod> passwordCodeChannels(const QList<PasswordFlowMethod>& methods);

// A started password flow: its token (never empty) and every method offered.
struct PasswordFlowSession {
    QString flowToken;
    QList<PasswordFlowMethod> methods;

    QList<PasswordFlowMethod> codeChannels() const { return passwordCodeChannels(methods); }
    bool operator==(const PasswordFlowSession&) const = default;
};

enum class PasswordFlowInitStatus { success, apiError, noRecovery };

// How a flow start ended; only `success` carries a session.
struct PasswordFlowInitResult {
    PasswordFlowInitStatus status = PasswordFlowInitStatus::apiError;
    std::optional<PasswordFlowSession> session;

    static const PasswordFlowInitResult& apiError();
    static const PasswordFlowInitResult& noRecovery();
};

// The account a flow is started for; callers give exactly one identifier.
struct PasswordFlowIdentifier {
    std::optional<QString> accountId;
    std::optional<QString> email;
    std::optional<QString> username;
    // A phone: dial code without "+" and the number as typed.
    std::optional<QString> phoneCountryCode;
    std::optional<QString> phoneNumber;
};

// Starts a password flow: apiError when the call failed or answered nothing, success when the
// answer has state 1, a flow token and at least one code channel, noRecovery otherwise.
QCoro::Task<PasswordFlowInitResult> requestPasswordFlowSession(net::LoginService& service,
                                                               PasswordFlowIdentifier identifier);

}  // namespace doro
