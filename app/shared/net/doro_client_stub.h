/*
 * Gives every method of the manager service a typed C++ call on one shared channel. Three macros
 * generate the methods: unary ones go through a common coroutine that serializes the request,
 * awaits the reply and parses it, while the streaming ones start a call object and return it.
 * Failures of a unary call reach the caller as NetException when the task is awaited. The stub
 * does not consult the rule table, so deadlines and the authorization entry have to come in with
 * the options.
 */
#pragma once

#include "shared/net/doro_client_methods.h"
#include "shared/net/grpc_bridge.h"
#include "shared/net/grpc_channel.h"
#include "shared/net/grpc_error_classifier.h"
#include "shared/net/net_error.h"

#include "kit/async.h"

#include "manager/v25/client.pb.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace net {

namespace pb = manager::v25::client;

// The manager service on one channel: one call method per service method, in lower camel case.
// A unary method answers the response or throws NetException with the call's status; a call
// on a channel that was shut down fails with UNAVAILABLE "Channel shutting down".
class DoroClientStub {
public:
    // The channel is shared with its other holders, so a shutdown they cause is seen by the calls
    // made here. It must not be null, as the calls use it without a check.
    explicit DoroClientStub(std::shared_ptr<ManagedChannel> channel) : channel_(std::move(channel)) {}
    // The reference points to the stub's own member; copy it if the channel must outlive the stub.
    const std::shared_ptr<ManagedChannel>& channel() const { return channel_; }

// The first argument is turned into text and becomes the last part of the path, the second is the
// C++ name. DORO_UNARY(Ping, ping, ...) thus defines ping(), which calls the method "Ping". The
// request is taken by value and moved on, so the coroutine owns its data.
#define DORO_UNARY(Method, name, Req, Resp)                                       \
    QCoro::Task<Resp> name(Req request, CallOptions options = {}) {               \
        return unary<Req, Resp>(#Method, std::move(request), std::move(options)); \
    }
// Unlike the unary form this is no coroutine: the call is started at once and events go to the
// handlers. It does not test for a shut-down channel itself and leaves that to the channel and the
// call object.
#define DORO_SERVER_STREAM(Method, name, Req, Resp)                                                                  \
    std::shared_ptr<ServerStreamCall<Req, Resp>> name(Req request, CallOptions options, QObject* receiver,           \
                                                      typename ServerStreamCall<Req, Resp>::Handlers handlers) {     \
        return ServerStreamCall<Req, Resp>::start(channel_->wire(), methodPath(#Method), options, request, receiver, \
                                                  std::move(handlers));                                              \
    }
// Takes no request, since the messages are sent later through the returned call object; the
// handler is passed at the start.
#define DORO_CLIENT_STREAM(Method, name, Req, Resp)                                                               \
    std::shared_ptr<ClientStreamCall<Req, Resp>> name(CallOptions options, QObject* receiver,                     \
                                                      typename ClientStreamCall<Req, Resp>::DoneHandler onDone) { \
        return ClientStreamCall<Req, Resp>::start(channel_->wire(), methodPath(#Method), options, receiver,       \
                                                  std::move(onDone));                                             \
    }

    // The first name in each row must match the service definition exactly, because it goes into
    // the path; a misspelled one still compiles and fails only when called. The message types must
    // match as well, since the bytes carry no type name that could reveal a mix-up. A new method
    // needs a row here and one in the rule table.
    DORO_UNARY(AuthBindAppleId, authBindAppleId, pb::Auth::BindApple, pb::Empty)
    DORO_UNARY(AuthBindEmail, authBindEmail, pb::Auth::BindEmail, pb::Empty)
    DORO_UNARY(AuthBindGoogleId, authBindGoogleId, pb::Auth::BindGoogle, pb::Empty)
    DORO_UNARY(AuthBindPasskey, authBindPasskey, pb::Auth::BindPasskey, pb::Empty)
    DORO_UNARY(AuthBindPhone, authBindPhone, pb::Auth::BindPhone, pb::Empty)
    DORO_UNARY(AuthBindTotp, authBindTotp, pb::Auth::BindTotp, pb::Empty)
    DORO_UNARY(AuthFlowGetChallenge, authFlowGetChallenge, pb::Auth::FlowChallengeReq, pb::Auth::FlowChallengeResult)
    DORO_UNARY(AuthFlowInit, authFlowInit, pb::Auth::FlowInitReq, pb::Auth::FlowInitResult)
    DORO_UNARY(AuthFlowMfaSetupConfirm, authFlowMfaSetupConfirm, pb::Auth::FlowMfaReq, pb::Auth::FlowResult)
    DORO_UNARY(AuthFlowMfaSetupInitiate, authFlowMfaSetupInitiate, pb::Auth::FlowMfaSetupInitReq,
               pb::Auth::FlowMfaSetupInitResult)
    DORO_UNARY(AuthFlowMfaVerify, authFlowMfaVerify, pb::Auth::FlowMfaReq, pb::Auth::FlowResult)
    DORO_UNARY(AuthFlowResume, authFlowResume, pb::Empty, pb::Auth::FlowResult)
    DORO_UNARY(AuthFlowVerify, authFlowVerify, pb::Auth::FlowVerifyReq, pb::Auth::FlowResult)
    DORO_UNARY(AuthGenerateTotpQrCode, authGenerateTotpQrCode, pb::Empty, pb::Auth::TotpQrCode)
    DORO_UNARY(AuthGetPasskeyBindChallenge, authGetPasskeyBindChallenge, pb::Auth::PasskeyDomain,
               pb::Auth::PasskeyChallenge)
    DORO_UNARY(AuthLogout, authLogout, pb::Empty, pb::Empty)
    DORO_UNARY(AuthPasswordFlowComplete, authPasswordFlowComplete, pb::Auth::PasswordFlowCompleteReq, pb::Empty)
    DORO_UNARY(AuthPasswordFlowInit, authPasswordFlowInit, pb::Auth::PasswordFlowInitReq,
               pb::Auth::PasswordFlowInitResult)
    DORO_UNARY(AuthPasswordFlowSendCode, authPasswordFlowSendCode, pb::Auth::PasswordFlowSendCodeReq, pb::Auth::Code)
    DORO_UNARY(AuthPasswordFlowVerify, authPasswordFlowVerify, pb::Auth::PasswordFlowVerifyReq, pb::Empty)
    DORO_UNARY(AuthRefreshToken, authRefreshToken, pb::Auth::Tokens, pb::Auth::Tokens)
    DORO_UNARY(AuthSendCodeToEmail, authSendCodeToEmail, pb::Auth::Email, pb::Auth::Code)
    DORO_UNARY(AuthSendCodeToPhone, authSendCodeToPhone, pb::Auth::Phone, pb::Auth::Code)
    DORO_UNARY(AuthUnbindAppleId, authUnbindAppleId, pb::Empty, pb::Empty)
    DORO_UNARY(AuthUnbindEmail, authUnbindEmail, pb::Empty, pb::Empty)
    DORO_UNARY(AuthUnbindGoogleId, authUnbindGoogleId, pb::Empty, pb::Empty)
    DORO_UNARY(AuthUnbindPasskey, authUnbindPasskey, pb::Auth::UnbindPasskey, pb::Empty)
    DORO_UNARY(AuthUnbindPhone, authUnbindPhone, pb::Empty, pb::Empty)
    DORO_UNARY(AuthUnbindTotp, authUnbindTotp, pb::Empty, pb::Empty)
    DORO_SERVER_STREAM(ClientConnectTunnel, clientConnectTunnel, pb::Connection::CreateReq, pb::Connection::Stream)
    DORO_UNARY(ClientListNetworks, clientListNetworks, pb::Empty, pb::Network::List)
    DORO_UNARY(ClientListServiceNodes, clientListServiceNodes, pb::Network::Id, pb::ServiceNode::List)
    DORO_UNARY(ClientReport, clientReport, pb::Connection::ReportReq, pb::Empty)
    DORO_UNARY(CreateFeedback, createFeedback, pb::Feedback::CreateReq, pb::Empty)
    DORO_UNARY(DeleteFeedback, deleteFeedback, pb::Feedback::Id, pb::Empty)
    DORO_UNARY(DeviceList, deviceList, pb::Empty, pb::Device::List)
    DORO_UNARY(DeviceRename, deviceRename, pb::Device::RenameReq, pb::Empty)
    DORO_UNARY(DeviceUnbind, deviceUnbind, pb::Device::UnbindReq, pb::Empty)
    DORO_UNARY(DeviceUpdateInfo, deviceUpdateInfo, pb::Device::UpdateInfoReq, pb::Empty)
    DORO_SERVER_STREAM(DownloadFile, downloadFile, pb::File::DownloadReq, pb::File)
    DORO_UNARY(GetFeedbackById, getFeedbackById, pb::Feedback::Id, pb::Feedback)
    DORO_UNARY(GetGlobalConfiguration, getGlobalConfiguration, pb::Device::Type, pb::GlobalConfig)
    DORO_UNARY(GetStripeBillingPortalUrl, getStripeBillingPortalUrl, pb::Subscription::PortalUrlReq,
               pb::Subscription::PortUrl)
    DORO_UNARY(GetStripePaymentLink, getStripePaymentLink, pb::Subscription::PaymentLinkReq,
               pb::Subscription::PaymentLink)
    DORO_UNARY(GetStripeProductInfo, getStripeProductInfo, pb::Empty, pb::Subscription::StripeProducts)
    DORO_UNARY(ListFeedbacksUnderAccount, listFeedbacksUnderAccount, pb::Empty, pb::Feedback::List)
    DORO_UNARY(Ping, ping, pb::Empty, pb::Empty)
    DORO_UNARY(ReplyFeedback, replyFeedback, pb::Feedback::CreateReq, pb::Empty)
    DORO_CLIENT_STREAM(UploadFile, uploadFile, pb::File, pb::File::Id)
    DORO_UNARY(UserDelete, userDelete, pb::Empty, pb::Empty)
    DORO_UNARY(UserGet, userGet, pb::Empty, pb::User::Info)
    DORO_UNARY(UserRename, userRename, pb::User::RenameReq, pb::Empty)
    DORO_UNARY(UserSetPassword, userSetPassword, pb::User::SetPasswordReq, pb::Empty)
    DORO_UNARY(UserUpdateMfa, userUpdateMfa, pb::User::UpdateMfaReq, pb::Empty)

#undef DORO_UNARY
#undef DORO_SERVER_STREAM
#undef DORO_CLIENT_STREAM

private:
    // The common path of the unary methods. The method name must outlive the synchronous part of
    // the call, which the string literals from the macro do.
    template <class Req, class Resp>
    QCoro::Task<Resp> unary(const char* method, Req request, CallOptions options) {
        // A local copy keeps the channel alive while the coroutine is suspended. Nothing after the
        // await touches a member, so the stub itself may be gone by then.
        auto ch = channel_;
        // Fails early with the same error that a call cut off by a shutdown gets below, so callers
        // see one error for both cases.
        if (ch->isShutDown())
            throw NetException(
                NetError::status(grpc::StatusCode::UNAVAILABLE, GrpcErrorClassifier::channelShutdownMessage()));
        // The callback completes its own copy while the coroutine awaits this one, so copies of
        // the completer have to share one result. Status and bytes travel as a pair because the
        // completer carries a single value.
        kit::Completer<std::pair<grpc::Status, std::string>> done;
        // The request is serialized before the coroutine suspends, so the transport receives plain
        // bytes and needs no knowledge of the message type.
        ch->wire().unary(methodPath(method), request.SerializeAsString(), options,
                         [done](grpc::Status status, std::string bytes) mutable {
                             done.complete(std::make_pair(std::move(status), std::move(bytes)));
                         });
        // Named objects only: GCC 12 destroys some temporaries of a co_await expression twice.
        std::pair<grpc::Status, std::string> result = co_await done;
        const grpc::Status& status = result.first;
        // CANCELLED is rewritten only if the channel is shut down by now. A cancellation on a live
        // channel keeps its own status, so the two can be told apart.
        if (!status.ok()) {
            // A call cut by shutting its channel down reads as the channel going away.
            if (status.error_code() == grpc::StatusCode::CANCELLED && ch->isShutDown())
                throw NetException(
                    NetError::status(grpc::StatusCode::UNAVAILABLE, GrpcErrorClassifier::channelShutdownMessage()));
            throw NetException(NetError::fromStatus(status));
        }
        // An OK status alone is not success, as the bytes must also parse as the expected type. An
        // empty body is valid protobuf and gives a message with default values, which is the
        // normal case for pb::Empty.
        Resp response;
        if (!response.ParseFromString(result.second))
            throw NetException(NetError::fromStatus(unparsableMessageStatus()));
        co_return response;
    }

    // Set once by the constructor and not replaced by any method here; moving to another channel
    // takes a new stub.
    std::shared_ptr<ManagedChannel> channel_;
};

}  // namespace net
