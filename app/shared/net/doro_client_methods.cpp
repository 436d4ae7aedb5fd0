/*
 * Holds the table of call rules for the manager service and the lookups on it. A caller finds a
 * rule by the service's method name, takes the path from it and asks it for the options of an
 * attempt, which combine the row's deadline with the token currently stored. Rows are filled by
 * position, so their values must keep the order of the fields in MethodRule. The table is constant
 * after construction, which lets the lookups hand out references and pointers into it instead of
 * copies.
 */
#include "shared/net/doro_client_methods.h"

#include "shared/net/net_services.h"

#include <stdexcept>
#include <string>

namespace net {
namespace {

using Kind = MethodRule::Kind;
using LogParams = MethodRule::LogParams;

// method, kind, deadline ms (0: none), caller may set the deadline, authorization, API name,
// retry budget (-1: the caller's), what the API log shows of the request.
// clang-format off
const std::vector<MethodRule> kRules = {
    {"AuthBindAppleId", Kind::Unary, 10000, false, true, "bindAppleId", 1, LogParams::Hidden},
    {"AuthBindEmail", Kind::Unary, 10000, false, true, "bindEmail", 1, LogParams::Hidden},
    {"AuthBindGoogleId", Kind::Unary, 10000, false, true, "bindGoogle", 1, LogParams::Hidden},
    {"AuthBindPasskey", Kind::Unary, 10000, false, true, "authBindPasskey", 1, LogParams::Hidden},
    {"AuthBindPhone", Kind::Unary, 10000, false, true, "bindPhone", 1, LogParams::Hidden},
    {"AuthBindTotp", Kind::Unary, 10000, false, true, "mfaBind", 1, LogParams::Hidden},
    {"AuthFlowGetChallenge", Kind::Unary, 10000, false, false, "authFlowGetChallenge", 1, LogParams::Hidden},
    {"AuthFlowInit", Kind::Unary, 10000, false, false, "authFlowInit", 1, LogParams::Hidden},
    {"AuthFlowMfaSetupConfirm", Kind::Unary, 10000, false, false, "authFlowMfaSetupConfirm", 1, LogParams::Hidden},
    {"AuthFlowMfaSetupInitiate", Kind::Unary, 10000, false, false, "authFlowMfaSetupInitiate", 1, LogParams::Hidden},
    {"AuthFlowMfaVerify", Kind::Unary, 10000, false, false, "authFlowMfaVerify", 1, LogParams::Hidden},
    {"AuthFlowResume", Kind::Unary, 10000, false, true, "authFlowResume", 1, LogParams::Hidden},
    {"AuthFlowVerify", Kind::Unary, 10000, false, false, "authFlowVerify", 1, LogParams::Hidden},
    {"AuthGenerateTotpQrCode", Kind::Unary, 10000, false, true, "mfaGetQR", 1, LogParams::None},
    {"AuthGetPasskeyBindChallenge", Kind::Unary, 10000, false, true, "authGetPasskeyBindChallenge", 1, LogParams::Shown},
    {"AuthLogout", Kind::Unary, 5000, false, true, "userLogout", 1, LogParams::None},
    {"AuthPasswordFlowComplete", Kind::Unary, 10000, false, false, "authPasswordFlowComplete", 1, LogParams::Hidden},
    {"AuthPasswordFlowInit", Kind::Unary, 10000, false, false, "authPasswordFlowInit", 1, LogParams::Shown},
    {"AuthPasswordFlowSendCode", Kind::Unary, 20000, false, false, "authPasswordFlowSendCode", 1, LogParams::Hidden},
    {"AuthPasswordFlowVerify", Kind::Unary, 10000, false, false, "authPasswordFlowVerify", 1, LogParams::Hidden},
    {"AuthRefreshToken", Kind::Unary, 15000, false, false, "", 1, LogParams::None},
    {"AuthSendCodeToEmail", Kind::Unary, 20000, false, false, "authSendCodeToEmail", 1, LogParams::Hidden},
    {"AuthSendCodeToPhone", Kind::Unary, 20000, false, false, "authSendCodeToPhone", 1, LogParams::Hidden},
    {"AuthUnbindAppleId", Kind::Unary, 10000, false, true, "unbindAppleId", 1, LogParams::None},
    {"AuthUnbindEmail", Kind::Unary, 10000, false, true, "unbindEmail", 1, LogParams::None},
    {"AuthUnbindGoogleId", Kind::Unary, 10000, false, true, "unbindGoogle", 1, LogParams::None},
    {"AuthUnbindPasskey", Kind::Unary, 10000, false, true, "authUnbindPasskey", 1, LogParams::Shown},
    {"AuthUnbindPhone", Kind::Unary, 10000, false, true, "unbindPhone", 1, LogParams::None},
    {"AuthUnbindTotp", Kind::Unary, 10000, false, true, "mfaUnbind", 1, LogParams::Hidden},
    {"ClientConnectTunnel", Kind::ServerStream, 0, false, false, "", 1, LogParams::None},
    {"ClientListNetworks", Kind::Unary, 10000, false, true, "getNetworkList", 2, LogParams::None},
    {"ClientListServiceNodes", Kind::Unary, 10000, true, true, "getSNList", -1, LogParams::Shown},
    {"ClientReport", Kind::Unary, 3000, false, true, "", 1, LogParams::None},
    {"CreateFeedback", Kind::Unary, 10000, false, true, "createFeedback", 1, LogParams::Hidden},
    {"DeleteFeedback", Kind::Unary, 10000, false, true, "deleteFeedback", 1, LogParams::None},
    {"DeviceList", Kind::Unary, 10000, false, true, "getDeviceList", 1, LogParams::None},
    {"DeviceRename", Kind::Unary, 10000, false, true, "renameDevice", 1, LogParams::Shown},
    {"DeviceUnbind", Kind::Unary, 10000, false, true, "unbindDevice", 1, LogParams::Shown},
    {"DeviceUpdateInfo", Kind::Unary, 10000, false, true, "deviceUpdateInfo", 1, LogParams::Hidden},
    {"DownloadFile", Kind::ServerStream, 60000, false, true, "", 1, LogParams::None},
    {"GetFeedbackById", Kind::Unary, 10000, false, true, "getFeedbackById", 1, LogParams::None},
    {"GetGlobalConfiguration", Kind::Unary, 10000, false, false, "getGlobalConfiguration", 1, LogParams::Shown},
    {"GetStripeBillingPortalUrl", Kind::Unary, 10000, false, true, "getStripePortal", 1, LogParams::Hidden},
    {"GetStripePaymentLink", Kind::Unary, 10000, false, true, "getStripeLink", 1, LogParams::Hidden},
    {"GetStripeProductInfo", Kind::Unary, 10000, false, false, "getStripeInfo", 1, LogParams::None},
    {"ListFeedbacksUnderAccount", Kind::Unary, 10000, false, true, "listFeedbacksUnderAccount", 1, LogParams::None},
    {"Ping", Kind::Unary, 12000, false, false, "", 1, LogParams::None},
    {"ReplyFeedback", Kind::Unary, 10000, false, true, "replyFeedback", 1, LogParams::Hidden},
    {"UploadFile", Kind::ClientStream, 30000, false, true, "uploadFile", 1, LogParams::None},
    {"UserDelete", Kind::Unary, 10000, false, true, "userDelete", 1, LogParams::None},
    {"UserGet", Kind::Unary, 10000, true, true, "userGet", -1, LogParams::None},
    {"UserRename", Kind::Unary, 10000, false, true, "renameUser", 1, LogParams::Shown},
    {"UserSetPassword", Kind::Unary, 10000, false, true, "userSetPassword", 1, LogParams::Hidden},
    {"UserUpdateMfa", Kind::Unary, 10000, false, true, "enableMfa|disableMfa", 1, LogParams::Shown},
};
// clang-format on

}  // namespace

// Builds the request path that gRPC expects, with a slash before the service and another before
// the method: Ping gives /manager.v25.client.DoroClient/Ping. The name is not checked against the
// table.
std::string methodPath(const char* method) { return std::string("/") + kManagerService + "/" + method; }

// Uses the same builder as the stub, so the path of a rule and the path actually called cannot
// drift apart.
QString MethodRule::path() const { return QString::fromStdString(methodPath(method)); }

// Builds fresh options on each call and keeps nothing between calls. Ask again for every attempt:
// options kept from an earlier one would still carry the token of that time, even after a refresh.
CallOptions MethodRule::callOptions(const TokenStore& tokens,
                                    std::optional<std::chrono::milliseconds> callerDeadline) const {
    CallOptions o;
    // The caller's deadline counts only if the row allows it; otherwise it is ignored without an
    // error. Passing 3000 ms for UserGet gives 3000, but for Ping the row's 12000 stays. A row
    // with 0, such as ClientConnectTunnel, sets no timeout here, so the default of CallOptions
    // remains.
    if (callerDeadline && callerMaySetDeadline) o.timeout = *callerDeadline;
    else if (deadlineMs > 0) o.timeout = std::chrono::milliseconds(deadlineMs);
    // The token is sent as stored, with no scheme word in front. The key is in lower case because
    // gRPC metadata keys must be. Methods that run without a signed-in user, such as AuthFlowInit,
    // have the flag off and send no such entry.
    if (authorization) o.metadata = {{"authorization", tokens.accessToken().toStdString()}};
    return o;
}

// Gives the table itself, not a copy. It is built during static initialization, so it must not be
// read from the static initializers of other source files, whose order is not fixed.
const std::vector<MethodRule>& MethodRule::all() { return kRules; }

// Goes through the rows in order and compares the exact name, including case. The key is the
// service's method name and not the API name: UserGet is found, userGet is not. The pointer stays
// valid while the program runs, and null means that no row has this name.
const MethodRule* MethodRule::find(const QString& method) {
    for (const MethodRule& r : kRules)
        if (QLatin1String(r.method) == method) return &r;
    return nullptr;
}

// For names written in the code, where a miss is a programming mistake and not a condition to
// handle. It throws instead of returning a reference to nothing; use find() when the name may be
// unknown.
const MethodRule& MethodRule::get(const char* method) {
    if (const MethodRule* r = find(QLatin1String(method))) return *r;
    throw std::logic_error(std::string("no method rule for ") + method);
}

}  // namespace net
