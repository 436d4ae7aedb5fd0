#pragma once

#include "shared/net/grpc_bridge.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace net {

// How the client calls each method of the manager service: its kind, deadline and metadata,
// and the API name, retry budget and log treatment under which the call wrapper runs it.
struct MethodRule {
    enum class Kind { Unary, ServerStream, ClientStream };
    // A: 10 s + token; N: 10 s, no metadata; N20: 20 s, no metadata; A5: 5 s + token;
    // AStar: the caller's deadline (else 10 s) + token; Custom: deadlineMs / withAuth below.
    enum class Options { A, N, N20, A5, AStar, Custom };
    enum class Params { None, Hidden, Shown };

    const char* method;
    Kind kind;
    Options options;
    int deadlineMs;       // Custom only; 0 = no deadline
    bool withAuth;        // Custom only
    const char* apiName;  // "" for direct calls; "a|b" when the caller picks one
    int maxRetries;       // -1: the caller's budget
    Params params;

    // "/manager.v25.client.DoroClient/<method>"
    QString path() const;
    // Deadline and metadata for one attempt, the token read now.
    CallOptions callOptions(std::optional<std::chrono::milliseconds> callerDeadline = std::nullopt) const;

    static const std::vector<MethodRule>& all();
    static const MethodRule* find(const QString& method);
};

}  // namespace net
