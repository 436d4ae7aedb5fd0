#pragma once

#include "shared/net/net_error.h"

#include <QString>

namespace net {

// What a failure of our gRPC runtime means for the connection, read from its status code and
// the runtime's own wording (for example "DNS resolution failed for ...", "failed to connect to
// all addresses; ... Connection refused", "Socket closed", "Deadline Exceeded").
enum class GrpcErrorClass {
    None,             // not a transport failure
    NameResolution,   // the host name does not resolve; reconnecting does not help
    TransportGone,    // no connection, or the connection was lost
    Timeout,          // the deadline passed
    Reset,            // the peer reset the stream or the connection
    ChannelShutdown,  // the call's channel was shut down by this client
};

class GrpcErrorClassifier {
public:
    static GrpcErrorClass classify(const NetError& error);
    // By wording alone (for texts that have lost their status code).
    static GrpcErrorClass classifyText(const QString& text);
    static QString name(GrpcErrorClass c);

    // The message a call gets when its channel is shut down under it.
    static QString channelShutdownMessage() { return QStringLiteral("Channel shutting down"); }
};

}  // namespace net
