#include "shared/net/net_services.h"

#include "kit/log.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocale>
#include <QSet>

namespace net {
namespace {

void notWired(const char* what) {
    static QSet<QString>* reported = new QSet<QString>;
    const QString key = QString::fromLatin1(what);
    if (reported->contains(key)) return;
    reported->insert(key);
    qWarning().noquote() << "[gRPC] not wired:" << key;
}

NetServices makeDefaults() {
    NetServices s;
    s.accessToken = [] {
        notWired("accessToken");
        return QString();
    };
    s.refreshToken = [] {
        notWired("refreshToken");
        return QString();
    };
    s.updateToken = [](const QString&, const QString&) { notWired("updateToken"); };
    s.getUseTls = [](const QString&) -> std::optional<bool> {
        notWired("getUseTls");
        return std::nullopt;
    };
    s.setUseTls = [](const QString&, bool) { notWired("setUseTls"); };
    s.lastConnection = [] {
        notWired("lastConnection");
        return QString();
    };
    s.loadManagerConfig = [](const QString&) -> QCoro::Task<> {
        notWired("loadManagerConfig");
        co_return;
    };
    s.appVersion = [] { return QCoreApplication::applicationVersion(); };
    s.versionLimits = []() -> std::optional<NetServices::VersionInfo> {
        notWired("versionLimits");
        return std::nullopt;
    };
    s.checkCompatibility = [](const QString&, const NetServices::VersionInfo&) {
        notWired("checkCompatibility");
        return 4;
    };
    s.showVersionDialog = [](std::function<void()>, int) -> QCoro::Task<bool> {
        notWired("showVersionDialog");
        co_return true;
    };
    s.hasLogoutHandler = [] { return false; };
    s.logout = [](const QString&, const QString&) -> QCoro::Task<> {
        notWired("logout");
        co_return;
    };
    s.handleMfaGateCode = [](const QString&) { notWired("handleMfaGateCode"); };
    s.showErrorToast = [](const QString& text) { qWarning().noquote() << "[toast]" << text; };
    s.translate = [](const QString& key) { return key; };
    s.languageSetting = [] { return QStringLiteral("system"); };
    s.appIsChinese = [] { return true; };
    s.deviceLanguage = [] {
        const QString name = QLocale::system().name();
        return name.isEmpty() ? QStringLiteral("zh") : name.section(QLatin1Char('_'), 0, 0);
    };
    return s;
}

}  // namespace

NetServices& NetServices::instance() {
    static NetServices services = makeDefaults();
    return services;
}

void NetServices::reset() { instance() = makeDefaults(); }

void netLog(NetServices::LogLevel level, const QString& message, const QString& tag) {
    static const kit::LogLevel levels[] = {kit::LogLevel::Debug, kit::LogLevel::Info, kit::LogLevel::Warning,
                                           kit::LogLevel::Error};
    try {
        kit::log(levels[static_cast<int>(level)], tag, message);
    } catch (...) {}
}

}  // namespace net
