/*
 * Decides after a connection whether the app's version may go on with this manager. The gate
 * supplies the limits and a verdict, then the dialog has the last word. Missing limits or an error
 * while reading them count as success, whereas a failing dialog stops blocking verdicts.
 */
#include "shared/net/check_version_compatibility.h"

#include "shared/net/grpc_client.h"

namespace net {
namespace {
const QString kCheckVersionCompatibilityTag = QStringLiteral("Version");
}

bool CheckVersionCompatibility::skipNextVersionCheck = false;

QCoro::Task<GrpcInitErrorType> CheckVersionCompatibility::checkVersionCompatibility() {
    if (!client_->grpcConnected()) {
        netInfo(QStringLiteral("gRPC not connected, skipping version check"), kCheckVersionCompatibilityTag);
        co_return GrpcInitErrorType::success;
    }
    // Tested after the connection check, so an attempt without a connection leaves the flag set
    // for the next one.
    if (skipNextVersionCheck) {
        skipNextVersionCheck = false;
        netInfo(QStringLiteral("skipping version check (user switched manager)"), kCheckVersionCompatibilityTag);
        co_return GrpcInitErrorType::success;
    }
    GrpcInitErrorType verdict = GrpcInitErrorType::success;
    try {
        const QString current = gate_->appVersion();
        const auto info = gate_->limits();
        if (!info) co_return GrpcInitErrorType::success;
        if (info->minimum.isEmpty() && info->maximum.isEmpty() && info->latest.isEmpty() &&
            info->forceUpdates.isEmpty()) {
            netInfo(QStringLiteral("empty version config, skipping version check"), kCheckVersionCompatibilityTag);
            co_return GrpcInitErrorType::success;
        }
        verdict = gate_->verdict(current, *info);
    } catch (const std::exception& e) {
        netError(QStringLiteral("Error during version check: %1").arg(QString::fromUtf8(e.what())),
                 kCheckVersionCompatibilityTag);
        co_return GrpcInitErrorType::success;
    } catch (...) {
        netError(QStringLiteral("Error during version check: unknown error"), kCheckVersionCompatibilityTag);
        co_return GrpcInitErrorType::success;
    }
    // Awaited outside the try above, whose handlers answer success; a dialog failure must not turn
    // a blocking verdict into that. Consent gives compatible whatever the verdict was, and refusal
    // hands the verdict back.
    const bool proceed = co_await handleVersionCheckResult(verdict);
    co_return proceed ? GrpcInitErrorType::compatible : verdict;
}

QCoro::Task<bool> CheckVersionCompatibility::handleVersionCheckResult(GrpcInitErrorType verdict) {
    bool proceed = false;
    try {
        proceed = co_await dialog_->show(onSwitchManager_, verdict);
    } catch (...) {
        // A dialog that cannot be shown lets through only what needs no answer.
        netError(QStringLiteral("Error during version check: the version dialog failed: %1")
                     .arg(netErrorFromCurrentException().toString()),
                 kCheckVersionCompatibilityTag);
        // For example, forceUpdate gives false here and the join is refused, while a verdict that
        // does not block goes through.
        proceed = !isBlocking(verdict);
    }
    co_return proceed;
}

}  // namespace net
