/*
 * Drives connecting, signing in, resetting a password and sending codes, and turns the answers
 * into the app's own types and user-facing texts. The flow methods pass a flow token from the
 * caller to the repository and keep no flow state here, so the caller carries the token from step
 * to step. Every sign-in step that can end authenticated goes through flowAnswer, which then
 * clears the registration attribution. Answers about sent codes meet in interpret, where a result
 * code becomes either none or a text to show. The last part picks the default country and dial
 * code.
 */
#include "shared/net/services/login_service.h"

#include "shared/common/attribution/registration_attribution_storage.h"
#include "shared/common/i18n/country_code_sorter.h"
#include "shared/common/i18n/locale_source.h"
#include "shared/common/i18n/phone_code_helper.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/net/grpc_client.h"
#include "shared/net/net_services.h"
#include "shared/net/repositories/auth_mapping.h"
#include "shared/net/repositories/device_mapping.h"
#include "shared/net/repositories/login_repository.h"
#include "shared/net/services/account_ports.h"

#include <exception>

namespace net {
namespace {

const QString kLoginServiceTag = QStringLiteral("LoginService");

// Rounds up, so that a user is never told a shorter wait than the real one: 60 seconds give 1
// minute, 61 give 2, and 0 stays 0.
qint64 minutesUp(qint64 seconds) { return (seconds + 59) / 60; }

// Keeps an absent phone absent, so the request carries no phone instead of an empty one.
std::optional<pb::Auth::Phone> phoneMessage(const std::optional<AuthPhone>& phone) {
    if (!phone) return std::nullopt;
    return toMessage(*phone);
}

// A sign-in step's answer as a value; an authenticated one ends the registration attribution.
ApiResult<AuthFlowResult> flowAnswer(const ApiResult<pb::Auth::FlowResult>& answer) {
    // Only an authenticated answer clears the attribution. A step that leads on to another check
    // leaves it stored, so a later flowVerify can still send it.
    ApiResult<AuthFlowResult> result = mapApiResult<AuthFlowResult>(answer, toAuthFlowResult);
    if (result.isSuccess && result.data->state == LoginFlowState::authenticated)
        doro::RegistrationAttributionStorage::clear();
    return result;
}

}  // namespace

// The manager, client, language, dialog and config may be null and are tested where they are used.
// The model and repository are references and must outlive the service.
LoginService::LoginService(doro::DoroManager* manager, UserModel& model, LoginRepository& repository,
                           GrpcClient* client, LanguageInfo* language, TestCodeDialog* testCodeDialog,
                           ManagerConfig* config)
    : manager_(manager),
      model_(model),
      repository_(repository),
      client_(client),
      language_(language),
      testCodeDialog_(testCodeDialog),
      config_(config) {}

QCoro::Task<GrpcInitErrorType> LoginService::initGrpcClient(QString address, bool checkVersion) {
    // Refused before anything else happens, so an empty address leaves an existing connection
    // untouched.
    if (address.isEmpty()) co_return GrpcInitErrorType::addressEmpty;
    if (!client_) {
        netError(QStringLiteral("initGrpcClient: no GrpcClient"), kLoginServiceTag);
        co_return GrpcInitErrorType::connectionError;
    }
    // An open connection is closed before the new address is tried. A failing shutdown is only
    // logged, because it must not keep the user from connecting elsewhere.
    if (client_->grpcConnected()) {
        try {
            co_await client_->shutdown();
        } catch (const std::exception& e) {
            netInfo(QStringLiteral("initGrpcClient: shutdown failed: %1").arg(QString::fromUtf8(e.what())),
                    kLoginServiceTag);
        } catch (...) {
            netInfo(QStringLiteral("initGrpcClient: shutdown failed"), kLoginServiceTag);
        }
    }
    // Tested again because the shutdown may have suspended this coroutine, and other code may have
    // run in the meantime.
    if (!client_) co_return GrpcInitErrorType::connectionError;
    const GrpcInitErrorType result = co_await client_->initializeGrpcFromAddress(address, checkVersion);
    // The manager is joined only after the connection stands; without a manager object the
    // connection still counts as a success.
    if (result == GrpcInitErrorType::success && manager_) co_await manager_->joinManager(address);
    co_return result;
}

// ----- sign-in flow -----

QCoro::Task<ApiResult<AuthFlowInit>> LoginService::flowInit(CredentialMethod method, std::optional<QString> username,
                                                            std::optional<AuthPhone> phone,
                                                            std::optional<QString> email) {
    // The device information is built anew for each flow and travels with its first request.
    const DeviceInfo device = co_await model_.deviceModel.buildDeviceInfo();
    const auto result = co_await repository_.authFlowInit(net::toDeviceMessage(device), toMessage(method),
                                                          std::move(username), phoneMessage(phone), std::move(email));
    co_return mapApiResult<AuthFlowInit>(result, toAuthFlowInit);
}

QCoro::Task<ApiResult<AuthFlowChallenge>> LoginService::flowChallenge(QString flowToken,
                                                                      std::optional<MfaMethod> mfaMethod) {
    // An unset method is forwarded as unset, which leaves the choice to the manager.
    std::optional<pb::Auth::MfaMethod> method;
    if (mfaMethod) method = toMessage(*mfaMethod);
    const auto result = co_await repository_.authFlowGetChallenge(std::move(flowToken), method);
    co_return mapApiResult<AuthFlowChallenge>(result, toAuthFlowChallenge);
}

QCoro::Task<ApiResult<AuthFlowResult>> LoginService::flowVerify(QString flowToken, std::optional<QString> password,
                                                                std::optional<QString> code,
                                                                std::optional<QString> appleIdToken,
                                                                std::optional<QString> googleIdToken) {
    // Read for every verification, whichever credential is used. If the answer is a failure or
    // asks for a further step, flowAnswer keeps the stored attribution.
    auto attribution = doro::RegistrationAttributionStorage::readForRegistration();
    const auto result =
        co_await repository_.authFlowVerify(std::move(flowToken), std::move(password), std::move(code),
                                            std::move(appleIdToken), std::move(googleIdToken), std::move(attribution));
    co_return flowAnswer(result);
}

QCoro::Task<ApiResult<AuthFlowResult>> LoginService::flowMfaVerify(QString code, QString flowToken) {
    // Callers give the code first, the repository takes the token first. Both are QString, so the
    // compiler would not notice a swap.
    co_return flowAnswer(co_await repository_.authFlowMfaVerify(std::move(flowToken), std::move(code)));
}

QCoro::Task<ApiResult<MfaSetupInit>> LoginService::flowMfaSetupInitiate(QString flowToken, MfaMethod method,
                                                                        std::optional<QString> email,
                                                                        std::optional<AuthPhone> phone) {
    const auto result = co_await repository_.authFlowMfaSetupInitiate(std::move(flowToken), toMessage(method),
                                                                      phoneMessage(phone), std::move(email));
    co_return mapApiResult<MfaSetupInit>(result, toMfaSetupInit);
}

QCoro::Task<ApiResult<AuthFlowResult>> LoginService::flowMfaSetupConfirm(QString code, QString flowToken) {
    // The order changes here as well: the token goes first. Confirming the set-up can complete the
    // sign-in, hence flowAnswer.
    co_return flowAnswer(co_await repository_.authFlowMfaSetupConfirm(std::move(flowToken), std::move(code)));
}

QCoro::Task<ApiResult<AuthFlowResult>> LoginService::flowResume() {
    // A resumed flow may turn out to be authenticated already, so it too has to pass through
    // flowAnswer.
    co_return flowAnswer(co_await repository_.authFlowResume());
}

// ----- password flow -----

QCoro::Task<ApiResult<PasswordFlowStart>> LoginService::passwordFlowInit(std::optional<QString> accountId,
                                                                         std::optional<QString> username,
                                                                         std::optional<QString> email,
                                                                         std::optional<AuthPhone> phone) {
    // The identifiers are forwarded as given; which of them must be present is not checked here.
    const auto result = co_await repository_.authPasswordFlowInit(std::move(accountId), std::move(username),
                                                                  std::move(email), phoneMessage(phone));
    co_return mapApiResult<PasswordFlowStart>(result, toPasswordFlowStart);
}

QCoro::Task<ApiResult<AuthCodeSent>> LoginService::passwordFlowSendCode(QString flowToken, qint64 method) {
    const auto result = co_await repository_.authPasswordFlowSendCode(std::move(flowToken), method);
    co_return mapApiResult<AuthCodeSent>(result, toAuthCodeSent);
}

QCoro::Task<ApiResult<Done>> LoginService::passwordFlowVerify(QString flowToken, std::optional<QString> code,
                                                              std::optional<QString> oldPassword) {
    // The code and the old password are both optional and are passed on unchecked, even when
    // neither is given.
    co_return doneOf(
        co_await repository_.authPasswordFlowVerify(std::move(flowToken), std::move(code), std::move(oldPassword)));
}

QCoro::Task<ApiResult<Done>> LoginService::passwordFlowComplete(QString flowToken, QString newPassword) {
    co_return doneOf(co_await repository_.authPasswordFlowComplete(std::move(flowToken), std::move(newPassword)));
}

// ----- bind code sends -----

QCoro::Task<ApiResult<AuthCodeSent>> LoginService::authSendCodeToEmail(QString email) {
    const auto sent = co_await repository_.authSendCodeToEmail(std::move(email));
    co_return co_await bindCodeSend(mapApiResult<AuthCodeSent>(sent, toAuthCodeSent), false,
                                    QStringLiteral("authSendCodeToEmail"));
}

QCoro::Task<ApiResult<AuthCodeSent>> LoginService::authSendCodeToPhone(QString countryCode, QString number) {
    const auto sent = co_await repository_.authSendCodeToPhone(std::move(countryCode), std::move(number));
    co_return co_await bindCodeSend(mapApiResult<AuthCodeSent>(sent, toAuthCodeSent), true,
                                    QStringLiteral("authSendCodeToPhone"));
}

// A send can succeed as a call and still be refused through its result code. This turns such a
// refusal into a failed ApiResult, so callers of the two bind sends have a single kind of failure
// to handle.
QCoro::Task<ApiResult<AuthCodeSent>> LoginService::bindCodeSend(ApiResult<AuthCodeSent> sent, bool phone,
                                                                QString apiName) {
    if (!sent.isSuccess) co_return sent;
    const AuthCodeSent& code = *sent.data;
    // A missing result code counts as 1, which means sent.
    CodeAnswer answer{code.result.value_or(1), code.next, code.code};
    // Called even when the send went through, because for result 2 interpret also shows the test
    // code.
    const auto text = interpret(answer, phone, apiName);
    if (answer.result == 1 || answer.result == 2) co_return sent;
    const QString message = text.value_or(QString());
    co_return ApiResult<AuthCodeSent>::failure(message, message);
}

// ----- texts and waits -----

qint64 LoginService::nextSeconds(qint64 next) {
    constexpr qint64 kNanos = 1'000'000'000;
    // The wait may arrive in seconds or in nanoseconds, and the size decides: from 1,000,000,000
    // up it is taken as nanoseconds and rounded up. So 90 stays 90, while 1,500,000,000 becomes 2.
    if (next >= kNanos) return (next + kNanos - 1) / kNanos;
    return next;
}

bool LoginService::chinese() const {
    if (!language_) return false;
    // An explicit zh or en setting wins over the device. Any other value follows the device
    // language, where the prefix test also accepts forms such as zh-CN.
    const QString setting = language_->setting();
    if (setting == QLatin1String("zh")) return true;
    if (setting == QLatin1String("en")) return false;
    return language_->deviceLanguage().startsWith(QLatin1String("zh"));
}

QString LoginService::translate(const char* key) const {
    const QString k = QString::fromLatin1(key);
    // Without a language source the key itself is returned, so callers still get a non-empty text.
    return language_ ? language_->translate(k) : k;
}

void LoginService::showTestCode(const QString& code) {
    if (code.isEmpty()) return;
    if (!testCodeDialog_) {
        netWarning(QStringLiteral("A test code was returned but no test-code dialog is available"), kLoginServiceTag);
        return;
    }
    testCodeDialog_->show(code);
}

// Returns none when the code is on its way and otherwise the text to show. The phone flag selects
// the wording, and logAs names the call in the log for unknown result codes.
std::optional<QString> LoginService::interpret(const CodeAnswer& answer, bool phone, const QString& logAs) {
    switch (answer.result) {
        case 1:
            return std::nullopt;
        case 2:
            showTestCode(answer.code);
            return std::nullopt;
        case 3:
            if (phone) return translate("smsDailyLimitExceeded");
            return chinese() ? QStringLiteral("该邮箱今日验证码发送次数已达上限，请明天再试")
                             : QStringLiteral(
                                   "The email has reached the limit for sending verification codes "
                                   "today. Please try again tomorrow.");
        case 4: {
            const qint64 next = answer.next.value_or(0);
            // A missing, zero or negative wait becomes 0 and leads to the general text below,
            // which names no time.
            const qint64 wait = next < 1 ? 0 : nextSeconds(next);
            if (wait < 1) return translate(phone ? "phoneVerificationTooFrequently" : "emailVerificationTooFrequently");
            // A next of 90 gives 2 and "2 minutes"; 45,000,000,000 gives 45 seconds, then 1 and "1
            // minute" without the s.
            const qint64 n = minutesUp(wait);
            if (chinese()) return QStringLiteral("获取过于频繁，请%1分钟后重新获取").arg(n);
            return QStringLiteral("Too many requests. Please request again in %1 minute%2.")
                .arg(n)
                .arg(n == 1 ? QString() : QStringLiteral("s"));
        }
        default:
            break;
    }
    // An empty logAs suppresses the log entry; the user gets the same general text either way.
    if (!logAs.isEmpty())
        netError(QStringLiteral("%1: unknown result code %2").arg(logAs).arg(answer.result), kLoginServiceTag);
    return translate("systemErrorTryAgainLater");
}

std::optional<QString> LoginService::interpretLoginChallengeResult(const AuthFlowChallenge& result, bool phone) {
    // A missing result reads as 0 here, which no case handles, so it ends in the system error text
    // and not in success.
    return interpret({result.result.value_or(0), result.next, result.code}, phone, QStringLiteral("login challenge"));
}

std::optional<QString> LoginService::interpretMfaSetupCodeResult(const MfaSetupInit& result, bool phone) {
    // As for the challenge, a missing result is an error, but the empty name keeps an unknown code
    // out of the log.
    return interpret({result.result.value_or(0), result.next, result.code}, phone, QString());
}

std::optional<QString> LoginService::interpretPasswordCodeResult(const AuthCodeSent& result, bool phone) {
    // Here a missing result defaults to 1 and counts as sent, the same choice as in bindCodeSend.
    return interpret({result.result.value_or(1), result.next, result.code}, phone, QStringLiteral("password code"));
}

int LoginService::resendWaitFromChallenge(const AuthFlowChallenge& result) {
    const qint64 next = result.next.value_or(0);
    // Without a usable wait the resend button's countdown falls back to 60 seconds. A next of 120
    // or of 120,000,000,000 both give 120.
    return next < 1 ? 60 : int(nextSeconds(next));
}

int LoginService::resendWaitFromMfaSetupInit(const MfaSetupInit& result) {
    const qint64 next = result.next.value_or(0);
    return next < 1 ? 60 : int(nextSeconds(next));
}

int LoginService::resendWaitFromCode(const AuthCodeSent& result) {
    // Follows the same rule as the two methods above: absent, zero and negative values give 60.
    return result.next && *result.next > 0 ? int(nextSeconds(*result.next)) : 60;
}

std::optional<QString> LoginService::longWaitCodeSentMessage(int seconds) const {
    // Waits of up to a minute get no message. From 61 seconds on the text names whole minutes, at
    // least 2, so the plural branch is the one taken.
    if (seconds <= 60) return std::nullopt;
    const qint64 n = minutesUp(seconds);
    if (chinese()) return QStringLiteral("验证码已发送，%1分钟后可重新获取").arg(n);
    return QStringLiteral("Verification code sent. You can request a new one in %1 minute%2.")
        .arg(n)
        .arg(n == 1 ? QString() : QStringLiteral("s"));
}

// ----- country defaults -----

ApiResult<QList<CountryCodeEntity>> LoginService::getCountryCodes() const {
    // Without a configuration the answer is still a success, with an empty list, so callers must
    // be ready for no countries.
    QList<CountryCodeEntity> list = config_ ? config_->countryCodes.value() : QList<CountryCodeEntity>();
    return ApiResult<QList<CountryCodeEntity>>::success(CountryCodeSorter::sortByLanguage(std::move(list)));
}

QString LoginService::defaultIsoCode(const LocaleSource& source) {
    const auto locale = source.appLocale();
    if (locale) {
        // A region in the app's locale takes precedence. A locale that names only a language has
        // an empty region and falls through to the choice between CN and US.
        const QString region = locale->canonical().countryCode;
        if (!region.isEmpty()) return region;
    }
    return PhoneCodeHelper::isChineseMode(source) ? QStringLiteral("CN") : QStringLiteral("US");
}

// The overloads without a source use the registered one; those with a source let the caller supply
// another.
QString LoginService::defaultIsoCode() { return defaultIsoCode(LocaleSource::registered()); }

std::optional<CountryCodeEntity> LoginService::findDefaultCountry(const QList<CountryCodeEntity>& list,
                                                                  const LocaleSource& source) {
    // None is returned for an empty list only, which also makes the call to first() below valid.
    if (list.isEmpty()) return std::nullopt;
    const QString iso = defaultIsoCode(source);
    for (const CountryCodeEntity& e : list)
        if (e.isoCode.name() == iso) return e;
    // When no entry carries the default code, the first one is chosen, so the result depends on
    // how the caller sorted the list.
    return list.first();
}

std::optional<CountryCodeEntity> LoginService::findDefaultCountry(const QList<CountryCodeEntity>& list) {
    return findDefaultCountry(list, LocaleSource::registered());
}

QString LoginService::defaultDialCode() {
    QString code = PhoneCodeHelper::getCurrentPhoneCode();
    // Removes one leading plus sign, so "+86" becomes "86"; a code without it is returned
    // unchanged.
    if (code.startsWith(QLatin1Char('+'))) code.remove(0, 1);
    return code;
}

}  // namespace net
