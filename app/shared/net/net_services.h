#pragma once

#include "shared/net/grpc_init_error_type.h"

#include "kit/deps.h"
#include "kit/log.h"
#include "kit/type_name.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace net {

// What the manager client uses of the rest of the app, one small interface per job. The start-up
// registers each in kit::Deps under the interface type; NetServices::fromRegistry() collects them
// once and the client, the repositories, the interceptors and the version check keep that set.

// The sign-in tokens ("" when absent) and storing a renewed pair.
class TokenStore {
public:
    virtual ~TokenStore() = default;
    virtual QString accessToken() const = 0;
    virtual QString refreshToken() const = 0;
    virtual void updateTokens(const QString& access, const QString& refresh) = 0;
};

// The remembered TLS choice per host and the last manager address.
class ConnectionMemory {
public:
    virtual ~ConnectionMemory() = default;
    virtual std::optional<bool> useTls(const QString& host) const = 0;
    virtual void setUseTls(const QString& host, bool useTls) = 0;
    virtual QString lastConnection() const = 0;
};

// Loads the manager's global configuration after a connect; reports its own failures.
class ManagerConfigLoader {
public:
    virtual ~ManagerConfigLoader() = default;
    virtual QCoro::Task<> load(QString address) = 0;
};

// The manager's version limits as copied from its configuration.
struct VersionLimits {
    QString minimum, maximum, latest;
    QStringList forceUpdates;
};

// The version check's inputs and verdict: the app's version, the limits last loaded (none when
// the configuration has no version part), and the verdict for them.
class VersionGate {
public:
    virtual ~VersionGate() = default;
    virtual QString appVersion() const = 0;
    virtual std::optional<VersionLimits> limits() const = 0;
    virtual GrpcInitErrorType verdict(const QString& current, const VersionLimits& limits) const = 0;
};

// Shows the dialog for a verdict and answers whether the join may proceed.
class VersionDialog {
public:
    virtual ~VersionDialog() = default;
    virtual QCoro::Task<bool> show(std::function<void()> onSwitchManager, GrpcInitErrorType verdict) = 0;
};

// Signs the user out ("tokenExpired"); true once the session has ended.
class LogoutHandler {
public:
    virtual ~LogoutHandler() = default;
    virtual QCoro::Task<bool> logout(QString reason, QString type) = 0;
};

// Starts the MFA gate for an MFA-gate error code; true when the gate was shown.
class MfaGatePresenter {
public:
    virtual ~MfaGatePresenter() = default;
    virtual bool present(const QString& code) = 0;
};

// Whether a manager host that gave no TLS answer may be reached unencrypted. Asked only for a host
// that is not a loopback or private-range address and was never verified over TLS; the answer
// is remembered per host by the implementation. Only an explicit yes counts.
class PlaintextConsent {
public:
    virtual ~PlaintextConsent() = default;
    virtual QCoro::Task<bool> allowPlaintext(QString host) = 0;
};

// True for an IPv4 address in a loopback (127/8) or private range (10/8, 172.16/12,
// 192.168/16): plaintext to it needs no consent. Host names always ask.
bool isLoopbackOrPrivateAddress(const QString& host);

// What a logout in this process is doing now.
class LogoutState {
public:
    virtual ~LogoutState() = default;
    // A logout holds the process-wide logout lock.
    virtual bool logoutLockHeld() const = 0;
    // A local logout happened less than 3 s ago.
    virtual bool hasRecentLogout() const = 0;
};

// An error toast with a ready text.
class ErrorToast {
public:
    virtual ~ErrorToast() = default;
    virtual void show(const QString& text) = 0;
};

// Whether "check network" toasts are held back now (while a connection changes).
class CheckNetworkToastSuppressor {
public:
    virtual ~CheckNetworkToastSuppressor() = default;
    virtual bool suppressesCheckNetworkToast() const = 0;
};

// The language of the error texts: the stored setting ("system", "zh", "en"), whether the app
// shows Chinese, the device locale's language code, and the translation of a key ("checkNetwork").
class LanguageInfo {
public:
    virtual ~LanguageInfo() = default;
    virtual QString setting() const = 0;
    virtual bool appIsChinese() const = 0;
    virtual QString deviceLanguage() const = 0;
    virtual QString translate(const QString& key) const = 0;
};

// Logs "Required registration missing: <type>" and throws kit::DepsError when T is not registered.
template <class T>
void requireRegistered(kit::Deps& deps) {
    if (deps.isRegistered<T>()) return;
    const QString line = QStringLiteral("Required registration missing: %1").arg(kit::qualifiedTypeName(typeid(T)));
    kit::logError(QStringLiteral("Deps"), line);
    throw kit::DepsError(line.toStdString());
}

// The collaborators of the manager client, resolved once. The required ones (tokens, connection
// memory, configuration loader, version gate, language) must be registered; for the others a
// refusing stand-in is chosen when nothing is registered:
//  - version dialog: incompatible and forceUpdate never proceed, hasNewVersion proceeds;
//  - logout handler: answers false (the session is not ended, the failed call fails);
//  - MFA gate presenter: answers false (the call fails with the envelope's text);
//  - error toast: the text goes to the log as a warning;
//  - plaintext consent: answers no (plaintext only to loopback and private-range addresses).
// Without a toast suppressor every "check network" toast is shown.
struct NetServices {
    TokenStore* tokens = nullptr;
    ConnectionMemory* connections = nullptr;
    ManagerConfigLoader* configLoader = nullptr;
    VersionGate* versionGate = nullptr;
    LanguageInfo* language = nullptr;
    VersionDialog* versionDialog = nullptr;
    LogoutHandler* logout = nullptr;
    MfaGatePresenter* mfaGate = nullptr;
    ErrorToast* toast = nullptr;
    LogoutState* logoutState = nullptr;
    PlaintextConsent* plaintext = nullptr;
    CheckNetworkToastSuppressor* toastSuppressor = nullptr;

    // The logout questions; false without a handler.
    bool logoutLockHeld() const { return logoutState && logoutState->logoutLockHeld(); }
    bool hasRecentLogout() const { return logoutState && logoutState->hasRecentLogout(); }

    // Throws kit::DepsError (after logging it) naming the first required interface missing.
    static NetServices fromRegistry(kit::Deps& deps);
    // Checks the required registrations of the manager client.
    static void requireRegistrations(kit::Deps& deps);
    // Fills every unset optional collaborator with its refusing stand-in.
    NetServices& withFallbacks();
    // Throws kit::DepsError naming the first required collaborator that is not set.
    void requireComplete() const;
};

// Logging with the client's tag, never throwing into the caller.
void netLog(kit::LogLevel level, const QString& message, const QString& tag = QStringLiteral("gRPC"));
inline void netDebug(const QString& m, const QString& tag = QStringLiteral("gRPC")) {
    netLog(kit::LogLevel::Debug, m, tag);
}
inline void netInfo(const QString& m, const QString& tag = QStringLiteral("gRPC")) {
    netLog(kit::LogLevel::Info, m, tag);
}
inline void netWarning(const QString& m, const QString& tag = QStringLiteral("gRPC")) {
    netLog(kit::LogLevel::Warning, m, tag);
}
inline void netError(const QString& m, const QString& tag = QStringLiteral("gRPC")) {
    netLog(kit::LogLevel::Error, m, tag);
}

}  // namespace net
