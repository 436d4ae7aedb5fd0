/*
 * Builds the requests of the signed-in user's calls and passes them to send, which looks up the
 * MethodRule by name, wraps the stub member as an attempt and awaits apiCall. Calls without
 * arguments send an empty message, the others fill one from QString values. Most leave the
 * CallChoice at its defaults; userGet and getServiceNodeList take retries and a timeout from the
 * caller, and the two MFA switches set an API name. No call here depends on a result kept from an
 * earlier one.
 */
#include "shared/net/repositories/user_repository.h"

#include <memory>

namespace net {
namespace {

// Protobuf string fields take UTF-8, and a null QString becomes an empty string.
std::string toUtf8(const QString& text) { return text.toStdString(); }

template <class T>
std::shared_ptr<T> make() {
    // send takes a shared_ptr because the message must outlive the method that built it.
    return std::make_shared<T>();
}

// Puts the caller's limits into a CallChoice and leaves its other fields at their defaults. A
// timeout of none leaves the deadline without a value.
CallChoice callerChoice(int maxRetries, std::optional<std::chrono::milliseconds> timeout) {
    CallChoice choice;
    choice.maxRetries = maxRetries;
    choice.deadline = timeout;
    return choice;
}

}  // namespace

// QStringLiteral needs a string literal at compile time, so the macro has to be defined as quoted
// text or the build fails.
QString UserRepository::checkoutReturnUrl() { return QStringLiteral(DORO_CHECKOUT_RETURN_URL); }

QCoro::Task<ApiResult<pb::User::Info>> UserRepository::userGet(int maxRetries,
                                                               std::optional<std::chrono::milliseconds> timeout) {
    // The choice is passed even when the caller gives no arguments, so the declared default of 1
    // retry applies here and not the default of CallChoice.
    return send<pb::User::Info>("UserGet", make<pb::Empty>(), &DoroClientStub::userGet,
                                callerChoice(maxRetries, timeout));
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::userLogout() {
    // Makes the call and nothing more; this method clears no local state.
    return send<pb::Empty>("AuthLogout", make<pb::Empty>(), &DoroClientStub::authLogout);
}

QCoro::Task<ApiResult<pb::Network::List>> UserRepository::getNetworkList() {
    return send<pb::Network::List>("ClientListNetworks", make<pb::Empty>(), &DoroClientStub::clientListNetworks);
}

QCoro::Task<ApiResult<pb::ServiceNode::List>> UserRepository::getServiceNodeList(
    QString networkId, int maxRetries, std::optional<std::chrono::milliseconds> timeout) {
    auto request = make<pb::Network::Id>();
    // The id is set without a test for text, so an empty networkId still makes the call.
    request->set_id(toUtf8(networkId));
    return send<pb::ServiceNode::List>("ClientListServiceNodes", request, &DoroClientStub::clientListServiceNodes,
                                       callerChoice(maxRetries, timeout));
}

QCoro::Task<ApiResult<pb::Device::List>> UserRepository::getDeviceList() {
    return send<pb::Device::List>("DeviceList", make<pb::Empty>(), &DoroClientStub::deviceList);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::deviceUpdateInfo(pb::Device::UpdateInfoReq request) {
    // The caller fills the whole message and this method sets no field of its own. Moving from the
    // by-value parameter avoids a second copy.
    return send<pb::Empty>("DeviceUpdateInfo", std::make_shared<pb::Device::UpdateInfoReq>(std::move(request)),
                           &DoroClientStub::deviceUpdateInfo);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::renameDevice(QString deviceId, QString newName) {
    auto request = make<pb::Device::RenameReq>();
    request->set_device_id(toUtf8(deviceId));
    // Both setters take the same type, so the id and the name are told apart only by the order of
    // the arguments.
    request->set_new_name(toUtf8(newName));
    return send<pb::Empty>("DeviceRename", request, &DoroClientStub::deviceRename);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::unbindDevice(QString deviceId) {
    auto request = make<pb::Device::UnbindReq>();
    request->set_device_id(toUtf8(deviceId));
    return send<pb::Empty>("DeviceUnbind", request, &DoroClientStub::deviceUnbind);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::renameUser(QString newUsername) {
    auto request = make<pb::User::RenameReq>();
    request->set_new_username(toUtf8(newUsername));
    return send<pb::Empty>("UserRename", request, &DoroClientStub::userRename);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::setPassword(QString password) {
    auto request = make<pb::User::SetPasswordReq>();
    // The new password is the only field; the old one is not asked for here, unlike in the
    // password flow, where authPasswordFlowVerify can carry it.
    request->set_password(toUtf8(password));
    return send<pb::Empty>("UserSetPassword", request, &DoroClientStub::userSetPassword);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::userDelete() {
    return send<pb::Empty>("UserDelete", make<pb::Empty>(), &DoroClientStub::userDelete);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::enableMfa() {
    auto request = make<pb::User::UpdateMfaReq>();
    request->set_enabled(true);
    CallChoice choice;
    // enableMfa and disableMfa share one method name, and so one MethodRule, and one stub member.
    // The apiName is what tells the two apart in the CallChoice.
    choice.apiName = QStringLiteral("enableMfa");
    return send<pb::Empty>("UserUpdateMfa", request, &DoroClientStub::userUpdateMfa, choice);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::disableMfa() {
    auto request = make<pb::User::UpdateMfaReq>();
    // Apart from the apiName, this flag is the whole difference from enableMfa.
    request->set_enabled(false);
    CallChoice choice;
    choice.apiName = QStringLiteral("disableMfa");
    return send<pb::Empty>("UserUpdateMfa", request, &DoroClientStub::userUpdateMfa, choice);
}

QCoro::Task<ApiResult<pb::Auth::TotpQrCode>> UserRepository::mfaQRGet() {
    return send<pb::Auth::TotpQrCode>("AuthGenerateTotpQrCode", make<pb::Empty>(),
                                      &DoroClientStub::authGenerateTotpQrCode);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::mfaBind(QString code) {
    auto request = make<pb::Auth::BindTotp>();
    // Only the code goes out; nothing from the answer of mfaQRGet is sent back with it.
    request->set_code(toUtf8(code));
    return send<pb::Empty>("AuthBindTotp", request, &DoroClientStub::authBindTotp);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::mfaUnbind() {
    return send<pb::Empty>("AuthUnbindTotp", make<pb::Empty>(), &DoroClientStub::authUnbindTotp);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::bindEmail(QString email, QString code) {
    auto request = make<pb::Auth::BindEmail>();
    // The address is sent again together with its code, so both have to come from the caller; this
    // class remembers no earlier send.
    request->set_email(toUtf8(email));
    request->set_code(toUtf8(code));
    return send<pb::Empty>("AuthBindEmail", request, &DoroClientStub::authBindEmail);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::unbindEmail() {
    return send<pb::Empty>("AuthUnbindEmail", make<pb::Empty>(), &DoroClientStub::authUnbindEmail);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::bindPhone(QString countryCode, QString number, QString code) {
    auto request = make<pb::Auth::BindPhone>();
    request->mutable_phone()->set_country_code(toUtf8(countryCode));
    // The second mutable_phone() returns the sub-message that the first one created, so both parts
    // land in the same phone, while the code belongs to the outer message.
    request->mutable_phone()->set_number(toUtf8(number));
    request->set_code(toUtf8(code));
    return send<pb::Empty>("AuthBindPhone", request, &DoroClientStub::authBindPhone);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::unbindPhone() {
    return send<pb::Empty>("AuthUnbindPhone", make<pb::Empty>(), &DoroClientStub::authUnbindPhone);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::bindGoogle(QString idToken) {
    auto request = make<pb::Auth::BindGoogle>();
    // The token is passed on as text; nothing here decodes or checks it.
    request->set_id_token(toUtf8(idToken));
    return send<pb::Empty>("AuthBindGoogleId", request, &DoroClientStub::authBindGoogleId);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::unbindGoogle() {
    return send<pb::Empty>("AuthUnbindGoogleId", make<pb::Empty>(), &DoroClientStub::authUnbindGoogleId);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::bindAppleID(QString idToken) {
    auto request = make<pb::Auth::BindApple>();
    request->set_id_token(toUtf8(idToken));
    // Same shape as bindGoogle, but with its own message type, so a mix-up of the two stub members
    // does not compile.
    return send<pb::Empty>("AuthBindAppleId", request, &DoroClientStub::authBindAppleId);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::unbindAppleID() {
    return send<pb::Empty>("AuthUnbindAppleId", make<pb::Empty>(), &DoroClientStub::authUnbindAppleId);
}

QCoro::Task<ApiResult<pb::Auth::PasskeyChallenge>> UserRepository::authGetPasskeyBindChallenge(QString domain,
                                                                                               QString accountId) {
    auto request = make<pb::Auth::PasskeyDomain>();
    request->set_domain(toUtf8(domain));
    // The account is named in the request here, while the email, phone, Google and Apple calls
    // name none.
    request->set_account_id(toUtf8(accountId));
    return send<pb::Auth::PasskeyChallenge>("AuthGetPasskeyBindChallenge", request,
                                            &DoroClientStub::authGetPasskeyBindChallenge);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::authBindPasskey(QString domain, QString sessionId, QString data) {
    auto request = make<pb::Auth::BindPasskey>();
    request->set_domain(toUtf8(domain));
    request->set_session_id(toUtf8(sessionId));
    // data is sent as the caller's text in UTF-8, with no parsing.
    request->set_data(toUtf8(data));
    return send<pb::Empty>("AuthBindPasskey", request, &DoroClientStub::authBindPasskey);
}

QCoro::Task<ApiResult<pb::Empty>> UserRepository::authUnbindPasskey(QString accountId, QString passkeyId) {
    auto request = make<pb::Auth::UnbindPasskey>();
    request->set_account_id(toUtf8(accountId));
    // Unbinding needs the id of one passkey, unlike unbindEmail or unbindPhone, which send an
    // empty message.
    request->set_passkey_id(toUtf8(passkeyId));
    return send<pb::Empty>("AuthUnbindPasskey", request, &DoroClientStub::authUnbindPasskey);
}

QCoro::Task<ApiResult<pb::Subscription::StripeProducts>> UserRepository::getStripeInfo() {
    return send<pb::Subscription::StripeProducts>("GetStripeProductInfo", make<pb::Empty>(),
                                                  &DoroClientStub::getStripeProductInfo);
}

QCoro::Task<ApiResult<pb::Subscription::PaymentLink>> UserRepository::getStripeLink(QString subscriptionType,
                                                                                    QString productName) {
    auto request = make<pb::Subscription::PaymentLinkReq>();
    request->set_subscription_type(toUtf8(subscriptionType));
    // One unit per link; the caller chooses the type and the product but not the quantity.
    request->set_quantity(1);
    // Each link gets the same build-time address, so a caller can recognise the return by
    // comparing with checkoutReturnUrl().
    request->set_redirect_url(toUtf8(checkoutReturnUrl()));
    request->set_product_name(toUtf8(productName));
    return send<pb::Subscription::PaymentLink>("GetStripePaymentLink", request, &DoroClientStub::getStripePaymentLink);
}

QCoro::Task<ApiResult<pb::Subscription::PortUrl>> UserRepository::getStripePortal() {
    // No field is set, yet the message cannot be pb::Empty: its type has to match the parameter of
    // the stub member.
    return send<pb::Subscription::PortUrl>("GetStripeBillingPortalUrl", make<pb::Subscription::PortalUrlReq>(),
                                           &DoroClientStub::getStripeBillingPortalUrl);
}

}  // namespace net
