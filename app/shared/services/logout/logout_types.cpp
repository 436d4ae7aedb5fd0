/*
 * Keeps one name table per enum and reads it both ways: enum to text for toString, text to enum
 * for the FromName lookups. toString adds a type prefix that the lookups do not strip, so its
 * output, such as "LogoutType.forced", does not parse back. The predicates at the end decide from
 * the type alone.
 */
#include "shared/services/logout/logout_types.h"

#include <array>
#include <utility>

namespace {

// A new enumerator needs a row here and a larger count; without a row, toString gives just the
// prefix "LogoutReason.".
constexpr std::array<std::pair<LogoutReason, const char*>, 7> kReasons{{
    {LogoutReason::deleteAccount, "deleteAccount"},
    {LogoutReason::deviceUnbind, "deviceUnbind"},
    {LogoutReason::managerUnavailable, "managerUnavailable"},
    {LogoutReason::modifyPassword, "modifyPassword"},
    {LogoutReason::streamLogout, "streamLogout"},
    {LogoutReason::tokenExpired, "tokenExpired"},
    {LogoutReason::versionIncompatible, "versionIncompatible"},
}};

constexpr std::array<std::pair<LogoutType, const char*>, 7> kTypes{{
    {LogoutType::normal, "normal"},
    {LogoutType::tokenExpired, "tokenExpired"},
    {LogoutType::autoLoginFailed, "autoLoginFailed"},
    {LogoutType::deleteAccount, "deleteAccount"},
    {LogoutType::forced, "forced"},
    {LogoutType::modifyPassword, "modifyPassword"},
    {LogoutType::versionIncompatible, "versionIncompatible"},
}};

template <class E, std::size_t N>
QString nameOf(const std::array<std::pair<E, const char*>, N>& table, E value) {
    for (const auto& [v, name] : table)
        if (v == value) return QString::fromLatin1(name);
    return {};
}

template <class E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, const char*>, N>& table, const QString& name) {
    // The match is exact and case-sensitive: "forced" finds LogoutType::forced, while "Forced" or
    // an empty name finds nothing.
    for (const auto& [v, n] : table)
        if (name == QLatin1String(n)) return v;
    return std::nullopt;
}

}  // namespace

QString toString(std::optional<LogoutReason> reason) {
    if (!reason) return QStringLiteral("null");
    return QStringLiteral("LogoutReason.") + nameOf(kReasons, *reason);
}

QString toString(LogoutType type) { return QStringLiteral("LogoutType.") + nameOf(kTypes, type); }

std::optional<LogoutReason> logoutReasonFromName(const QString& name) { return valueOf(kReasons, name); }

std::optional<LogoutType> logoutTypeFromName(const QString& name) { return valueOf(kTypes, name); }

bool logoutCallsServer(LogoutType type) {
    // Names the exceptions, so a new type calls the server unless it is added here.
    return type != LogoutType::tokenExpired && type != LogoutType::autoLoginFailed && type != LogoutType::deleteAccount;
}

bool logoutShowsMessage(LogoutType type) { return type != LogoutType::autoLoginFailed; }

bool logoutMessageIsSuccess(LogoutType type) { return type != LogoutType::forced; }

LogoutEvent::LogoutEvent(std::optional<LogoutReason> r, LogoutType t, QDateTime at)
    : reason(r), type(t), time(std::move(at)) {}
