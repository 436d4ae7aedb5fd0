#include "shared/net/net_services.h"

#include <QHostAddress>

#include <utility>

namespace net {
namespace {

const QString kNetServicesTag = QStringLiteral("gRPC");

class RefusingVersionDialog : public VersionDialog {
public:
    QCoro::Task<bool> show(std::function<void()>, GrpcInitErrorType verdict) override {
        // Only these two verdicts stop the join. With hasNewVersion the answer is true and nothing
        // is logged, although no dialog was shown; the switch-manager callback is ignored in
        // either case.
        const bool blocking = verdict == GrpcInitErrorType::incompatible || verdict == GrpcInitErrorType::forceUpdate;
        if (blocking)
            netWarning(QStringLiteral("No version dialog registered; %1 does not proceed").arg(toString(verdict)),
                       QStringLiteral("Version"));
        co_return !blocking;
    }
};

class RefusingPlaintextConsent : public PlaintextConsent {
public:
    QCoro::Task<bool> allowPlaintext(QString host) override {
        netWarning(QStringLiteral("No plaintext consent registered; %1 not reached unencrypted").arg(host),
                   kNetServicesTag);
        co_return false;
    }
};

class RefusingLogoutHandler : public LogoutHandler {
public:
    QCoro::Task<bool> logout(QString reason, QString type) override {
        netError(QStringLiteral("Logout skipped, global handler missing (reason=%1 type=%2)").arg(reason, type),
                 kNetServicesTag);
        co_return false;
    }
};

class RefusingMfaGatePresenter : public MfaGatePresenter {
public:
    bool present(const QString& code) override {
        netWarning(QStringLiteral("No MFA gate presenter registered; gate %1 not shown").arg(code), kNetServicesTag);
        return false;
    }
};

class LoggedErrorToast : public ErrorToast {
public:
    void show(const QString& text) override {
        netWarning(QStringLiteral("No error toast registered; not shown: %1").arg(text), kNetServicesTag);
    }
};

template <class T>
T* required(kit::Deps& deps) {
    // The check comes first so that a missing type fails with its name in the log; find() then
    // runs only for a registered type.
    requireRegistered<T>(deps);
    return deps.find<T>();
}

}  // namespace

// Looks only at registrations and resolves nothing, so it can run before the collaborators are
// wanted. It stops at the first one missing.
void NetServices::requireRegistrations(kit::Deps& deps) {
    requireRegistered<TokenStore>(deps);
    requireRegistered<ConnectionMemory>(deps);
    requireRegistered<ManagerConfigLoader>(deps);
    requireRegistered<VersionGate>(deps);
    requireRegistered<LanguageInfo>(deps);
}

NetServices NetServices::fromRegistry(kit::Deps& deps) {
    NetServices s;
    s.tokens = required<TokenStore>(deps);
    s.connections = required<ConnectionMemory>(deps);
    s.configLoader = required<ManagerConfigLoader>(deps);
    s.versionGate = required<VersionGate>(deps);
    s.language = required<LanguageInfo>(deps);
    // From here on absence is allowed. logoutState and toastSuppressor may remain null after
    // withFallbacks(), so users of those two must test the pointer, as logoutLockHeld() does.
    s.versionDialog = deps.tryFind<VersionDialog>();
    s.logout = deps.tryFind<LogoutHandler>();
    s.mfaGate = deps.tryFind<MfaGatePresenter>();
    s.toast = deps.tryFind<ErrorToast>();
    s.logoutState = deps.tryFind<LogoutState>();
    s.plaintext = deps.tryFind<PlaintextConsent>();
    s.toastSuppressor = deps.tryFind<CheckNetworkToastSuppressor>();
    s.withFallbacks();
    return s;
}

void NetServices::requireComplete() const {
    // Untyped pointers let unrelated interfaces share one table; only null or not null is asked of
    // them. This inspects the set itself, not the registry, and the order decides which gap is
    // reported first.
    const std::pair<const void*, const char*> required[] = {
        {tokens, "net::TokenStore"},
        {connections, "net::ConnectionMemory"},
        {configLoader, "net::ManagerConfigLoader"},
        {versionGate, "net::VersionGate"},
        {language, "net::LanguageInfo"},
    };
    for (const auto& [set, name] : required) {
        if (set) continue;
        const QString line = QStringLiteral("Required collaborator missing: %1").arg(QLatin1String(name));
        kit::logError(QStringLiteral("Deps"), line);
        throw kit::DepsError(line.toStdString());
    }
}

NetServices& NetServices::withFallbacks() {
    // Function statics outlive the sets that point to them and hold no state of their own, so
    // sharing is harmless. Only null pointers are replaced, which makes a second call change
    // nothing.
    static RefusingVersionDialog noDialog;
    static RefusingLogoutHandler noLogout;
    static RefusingMfaGatePresenter noMfaGate;
    static LoggedErrorToast noToast;
    static RefusingPlaintextConsent noPlaintext;
    if (!versionDialog) versionDialog = &noDialog;
    if (!logout) logout = &noLogout;
    if (!mfaGate) mfaGate = &noMfaGate;
    if (!toast) toast = &noToast;
    if (!plaintext) plaintext = &noPlaintext;
    return *this;
}

bool isLoopbackOrPrivateAddress(const QString& host) {
    QHostAddress address;
    // Host names and IPv6 literals, "::1" included, end here with false, so they count as needing
    // consent.
    if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol) return false;
    // The parser also takes shortened forms ("10.1"); only the dotted quad counts.
    if (address.toString() != host) return false;
    static const std::pair<QHostAddress, int> kRanges[] = {
        {QHostAddress(QStringLiteral("127.0.0.0")), 8},
        {QHostAddress(QStringLiteral("10.0.0.0")), 8},
        {QHostAddress(QStringLiteral("172.16.0.0")), 12},
        {QHostAddress(QStringLiteral("192.168.0.0")), 16},
    };
    for (const auto& [network, prefix] : kRanges)
        if (address.isInSubnet(network, prefix)) return true;
    return false;
}

void netLog(kit::LogLevel level, const QString& message, const QString& tag) {
    // A failure while writing the log is dropped, so it cannot replace the error or answer the
    // caller was about to deliver.
    try {
        kit::log(level, tag, message);
    } catch (...) {}
}

}  // namespace net
