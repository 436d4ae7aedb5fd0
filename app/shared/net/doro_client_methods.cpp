#include "shared/net/doro_client_methods.h"

#include "shared/net/net_services.h"

namespace net {
namespace {

using K = MethodRule::Kind;
using O = MethodRule::Options;
using P = MethodRule::Params;

// clang-format off
const std::vector<MethodRule> kRules = {
    {"AuthBindAppleId", K::Unary, O::A, 0, false, "bindAppleId", 1, P::Hidden},
    {"AuthBindEmail", K::Unary, O::A, 0, false, "bindEmail", 1, P::Hidden},
    {"AuthBindGoogleId", K::Unary, O::A, 0, false, "bindGoogle", 1, P::Hidden},
    {"AuthBindPasskey", K::Unary, O::A, 0, false, "authBindPasskey", 1, P::Hidden},
    {"AuthBindPhone", K::Unary, O::A, 0, false, "bindPhone", 1, P::Hidden},
    {"AuthBindTotp", K::Unary, O::A, 0, false, "mfaBind", 1, P::Hidden},
    {"AuthFlowGetChallenge", K::Unary, O::N, 0, false, "authFlowGetChallenge", 1, P::Hidden},
    {"AuthFlowInit", K::Unary, O::N, 0, false, "authFlowInit", 1, P::Hidden},
    {"AuthFlowMfaSetupConfirm", K::Unary, O::N, 0, false, "authFlowMfaSetupConfirm", 1, P::Hidden},
    {"AuthFlowMfaSetupInitiate", K::Unary, O::N, 0, false, "authFlowMfaSetupInitiate", 1, P::Hidden},
    {"AuthFlowMfaVerify", K::Unary, O::N, 0, false, "authFlowMfaVerify", 1, P::Hidden},
    {"AuthFlowResume", K::Unary, O::A, 0, false, "authFlowResume", 1, P::Hidden},
    {"AuthFlowVerify", K::Unary, O::N, 0, false, "authFlowVerify", 1, P::Hidden},
    {"AuthGenerateTotpQrCode", K::Unary, O::A, 0, false, "mfaGetQR", 1, P::None},
    {"AuthGetPasskeyBindChallenge", K::Unary, O::A, 0, false, "authGetPasskeyBindChallenge", 1, P::Shown},
    {"AuthLogout", K::Unary, O::A5, 0, false, "userLogout", 1, P::None},
    {"AuthPasswordFlowComplete", K::Unary, O::N, 0, false, "authPasswordFlowComplete", 1, P::Hidden},
    {"AuthPasswordFlowInit", K::Unary, O::N, 0, false, "authPasswordFlowInit", 1, P::Shown},
    {"AuthPasswordFlowSendCode", K::Unary, O::N20, 0, false, "authPasswordFlowSendCode", 1, P::Hidden},
    {"AuthPasswordFlowVerify", K::Unary, O::N, 0, false, "authPasswordFlowVerify", 1, P::Hidden},
    {"AuthRefreshToken", K::Unary, O::Custom, 15000, false, "", 1, P::None},
    {"AuthSendCodeToEmail", K::Unary, O::N20, 0, false, "authSendCodeToEmail", 1, P::Hidden},
    {"AuthSendCodeToPhone", K::Unary, O::N20, 0, false, "authSendCodeToPhone", 1, P::Hidden},
    {"AuthUnbindAppleId", K::Unary, O::A, 0, false, "unbindAppleId", 1, P::None},
    {"AuthUnbindEmail", K::Unary, O::A, 0, false, "unbindEmail", 1, P::None},
    {"AuthUnbindGoogleId", K::Unary, O::A, 0, false, "unbindGoogle", 1, P::None},
    {"AuthUnbindPasskey", K::Unary, O::A, 0, false, "authUnbindPasskey", 1, P::Shown},
    {"AuthUnbindPhone", K::Unary, O::A, 0, false, "unbindPhone", 1, P::None},
    {"AuthUnbindTotp", K::Unary, O::A, 0, false, "mfaUnbind", 1, P::Hidden},
    {"ClientConnectTunnel", K::ServerStream, O::Custom, 0, false, "", 1, P::None},
    {"ClientListNetworks", K::Unary, O::A, 0, false, "getNetworkList", 2, P::None},
    {"ClientListServiceNodes", K::Unary, O::AStar, 0, false, "getSNList", -1, P::Shown},
    {"ClientReport", K::Unary, O::Custom, 3000, true, "", 1, P::None},
    {"CreateFeedback", K::Unary, O::A, 0, false, "createFeedback", 1, P::Shown},
    {"DeleteFeedback", K::Unary, O::A, 0, false, "deleteFeedback", 1, P::None},
    {"DeviceList", K::Unary, O::A, 0, false, "getDeviceList", 1, P::None},
    {"DeviceRename", K::Unary, O::A, 0, false, "renameDevice", 1, P::Shown},
    {"DeviceUnbind", K::Unary, O::A, 0, false, "unbindDevice", 1, P::Shown},
    {"DeviceUpdateInfo", K::Unary, O::A, 0, false, "deviceUpdateInfo", 1, P::Shown},
    {"DownloadFile", K::ServerStream, O::Custom, 60000, true, "", 1, P::None},
    {"GetFeedbackById", K::Unary, O::A, 0, false, "getFeedbackById", 1, P::None},
    {"GetGlobalConfiguration", K::Unary, O::N, 0, false, "getGlobalConfiguration", 1, P::Shown},
    {"GetStripeBillingPortalUrl", K::Unary, O::A, 0, false, "getStripePortal", 1, P::Hidden},
    {"GetStripePaymentLink", K::Unary, O::A, 0, false, "getStripeLink", 1, P::Hidden},
    {"GetStripeProductInfo", K::Unary, O::N, 0, false, "getStripeInfo", 1, P::None},
    {"ListFeedbacksUnderAccount", K::Unary, O::A, 0, false, "listFeedbacksUnderAccount", 1, P::None},
    {"Ping", K::Unary, O::Custom, 12000, false, "", 1, P::None},
    {"ReplyFeedback", K::Unary, O::A, 0, false, "replyFeedback", 1, P::Shown},
    {"UploadFile", K::ClientStream, O::Custom, 30000, true, "uploadFile", 1, P::None},
    {"UserDelete", K::Unary, O::A, 0, false, "userDelete", 1, P::None},
    {"UserGet", K::Unary, O::AStar, 0, false, "userGet", -1, P::None},
    {"UserRename", K::Unary, O::A, 0, false, "renameUser", 1, P::Shown},
    {"UserSetPassword", K::Unary, O::A, 0, false, "userSetPassword", 1, P::Hidden},
    {"UserUpdateMfa", K::Unary, O::A, 0, false, "enableMfa|disableMfa", 1, P::Shown},};
// clang-format on

}  // namespace

QString MethodRule::path() const {
    return QStringLiteral("/manager.v25.client.DoroClient/") + QString::fromLatin1(method);
}

CallOptions MethodRule::callOptions(std::optional<std::chrono::milliseconds> callerDeadline) const {
    using std::chrono::milliseconds;
    CallOptions o;
    bool auth = true;
    switch (options) {
        case O::A:
            o.timeout = milliseconds(10'000);
            break;
        case O::N:
            o.timeout = milliseconds(10'000);
            auth = false;
            break;
        case O::N20:
            o.timeout = milliseconds(20'000);
            auth = false;
            break;
        case O::A5:
            o.timeout = milliseconds(5'000);
            break;
        case O::AStar:
            o.timeout = callerDeadline.value_or(milliseconds(10'000));
            break;
        case O::Custom:
            if (deadlineMs > 0) o.timeout = milliseconds(deadlineMs);
            auth = withAuth;
            break;
    }
    if (auth) {
        const auto& token = NetServices::instance().accessToken;
        o.metadata = {{"authorization", (token ? token() : QString()).toStdString()}};
    }
    return o;
}

const std::vector<MethodRule>& MethodRule::all() { return kRules; }

const MethodRule* MethodRule::find(const QString& method) {
    for (const MethodRule& r : kRules)
        if (QLatin1String(r.method) == method) return &r;
    return nullptr;
}

}  // namespace net
