#include "shared/net/check_version_compatibility.h"

#include "shared/net/grpc_client.h"
#include "shared/net/net_services.h"

namespace net {

bool CheckVersionCompatibility::skipNextVersionCheck = false;

QCoro::Task<GrpcInitErrorType> CheckVersionCompatibility::checkVersionCompatibility() {
    if (!client_->grpcConnected()) {
        netInfo(QStringLiteral("gRPC not connected, skipping version check"), QStringLiteral("Version"));
        co_return GrpcInitErrorType::success;
    }
    if (skipNextVersionCheck) {
        skipNextVersionCheck = false;
        netInfo(QStringLiteral("skipping version check (user switched manager)"), QStringLiteral("Version"));
        co_return GrpcInitErrorType::success;
    }
    try {
        auto& s = NetServices::instance();
        const QString current = s.appVersion ? s.appVersion() : QString();
        const auto info = s.versionLimits ? s.versionLimits() : std::nullopt;
        if (!info) co_return GrpcInitErrorType::success;
        if (info->minimum.isEmpty() && info->maximum.isEmpty() && info->latest.isEmpty() &&
            info->forceUpdates.isEmpty()) {
            netInfo(QStringLiteral("empty version config, skipping version check"), QStringLiteral("Version"));
            co_return GrpcInitErrorType::success;
        }
        const auto verdict = static_cast<GrpcInitErrorType>(s.checkCompatibility(current, *info));
        const bool proceed = co_await handleVersionCheckResult(verdict);
        co_return proceed ? GrpcInitErrorType::compatible : verdict;
    } catch (const std::exception& e) {
        netError(QStringLiteral("Error during version check: %1").arg(QString::fromUtf8(e.what())),
                 QStringLiteral("Version"));
    } catch (...) {
        netError(QStringLiteral("Error during version check: unknown error"), QStringLiteral("Version"));
    }
    co_return GrpcInitErrorType::success;
}

QCoro::Task<bool> CheckVersionCompatibility::handleVersionCheckResult(GrpcInitErrorType verdict) {
    try {
        auto& s = NetServices::instance();
        if (!s.showVersionDialog) co_return true;
        co_return co_await s.showVersionDialog(onSwitchManager_, static_cast<int>(verdict));
    } catch (...) {
        co_return true;
    }
}

}  // namespace net
