#pragma once

#include "shared/net/api_result.h"
#include "shared/net/grpc_init_error_type.h"

#include "shared/common/i18n/country_code_entity.h"
#include "shared/models/auth_flow.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class LocaleSource;
class ManagerConfig;
class UserModel;
namespace doro {
class DoroManager;
}

namespace net {

class GrpcClient;
class LanguageInfo;
class LoginRepository;
class TestCodeDialog;

// Reaching the manager before and during sign-in: joining an address, the sign-in and password
// flows, the bind code sends and the texts and waits of code-sending answers. Without a
// TestCodeDialog a returned test code is not shown (a line says so; the code is never logged).
class LoginService {
public:
    LoginService(doro::DoroManager* manager, UserModel& model, LoginRepository& repository, GrpcClient* client,
                 LanguageInfo* language, TestCodeDialog* testCodeDialog, ManagerConfig* config = nullptr);

    // addressEmpty for "", else the connection set-up's result; the address is joined on success.
    QCoro::Task<GrpcInitErrorType> initGrpcClient(QString address, bool checkVersion);

    // ----- sign-in flow -----
    QCoro::Task<ApiResult<AuthFlowInit>> flowInit(CredentialMethod method,
                                                  std::optional<QString> username = std::nullopt,
                                                  std::optional<AuthPhone> phone = std::nullopt,
                                                  std::optional<QString> email = std::nullopt);
    QCoro::Task<ApiResult<AuthFlowChallenge>> flowChallenge(QString flowToken,
                                                            std::optional<MfaMethod> mfaMethod = std::nullopt);
    QCoro::Task<ApiResult<AuthFlowResult>> flowVerify(QString flowToken, std::optional<QString> password = std::nullopt,
                                                      std::optional<QString> code = std::nullopt,
                                                      std::optional<QString> appleIdToken = std::nullopt,
                                                      std::optional<QString> googleIdToken = std::nullopt);
    QCoro::Task<ApiResult<AuthFlowResult>> flowMfaVerify(QString code, QString flowToken);
    QCoro::Task<ApiResult<MfaSetupInit>> flowMfaSetupInitiate(QString flowToken, MfaMethod method,
                                                              std::optional<QString> email = std::nullopt,
                                                              std::optional<AuthPhone> phone = std::nullopt);
    QCoro::Task<ApiResult<AuthFlowResult>> flowMfaSetupConfirm(QString code, QString flowToken);
    QCoro::Task<ApiResult<AuthFlowResult>> flowResume();

    // ----- password flow -----
    QCoro::Task<ApiResult<PasswordFlowStart>> passwordFlowInit(std::optional<QString> accountId,
                                                               std::optional<QString> username = std::nullopt,
                                                               std::optional<QString> email = std::nullopt,
                                                               std::optional<AuthPhone> phone = std::nullopt);
    QCoro::Task<ApiResult<AuthCodeSent>> passwordFlowSendCode(QString flowToken, qint64 method);
    QCoro::Task<ApiResult<Done>> passwordFlowVerify(QString flowToken, std::optional<QString> code = std::nullopt,
                                                    std::optional<QString> oldPassword = std::nullopt);
    QCoro::Task<ApiResult<Done>> passwordFlowComplete(QString flowToken, QString newPassword);

    // ----- bind code sends: success only when a code was sent -----
    QCoro::Task<ApiResult<AuthCodeSent>> authSendCodeToEmail(QString email);
    QCoro::Task<ApiResult<AuthCodeSent>> authSendCodeToPhone(QString countryCode, QString number);

    // ----- texts and waits; none: no message, the caller goes on -----
    std::optional<QString> interpretLoginChallengeResult(const AuthFlowChallenge& result, bool phone);
    std::optional<QString> interpretMfaSetupCodeResult(const MfaSetupInit& result, bool phone);
    std::optional<QString> interpretPasswordCodeResult(const AuthCodeSent& result, bool phone);
    static int resendWaitFromChallenge(const AuthFlowChallenge& result);
    static int resendWaitFromMfaSetupInit(const MfaSetupInit& result);
    static int resendWaitFromCode(const AuthCodeSent& result);
    std::optional<QString> longWaitCodeSentMessage(int seconds) const;

    // ----- country defaults -----
    // The manager configuration's country codes sorted for the UI language; always a success.
    ApiResult<QList<CountryCodeEntity>> getCountryCodes() const;
    // The entry of defaultIsoCode(), else the first; none for an empty list.
    static std::optional<CountryCodeEntity> findDefaultCountry(const QList<CountryCodeEntity>& list,
                                                               const LocaleSource& source);
    static std::optional<CountryCodeEntity> findDefaultCountry(const QList<CountryCodeEntity>& list);
    // The app locale's region (legacy codes mapped), else "CN" in Chinese and "US" otherwise.
    static QString defaultIsoCode(const LocaleSource& source);
    static QString defaultIsoCode();
    // The device region's dialling code without "+".
    static QString defaultDialCode();

    // `next` of an answer in whole seconds (1,000,000,000 and above are nanoseconds, rounded up).
    static qint64 nextSeconds(qint64 next);

private:
    struct CodeAnswer {
        qint64 result = 0;
        std::optional<qint64> next;
        QString code;
    };
    // The text for `answer`; logs an unknown result as `logAs` unless that is empty.
    std::optional<QString> interpret(const CodeAnswer& answer, bool phone, const QString& logAs);
    QCoro::Task<ApiResult<AuthCodeSent>> bindCodeSend(ApiResult<AuthCodeSent> sent, bool phone, QString apiName);
    void showTestCode(const QString& code);
    bool chinese() const;
    QString translate(const char* key) const;

    doro::DoroManager* manager_;
    UserModel& model_;
    LoginRepository& repository_;
    QPointer<GrpcClient> client_;
    LanguageInfo* language_;
    TestCodeDialog* testCodeDialog_;
    ManagerConfig* config_;
};

}  // namespace net
