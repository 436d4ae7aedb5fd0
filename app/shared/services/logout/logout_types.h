#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Why a session ends; compared by identity only.
enum class LogoutReason {
    deleteAccount,
    deviceUnbind,
    managerUnavailable,
    modifyPassword,
    streamLogout,
    tokenExpired,
    versionIncompatible
};

// How a logout runs: which steps it skips and the style of its message.
enum class LogoutType {
    normal,
    tokenExpired,
    autoLoginFailed,
    deleteAccount,
    forced,
    modifyPassword,
    versionIncompatible
};

// "LogoutReason.tokenExpired"; "null" for no reason.
QString toString(std::optional<LogoutReason> reason);
// "LogoutType.normal".
QString toString(LogoutType type);

// The wire names ("tokenExpired") used where a reason or type crosses an interface as text.
std::optional<LogoutReason> logoutReasonFromName(const QString& name);
std::optional<LogoutType> logoutTypeFromName(const QString& name);

// The server logout and the overlay run for every type but tokenExpired, autoLoginFailed and
// deleteAccount.
bool logoutCallsServer(LogoutType type);
// Every type shows a message but autoLoginFailed.
bool logoutShowsMessage(LogoutType type);
// The message is an error only for forced.
bool logoutMessageIsSuccess(LogoutType type);

// One finished logout.
struct LogoutEvent {
    // `time`: when the record is created.
    LogoutEvent(std::optional<LogoutReason> reason, LogoutType type, QDateTime time);
    std::optional<LogoutReason> reason;
    LogoutType type;
    QDateTime time;
};
