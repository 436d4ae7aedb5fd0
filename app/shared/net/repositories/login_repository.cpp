/*
 * Packs the app's Qt values into protobuf requests for the sign-in flow, the password flow and the
 * code sends, and hands each request to send with a method name and a stub member. The request is
 * complete before send is called, so the methods hold no co_await and return its task as it is.
 * send copies the request into the stub call on each attempt, so a repeated attempt carries the
 * same fields. The flow token comes in from the caller at each step and is not kept here.
 */
#include "shared/net/repositories/login_repository.h"

#include <memory>

namespace net {
namespace {

// QString holds UTF-16 while a protobuf string field holds UTF-8, and toStdString does the
// conversion. A null QString gives an empty std::string, just as an empty one does.
std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

QCoro::Task<ApiResult<pb::Auth::FlowInitResult>> LoginRepository::authFlowInit(pb::Device::Info deviceInfo,
                                                                               pb::Auth::CredentialMethod method,
                                                                               std::optional<QString> username,
                                                                               std::optional<pb::Auth::Phone> phone,
                                                                               std::optional<QString> email) {
    // Shared, because the request has to live on after this method returns: send holds it in the
    // attempt function and also passes it to apiCall.
    auto request = std::make_shared<pb::Auth::FlowInitReq>();
    *request->mutable_device_info() = std::move(deviceInfo);
    request->set_method(method);
    if (username) request->set_username(utf8(*username));
    // mutable_phone() creates the sub-message and marks it present, so it is reached only when
    // there is a phone; called without the test, a sign-in by username would carry an empty phone.
    // The tests look at the optional, not the text: an optional holding "" still calls its setter.
    if (phone) *request->mutable_phone() = std::move(*phone);
    if (email) request->set_email(utf8(*email));
    return send<pb::Auth::FlowInitResult>("AuthFlowInit", request, &DoroClientStub::authFlowInit);
}

QCoro::Task<ApiResult<pb::Auth::FlowChallengeResult>> LoginRepository::authFlowGetChallenge(
    QString flowToken, std::optional<pb::Auth::MfaMethod> mfaMethod) {
    auto request = std::make_shared<pb::Auth::FlowChallengeReq>();
    request->set_flow_token(utf8(flowToken));
    // With none given, the request carries the flow token alone.
    if (mfaMethod) request->set_mfa_method(*mfaMethod);
    return send<pb::Auth::FlowChallengeResult>("AuthFlowGetChallenge", request, &DoroClientStub::authFlowGetChallenge);
}

QCoro::Task<ApiResult<pb::Auth::FlowResult>> LoginRepository::authFlowVerify(
    QString flowToken, std::optional<QString> password, std::optional<QString> code,
    std::optional<QString> appleIdToken, std::optional<QString> googleIdToken,
    std::optional<doro::RegistrationAttribution> attribution) {
    auto request = std::make_shared<pb::Auth::FlowVerifyReq>();
    request->set_flow_token(utf8(flowToken));
    // These four tests are independent, not a choice of one: each optional with a value is set,
    // and with none the token goes out alone. A call with just the code "123456" sets flow_token
    // and code.
    if (password) request->set_password(utf8(*password));
    if (code) request->set_code(utf8(*code));
    if (appleIdToken) request->set_apple_id_token(utf8(*appleIdToken));
    if (googleIdToken) request->set_google_id_token(utf8(*googleIdToken));
    // Only the fields the record holds reach the manager.
    if (attribution) {
        // Unlike the credentials above, these values are tested for text and not just for
        // presence. A record with platform "ios" and the other five empty sets platform only, and
        // a record with all six empty gives the same request as no record.
        if (!attribution->platform().isEmpty()) request->set_platform(utf8(attribution->platform()));
        if (!attribution->utmSource().isEmpty()) request->set_utm_source(utf8(attribution->utmSource()));
        if (!attribution->utmMedium().isEmpty()) request->set_utm_medium(utf8(attribution->utmMedium()));
        if (!attribution->utmCampaign().isEmpty()) request->set_utm_campaign(utf8(attribution->utmCampaign()));
        if (!attribution->sessionId().isEmpty()) request->set_session_id(utf8(attribution->sessionId()));
        if (!attribution->visitorId().isEmpty()) request->set_visitor_id(utf8(attribution->visitorId()));
    }
    return send<pb::Auth::FlowResult>("AuthFlowVerify", request, &DoroClientStub::authFlowVerify);
}

QCoro::Task<ApiResult<pb::Auth::FlowResult>> LoginRepository::authFlowMfaVerify(QString flowToken, QString code) {
    auto request = std::make_shared<pb::Auth::FlowMfaReq>();
    request->set_flow_token(utf8(flowToken));
    request->set_code(utf8(code));
    return send<pb::Auth::FlowResult>("AuthFlowMfaVerify", request, &DoroClientStub::authFlowMfaVerify);
}

QCoro::Task<ApiResult<pb::Auth::FlowMfaSetupInitResult>> LoginRepository::authFlowMfaSetupInitiate(
    QString flowToken, pb::Auth::MfaMethod method, std::optional<pb::Auth::Phone> phone, std::optional<QString> email) {
    auto request = std::make_shared<pb::Auth::FlowMfaSetupInitReq>();
    request->set_flow_token(utf8(flowToken));
    // method is required, while phone and email are set independently of it, so giving the one
    // that fits the method is up to the caller.
    request->set_method(method);
    if (phone) *request->mutable_phone() = std::move(*phone);
    if (email) request->set_email(utf8(*email));
    return send<pb::Auth::FlowMfaSetupInitResult>("AuthFlowMfaSetupInitiate", request,
                                                  &DoroClientStub::authFlowMfaSetupInitiate);
}

QCoro::Task<ApiResult<pb::Auth::FlowResult>> LoginRepository::authFlowMfaSetupConfirm(QString flowToken, QString code) {
    // The message type is the one authFlowMfaVerify sends, so the compiler cannot tell a mix-up of
    // the two calls. The name and the stub member decide which call is made and have to change
    // together.
    auto request = std::make_shared<pb::Auth::FlowMfaReq>();
    request->set_flow_token(utf8(flowToken));
    request->set_code(utf8(code));
    return send<pb::Auth::FlowResult>("AuthFlowMfaSetupConfirm", request, &DoroClientStub::authFlowMfaSetupConfirm);
}

QCoro::Task<ApiResult<pb::Auth::FlowResult>> LoginRepository::authFlowResume() {
    // The step needs no token from the caller. The request type is deduced from both the empty
    // message and the stub member, so a pair that disagrees does not compile.
    return send<pb::Auth::FlowResult>("AuthFlowResume", std::make_shared<pb::Empty>(), &DoroClientStub::authFlowResume);
}

QCoro::Task<ApiResult<pb::Auth::PasswordFlowInitResult>> LoginRepository::authPasswordFlowInit(
    std::optional<QString> accountId, std::optional<QString> username, std::optional<QString> email,
    std::optional<pb::Auth::Phone> phone) {
    auto request = std::make_shared<pb::Auth::PasswordFlowInitReq>();
    // Each identifier given is set, with no precedence among them; with the declared defaults the
    // request goes out with no field set.
    if (accountId) request->set_account_id(utf8(*accountId));
    if (username) request->set_username(utf8(*username));
    if (email) request->set_email(utf8(*email));
    if (phone) *request->mutable_phone() = std::move(*phone);
    return send<pb::Auth::PasswordFlowInitResult>("AuthPasswordFlowInit", request,
                                                  &DoroClientStub::authPasswordFlowInit);
}

QCoro::Task<ApiResult<pb::Auth::Code>> LoginRepository::authPasswordFlowSendCode(QString flowToken, qint64 method) {
    auto request = std::make_shared<pb::Auth::PasswordFlowSendCodeReq>();
    request->set_flow_token(utf8(flowToken));
    // A plain number, not the MfaMethod enum that authFlowMfaSetupInitiate takes, passed on as the
    // caller gave it.
    request->set_method(method);
    return send<pb::Auth::Code>("AuthPasswordFlowSendCode", request, &DoroClientStub::authPasswordFlowSendCode);
}

QCoro::Task<ApiResult<pb::Empty>> LoginRepository::authPasswordFlowVerify(QString flowToken,
                                                                          std::optional<QString> code,
                                                                          std::optional<QString> oldPassword) {
    auto request = std::make_shared<pb::Auth::PasswordFlowVerifyReq>();
    request->set_flow_token(utf8(flowToken));
    if (code) request->set_code(utf8(*code));
    if (oldPassword) request->set_old_password(utf8(*oldPassword));
    // pb::Empty carries no data, so the outcome is read from the ApiResult alone.
    return send<pb::Empty>("AuthPasswordFlowVerify", request, &DoroClientStub::authPasswordFlowVerify);
}

QCoro::Task<ApiResult<pb::Empty>> LoginRepository::authPasswordFlowComplete(QString flowToken, QString newPassword) {
    auto request = std::make_shared<pb::Auth::PasswordFlowCompleteReq>();
    request->set_flow_token(utf8(flowToken));
    request->set_new_password(utf8(newPassword));
    return send<pb::Empty>("AuthPasswordFlowComplete", request, &DoroClientStub::authPasswordFlowComplete);
}

QCoro::Task<ApiResult<pb::Auth::Code>> LoginRepository::authSendCodeToEmail(QString email) {
    auto request = std::make_shared<pb::Auth::Email>();
    request->set_email(utf8(email));
    return send<pb::Auth::Code>("AuthSendCodeToEmail", request, &DoroClientStub::authSendCodeToEmail);
}

QCoro::Task<ApiResult<pb::Auth::Code>> LoginRepository::authSendCodeToPhone(QString countryCode, QString number) {
    auto request = std::make_shared<pb::Auth::Phone>();
    request->set_country_code(utf8(countryCode));
    request->set_number(utf8(number));
    // Fixed for every caller of this method. In authFlowInit the caller passes a whole Phone
    // message and so decides on this flag.
    request->set_send_only_when_exists(false);
    return send<pb::Auth::Code>("AuthSendCodeToPhone", request, &DoroClientStub::authSendCodeToPhone);
}

}  // namespace net
