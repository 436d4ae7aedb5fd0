/*
 * Gives the app one method per account action, each returning a task that ends in an ApiResult.
 * The messages come back as protobuf types, so turning them into the app's own structs is left to
 * the caller. Arguments are taken by value and are in the request before the method returns, so a
 * caller may drop its own copies at once.
 */
#pragma once

#include "shared/net/repositories/typed_repository.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace net {

// The account, identity, MFA, passkey, device, network, node and Stripe calls of the signed-in
// user. Holds no state; every method answers what apiCall answers and never throws.
class UserRepository : public TypedRepository {
public:
    // Only hands the client to the base; explicit prevents a silent conversion from a pointer.
    explicit UserRepository(GrpcClient* client = nullptr) : TypedRepository(client) {}

    // The return address of the Stripe checkout (a build setting).
    static QString checkoutReturnUrl();

    // The defaults live in this declaration, and callerChoice passes them on as they are. For
    // example userGet(0, std::chrono::milliseconds(3000)) sets maxRetries to 0 and the deadline to
    // 3000 ms.
    QCoro::Task<ApiResult<pb::User::Info>> userGet(int maxRetries = 1,
                                                   std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    QCoro::Task<ApiResult<pb::Empty>> userLogout();
    QCoro::Task<ApiResult<pb::Network::List>> getNetworkList();
    // Lists the nodes of one network, so a caller who wants them for several makes one call for
    // each id.
    QCoro::Task<ApiResult<pb::ServiceNode::List>> getServiceNodeList(
        QString networkId, int maxRetries = 1, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    QCoro::Task<ApiResult<pb::Device::List>> getDeviceList();
    // The one method here that takes a ready message instead of separate values.
    QCoro::Task<ApiResult<pb::Empty>> deviceUpdateInfo(pb::Device::UpdateInfoReq request);
    QCoro::Task<ApiResult<pb::Empty>> renameDevice(QString deviceId, QString newName);
    QCoro::Task<ApiResult<pb::Empty>> unbindDevice(QString deviceId);
    QCoro::Task<ApiResult<pb::Empty>> renameUser(QString newUsername);
    QCoro::Task<ApiResult<pb::Empty>> setPassword(QString password);
    QCoro::Task<ApiResult<pb::Empty>> userDelete();
    // Takes no argument: the on and off states are separate methods over one server call.
    QCoro::Task<ApiResult<pb::Empty>> enableMfa();
    QCoro::Task<ApiResult<pb::Empty>> disableMfa();
    QCoro::Task<ApiResult<pb::Auth::TotpQrCode>> mfaQRGet();
    QCoro::Task<ApiResult<pb::Empty>> mfaBind(QString code);
    QCoro::Task<ApiResult<pb::Empty>> mfaUnbind();
    QCoro::Task<ApiResult<pb::Empty>> bindEmail(QString email, QString code);
    QCoro::Task<ApiResult<pb::Empty>> unbindEmail();
    // The number is split into country code and number, and all three parameters are QString, so
    // their order matters.
    QCoro::Task<ApiResult<pb::Empty>> bindPhone(QString countryCode, QString number, QString code);
    QCoro::Task<ApiResult<pb::Empty>> unbindPhone();
    QCoro::Task<ApiResult<pb::Empty>> bindGoogle(QString idToken);
    QCoro::Task<ApiResult<pb::Empty>> unbindGoogle();
    QCoro::Task<ApiResult<pb::Empty>> bindAppleID(QString idToken);
    QCoro::Task<ApiResult<pb::Empty>> unbindAppleID();
    QCoro::Task<ApiResult<pb::Auth::PasskeyChallenge>> authGetPasskeyBindChallenge(QString domain, QString accountId);
    QCoro::Task<ApiResult<pb::Empty>> authBindPasskey(QString domain, QString sessionId, QString data);
    QCoro::Task<ApiResult<pb::Empty>> authUnbindPasskey(QString accountId, QString passkeyId);
    QCoro::Task<ApiResult<pb::Subscription::StripeProducts>> getStripeInfo();
    // Takes the type first and the product second; both are QString, so swapped arguments compile.
    QCoro::Task<ApiResult<pb::Subscription::PaymentLink>> getStripeLink(QString subscriptionType, QString productName);
    QCoro::Task<ApiResult<pb::Subscription::PortUrl>> getStripePortal();
};

}  // namespace net
