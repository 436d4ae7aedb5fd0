/*
 * Sorts a gRPC failure into one transport class by matching lower-case phrases against the error
 * text. The phrase groups are tried in a fixed order, and the first hit wins. The error-based
 * entry point runs the text matcher first, then lets the status code decide how far that result is
 * believed. Nothing is kept between calls except the constant phrase lists.
 */
#include "shared/net/grpc_error_classifier.h"

#include <QStringList>

namespace net {
namespace {

// Plain substring search with no case folding here: the caller passes lowered text, so a needle
// with a capital letter would never match.
bool containsAny(const QString& lower, const QStringList& needles) {
    for (const QString& n : needles)
        if (lower.contains(n)) return true;
    return false;
}

}  // namespace

// Group order matters because one message can hold several phrases. "failed to connect to all
// addresses; Connection reset" gives Reset, since the reset group is tested before the one holding
// "failed to connect". Text matching nothing, including empty text, gives None.
GrpcErrorClass GrpcErrorClassifier::classifyText(const QString& text) {
    const QString lower = text.toLower();
    static const QStringList nameResolution{
        QStringLiteral("dns resolution failed"), QStringLiteral("failed host lookup"),
        QStringLiteral("nodename nor servname"), QStringLiteral("name or service not known"),
        QStringLiteral("no address associated"), QStringLiteral("domain name not found"),
        QStringLiteral("could not resolve"),     QStringLiteral("unable to resolve host"),
        QStringLiteral("getaddrinfo"),           QStringLiteral("name resolution"),
    };
    if (containsAny(lower, nameResolution)) return GrpcErrorClass::NameResolution;
    if (lower.contains(QLatin1String("channel shutting down"))) return GrpcErrorClass::ChannelShutdown;
    static const QStringList reset{
        QStringLiteral("connection reset"),
        QStringLiteral("stream removed"),
        QStringLiteral("rst_stream"),
        QStringLiteral("stream was terminated by peer"),
    };
    if (containsAny(lower, reset)) return GrpcErrorClass::Reset;
    static const QStringList timeout{
        QStringLiteral("deadline exceeded"),
        QStringLiteral("timed out"),
        QStringLiteral("timeout"),
    };
    if (containsAny(lower, timeout)) return GrpcErrorClass::Timeout;
    static const QStringList gone{
        QStringLiteral("failed to connect to all addresses"),
        QStringLiteral("connection refused"),
        QStringLiteral("socket closed"),
        QStringLiteral("broken pipe"),
        QStringLiteral("transport closed"),
        QStringLiteral("endpoint closing"),
        QStringLiteral("endpoint read failed"),
        QStringLiteral("goaway"),
        QStringLiteral("network is unreachable"),
        QStringLiteral("ssl handshake failed"),
        QStringLiteral("handshake failed"),
    };
    if (containsAny(lower, gone)) return GrpcErrorClass::TransportGone;
    return GrpcErrorClass::None;
}

// A timeout is settled before the text is read, so its wording cannot move it to another class.
GrpcErrorClass GrpcErrorClassifier::classify(const NetError& error) {
    if (error.isTimeout()) return GrpcErrorClass::Timeout;
    const GrpcErrorClass byText = classifyText(error.message());
    if (!error.isStatus()) return byText;
    switch (error.statusCode()) {
        case grpc::StatusCode::UNAVAILABLE:
            // UNAVAILABLE counts as a transport failure even when the wording is unknown; known
            // wording merely refines it, for example to NameResolution.
            return byText == GrpcErrorClass::None ? GrpcErrorClass::TransportGone : byText;
        case grpc::StatusCode::OK:
            return GrpcErrorClass::None;
        // Timeout and NameResolution wording is dropped under other codes: an INTERNAL status
        // saying "timeout" ends as None, while INTERNAL "Connection reset" stays Reset.
        default:
            // A server's own answer (an envelope, a refusal) is not a transport failure, but the
            // runtime reports some transport losses under other codes (INTERNAL "Connection reset").
            return byText == GrpcErrorClass::TransportGone || byText == GrpcErrorClass::Reset ||
                           byText == GrpcErrorClass::ChannelShutdown
                       ? byText
                       : GrpcErrorClass::None;
    }
}

QString GrpcErrorClassifier::name(GrpcErrorClass c) {
    switch (c) {
        case GrpcErrorClass::None:
            return QStringLiteral("none");
        case GrpcErrorClass::NameResolution:
            return QStringLiteral("nameResolution");
        case GrpcErrorClass::TransportGone:
            return QStringLiteral("transportGone");
        case GrpcErrorClass::Timeout:
            return QStringLiteral("timeout");
        case GrpcErrorClass::Reset:
            return QStringLiteral("reset");
        case GrpcErrorClass::ChannelShutdown:
            return QStringLiteral("channelShutdown");
    }
    // Reached for a value outside the enumerators; without a default case, compilers can warn when
    // a new enumerator is not handled above.
    return {};
}

}  // namespace net
