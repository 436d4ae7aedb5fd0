#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace net {

// What the manager client uses of the rest of the app. The start-up registrations fill these in
// with the real store, models, logout handler and toast; until then each answers as "nothing
// there" (no token, nothing remembered, no dialog) and logs that it is not wired.
struct NetServices {
    enum class LogLevel { Debug, Info, Warning, Error };

    // Sign-in tokens ("" when absent) and storing a renewed pair.
    std::function<QString()> accessToken;
    std::function<QString()> refreshToken;
    std::function<void(const QString& access, const QString& refresh)> updateToken;

    // Remembered TLS choice per host and the last manager address.
    std::function<std::optional<bool>(const QString& host)> getUseTls;
    std::function<void(const QString& host, bool useTls)> setUseTls;
    std::function<QString()> lastConnection;

    // Loads the manager's global configuration after a connect; reports its own failures.
    std::function<QCoro::Task<>(const QString& address)> loadManagerConfig;

    // Version check: the app's version, the manager's version limits as last loaded (none when
    // there is no version part), the verdict for them, and the version dialog (true: proceed).
    struct VersionInfo {
        QString minimum, maximum, latest;
        QStringList forceUpdates;
    };
    std::function<QString()> appVersion;
    std::function<std::optional<VersionInfo>()> versionLimits;
    std::function<int(const QString& current, const VersionInfo& info)> checkCompatibility;  // a GrpcInitErrorType
    std::function<QCoro::Task<bool>(std::function<void()> onSwitchManager, int verdict)> showVersionDialog;

    // Logout: whether a global handler is installed, and running one (reason/type "tokenExpired").
    std::function<bool()> hasLogoutHandler;
    std::function<QCoro::Task<>(const QString& reason, const QString& type)> logout;

    // The MFA gate, started without waiting for a "shared.auth.mfa.needed" envelope.
    std::function<void(const QString& code)> handleMfaGateCode;

    // An error toast with a ready text, and the translation of a key ("checkNetwork").
    std::function<void(const QString& text)> showErrorToast;
    std::function<QString(const QString& key)> translate;

    // Language: the stored setting ("system", "zh", "en"), whether the app shows Chinese, and
    // the device locale's language code.
    std::function<QString()> languageSetting;
    std::function<bool()> appIsChinese;
    std::function<QString()> deviceLanguage;

    static NetServices& instance();
    // Puts back the unwired defaults (tests).
    static void reset();
};

// Logging through NetServices::log, never throwing into the caller.
void netLog(NetServices::LogLevel level, const QString& message, const QString& tag = QStringLiteral("gRPC"));
inline void netDebug(const QString& m, const QString& tag = QStringLiteral("gRPC")) {
    netLog(NetServices::LogLevel::Debug, m, tag);
}
inline void netInfo(const QString& m, const QString& tag = QStringLiteral("gRPC")) {
    netLog(NetServices::LogLevel::Info, m, tag);
}
inline void netWarning(const QString& m, const QString& tag = QStringLiteral("gRPC")) {
    netLog(NetServices::LogLevel::Warning, m, tag);
}
inline void netError(const QString& m, const QString& tag = QStringLiteral("gRPC")) {
    netLog(NetServices::LogLevel::Error, m, tag);
}

}  // namespace net
