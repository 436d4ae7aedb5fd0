/*
 * Starts a password flow through the login service and reduces the reply to one of three outcomes.
 * The identifier is turned into the call's arguments, the offered methods are copied into a
 * session, and the session is accepted only if one of them can carry a code. Methods that send
 * nothing stay in the session, so a caller that needs a sendable one asks it for its code
 * channels.
 */
#include "shared/modules/forgot_password/password_flow_session.h"

#include "shared/net/services/login_service.h"

namespace doro {

QList<PasswordFlowMethod> passwordCodeChannels(const QList<PasswordFlowMethod>& methods) {
    QList<PasswordFlowMethod> out;
    for (const PasswordFlowMethod& m : methods)
        if (m.isCodeChannel()) out << m;
    return out;
}

const PasswordFlowInitResult& PasswordFlowInitResult::apiError() {
    static const PasswordFlowInitResult r{PasswordFlowInitStatus::apiError, std::nullopt};
    return r;
}

const PasswordFlowInitResult& PasswordFlowInitResult::noRecovery() {
    static const PasswordFlowInitResult r{PasswordFlowInitStatus::noRecovery, std::nullopt};
    return r;
}

QCoro::Task<PasswordFlowInitResult> requestPasswordFlowSession(net::LoginService& service,
                                                               PasswordFlowIdentifier identifier) {
    std::optional<AuthPhone> phone;
    // The number alone decides whether a phone is sent: a dial code without a number is dropped,
    // and a number without a dial code goes out with an empty one.
    if (identifier.phoneNumber) {
        AuthPhone p;
        p.countryCode = identifier.phoneCountryCode.value_or(QString());
        p.number = *identifier.phoneNumber;
        phone = std::move(p);
    }
    auto call = service.passwordFlowInit(std::move(identifier.accountId), std::move(identifier.username),
                                         std::move(identifier.email), std::move(phone));
    const net::ApiResult<PasswordFlowStart> answer = co_await std::move(call);
    if (!answer.isSuccess || !answer.data) co_return PasswordFlowInitResult::apiError();
    const PasswordFlowStart& data = *answer.data;
    PasswordFlowSession session;
    session.flowToken = data.flowToken;
    for (const PasswordFlowMethodInfo& m : data.methods)
        session.methods << PasswordFlowMethod{m.method, m.maskedTarget, m.countryCode};
    // The session is filled before it is judged because codeChannels() filters its methods; state
    // 1 with a token but only a method 5 ends as noRecovery.
    if (data.state != 1 || session.flowToken.isEmpty() || session.codeChannels().isEmpty())
        co_return PasswordFlowInitResult::noRecovery();
    co_return PasswordFlowInitResult{PasswordFlowInitStatus::success, std::move(session)};
}

}  // namespace doro
