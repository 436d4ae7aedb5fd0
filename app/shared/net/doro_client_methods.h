#pragma once

#include "shared/net/grpc_bridge.h"

#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace net {

class TokenStore;

// The manager service's full name, the first part of each method's path.
inline constexpr char kManagerService[] = "manager.v25.client.DoroClient";

// "/<service_full_name>/<method>"
std::string methodPath(const char* method);

// How the client calls each method of the manager service: its kind, deadline and metadata,
// and the API name, retry budget and log treatment under which the call wrapper runs it.
struct MethodRule {
    enum class Kind { Unary, ServerStream, ClientStream };
    // What the API log prints of the request: nothing, a hidden marker, or the request.
    enum class LogParams { None, Hidden, Shown };

    const char* method;
    Kind kind;
    int deadlineMs;             // 0: no deadline
    bool callerMaySetDeadline;  // a deadline the caller passes replaces deadlineMs
    bool authorization;         // "authorization" metadata with the stored access token
    const char* apiName;        // "" for direct calls; "a|b" when the caller picks one
    int maxRetries;             // -1: the caller's budget
    LogParams logParams;

    // "/<service_full_name>/<method>"
    QString path() const;
    // Deadline and metadata for one attempt, the token read now.
    CallOptions callOptions(const TokenStore& tokens,
                            std::optional<std::chrono::milliseconds> callerDeadline = std::nullopt) const;

    static const std::vector<MethodRule>& all();
    static const MethodRule* find(const QString& method);
    // The rule of a method of the service; throws std::logic_error for any other name.
    static const MethodRule& get(const char* method);
};

}  // namespace net
