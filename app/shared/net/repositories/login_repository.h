/*
 * Offers the calls that lead to a session or a new password, each as a task that ends in an
 * ApiResult. The class adds no data member to TypedRepository, so the caller carries the flow
 * token from one step to the next. Arguments are taken by value and packed into the request before
 * the method returns, so they need not outlive the call. The task runs in a member coroutine whose
 * frame holds a plain pointer to the repository.
 */
#pragma once

#include "shared/common/attribution/registration_attribution.h"
#include "shared/net/repositories/typed_repository.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace net {

// The sign-in flow, the password flow and the verification-code sends; all but authFlowResume go
// without authorization. A field passed as none stays unset in the request. Never throws.
class LoginRepository : public TypedRepository {
public:
    // The client goes straight to the base; explicit keeps a bare GrpcClient pointer from turning
    // into a repository by itself.
    explicit LoginRepository(GrpcClient* client = nullptr) : TypedRepository(client) {}

    // username and email share a type, so swapping them compiles and fills the wrong fields.
    QCoro::Task<ApiResult<pb::Auth::FlowInitResult>> authFlowInit(pb::Device::Info deviceInfo,
                                                                  pb::Auth::CredentialMethod method,
                                                                  std::optional<QString> username = std::nullopt,
                                                                  std::optional<pb::Auth::Phone> phone = std::nullopt,
                                                                  std::optional<QString> email = std::nullopt);
    QCoro::Task<ApiResult<pb::Auth::FlowChallengeResult>> authFlowGetChallenge(
        QString flowToken, std::optional<pb::Auth::MfaMethod> mfaMethod = std::nullopt);
    // Four neighbours have the type std::optional<QString>, so only their order tells them apart.
    // To verify with a code alone, skip the password by name: authFlowVerify(token, std::nullopt,
    // code).
    QCoro::Task<ApiResult<pb::Auth::FlowResult>> authFlowVerify(
        QString flowToken, std::optional<QString> password = std::nullopt, std::optional<QString> code = std::nullopt,
        std::optional<QString> appleIdToken = std::nullopt, std::optional<QString> googleIdToken = std::nullopt,
        std::optional<doro::RegistrationAttribution> attribution = std::nullopt);
    QCoro::Task<ApiResult<pb::Auth::FlowResult>> authFlowMfaVerify(QString flowToken, QString code);
    QCoro::Task<ApiResult<pb::Auth::FlowMfaSetupInitResult>> authFlowMfaSetupInitiate(
        QString flowToken, pb::Auth::MfaMethod method, std::optional<pb::Auth::Phone> phone = std::nullopt,
        std::optional<QString> email = std::nullopt);
    QCoro::Task<ApiResult<pb::Auth::FlowResult>> authFlowMfaSetupConfirm(QString flowToken, QString code);
    QCoro::Task<ApiResult<pb::Auth::FlowResult>> authFlowResume();
    // Here email comes before phone, the reverse of authFlowInit.
    QCoro::Task<ApiResult<pb::Auth::PasswordFlowInitResult>> authPasswordFlowInit(
        std::optional<QString> accountId = std::nullopt, std::optional<QString> username = std::nullopt,
        std::optional<QString> email = std::nullopt, std::optional<pb::Auth::Phone> phone = std::nullopt);
    QCoro::Task<ApiResult<pb::Auth::Code>> authPasswordFlowSendCode(QString flowToken, qint64 method);
    QCoro::Task<ApiResult<pb::Empty>> authPasswordFlowVerify(QString flowToken,
                                                             std::optional<QString> code = std::nullopt,
                                                             std::optional<QString> oldPassword = std::nullopt);
    QCoro::Task<ApiResult<pb::Empty>> authPasswordFlowComplete(QString flowToken, QString newPassword);
    QCoro::Task<ApiResult<pb::Auth::Code>> authSendCodeToEmail(QString email);
    QCoro::Task<ApiResult<pb::Auth::Code>> authSendCodeToPhone(QString countryCode, QString number);
};

}  // namespace net
