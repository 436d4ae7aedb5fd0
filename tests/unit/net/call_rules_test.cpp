/*
 * Pins down how the client reacts to a failed call: the class an error falls into, whether the
 * call is repeated, whether the connection counts as lost and whether a reconnect starts. One
 * table sends sample errors through the classifier and three decision functions, which shows that
 * the four answers do not simply follow from each other. The remaining tests cover timeouts,
 * expired tokens and exceptions by API name. No call is made; the functions get only an error, a
 * name or a code.
 */
#include "shared/net/grpc_channel.h"
#include "shared/net/grpc_error_classifier.h"
#include "shared/net/interceptors/connection_error_interceptor.h"
#include "shared/net/interceptors/token_refresh_interceptor.h"
#include "shared/net/repositories/base_repository.h"

#include <gtest/gtest.h>

using namespace net;

namespace {

// What our runtime (gRPC C++ 1.51) says for the usual failures, as seen on real calls.
const QString kDns =
    "DNS resolution failed for foo.invalid:7926: C-ares status is not ARES_SUCCESS qtype=AAAA "
    "name=foo.invalid is_balancer=0: Domain name not found";
// Another resolver's wording for the same failure. It shares only the beginning with kDns, and
// both have to land in NameResolution.
const QString kDnsNative = "DNS resolution failed for foo.invalid:7926: UNKNOWN: Name or service not known";
const QString kRefused =
    "failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:1: Failed to "
    "connect to remote host: Connection refused";

TEST(CallRules, ClassesAndDecisionsPerError) {
    struct Case {
        NetError error;
        // The status code alone does not settle the class. Code 14 appears as NameResolution,
        // TransportGone and ChannelShutdown depending on the message, and code 13 is a Reset for
        // "Connection reset by peer" but None for "boom".
        GrpcErrorClass cls;
        bool retry;            // retried after a delay
        // Independent of retry: a failed name lookup marks the client disconnected without being
        // retried, while a reset is retried without marking it.
        bool transportGone;    // marks the client disconnected
        // Not derived from the class either. "gRPC client is not ready" is None and still starts a
        // reconnect, while a stage timeout shares the class Timeout with status 4 but starts none.
        bool connectionError;  // starts a reconnect
    };
    const Case cases[] = {
        {NetError::status(14, kDns), GrpcErrorClass::NameResolution, false, true, false},
        {NetError::status(14, kDnsNative), GrpcErrorClass::NameResolution, false, true, false},
        {NetError::status(14, "Failed host lookup: 'x.y'"), GrpcErrorClass::NameResolution, false, true, false},
        {NetError::status(14, kRefused), GrpcErrorClass::TransportGone, true, true, true},
        {NetError::status(14, "Socket closed"), GrpcErrorClass::TransportGone, true, true, true},
        {NetError::status(14, "Channel shutting down"), GrpcErrorClass::ChannelShutdown, false, true, true},
        {NetError::status(4, "Deadline Exceeded"), GrpcErrorClass::Timeout, true, true, true},
        {NetError::status(13, "Connection reset by peer"), GrpcErrorClass::Reset, true, false, false},
        {NetError::status(13, "boom"), GrpcErrorClass::None, false, false, false},
        {NetError::status(5, R"({"code":"shared.device.not_found"})"), GrpcErrorClass::None, false, false, false},
        {NetError::status(3, "bad"), GrpcErrorClass::None, false, false, false},
        {NetError::status(7, "no"), GrpcErrorClass::None, false, false, false},
        {NetError::status(12, "unknown method"), GrpcErrorClass::None, false, false, false},
        {NetError::status(16, R"({"code":"shared.auth.access_token_expired"})"), GrpcErrorClass::None, false, false,
         false},
        {NetError::exception("gRPC client is not ready"), GrpcErrorClass::None, false, false, true},
        {net::stageTimeoutError("init.getConnection", 8000), GrpcErrorClass::Timeout, true, false, false},
        {NetError::exception("something odd"), GrpcErrorClass::None, false, false, false},
    };
    for (const Case& c : cases) {
        // The expectations below do not stop the loop, so the error's text is attached to tell
        // which row failed.
        const std::string what = c.error.toString().toStdString();
        EXPECT_EQ(GrpcErrorClassifier::classify(c.error), c.cls) << what;
        EXPECT_EQ(CallRules::retryIf(c.error), c.retry) << what;
        EXPECT_EQ(CallRules::marksTransportGone(c.error), c.transportGone) << what;
        EXPECT_EQ(ConnectionErrorInterceptor::isGrpcConnectionError(c.error), c.connectionError) << what;
    }
}

// A timeout is known by its kind or its status code, never by its wording.
TEST(CallRules, TimeoutsByCode) {
    EXPECT_TRUE(net::stageTimeoutError("init.ping", 12000).isTimeout());
    // A stage timeout is raised locally, yet it carries the same code 4 as a deadline reported by
    // gRPC, so checks by code cover both.
    EXPECT_EQ(net::stageTimeoutError("init.ping", 12000).statusCode(), grpc::StatusCode::DEADLINE_EXCEEDED);
    EXPECT_TRUE(NetError::status(4, "whatever the runtime says").isTimeout());
    // The text names a timeout, but an exception without a status code does not count as one.
    EXPECT_FALSE(NetError::exception("TimeoutException after 8000ms: init.ping").isTimeout());
    EXPECT_FALSE(NetError::status(14, "timeout while connecting").isTimeout());
}

TEST(CallRules, TokenErrorsAndNames) {
    EXPECT_TRUE(TokenRefreshInterceptor::isTokenExpiredError(
        NetError::status(16, R"({"code":"shared.auth.access_token_expired"})")));
    EXPECT_TRUE(TokenRefreshInterceptor::isTokenExpiredError(NetError::status(16, "Token has expired")));
    // An error without any status can count as a token error too, by its text.
    EXPECT_TRUE(TokenRefreshInterceptor::isTokenExpiredError(NetError::exception("invalid token")));
    // Status 16 is not enough by itself: a disabled account reports it as well and must not be
    // taken for an expired token.
    EXPECT_FALSE(
        TokenRefreshInterceptor::isTokenExpiredError(NetError::status(16, R"({"code":"shared.account.disabled"})")));

    // These lists are keyed by API name, as in "userGet", and not by the RPC method name
    // "UserGet".
    EXPECT_TRUE(CallRules::allowsRetryWithoutToken("getStripeInfo"));
    EXPECT_FALSE(CallRules::allowsRetryWithoutToken("userGet"));
    EXPECT_TRUE(CallRules::shouldSkipErrorHandling("authRegister"));
    EXPECT_FALSE(CallRules::shouldSkipErrorHandling("renameDevice"));
    EXPECT_EQ(NetError::status(14, "x").toString(),
              "gRPC Error (code: 14, codeName: UNAVAILABLE, message: x, details: [])");
    // gRPC status codes end at 16, so 42 has no name and the number itself is kept in the text.
    EXPECT_EQ(statusCodeName(42), "CODE_42");
}

}  // namespace
