/*
 * Turns what the host reports about how the app was installed or opened into a stored attribution
 * record. initialize() drives the work: it stores the platform, installs the link handler, awaits
 * the install referrer on the google_store platform, and last asks for the launch link. Links and
 * the referrer are parsed by RegistrationAttribution and end in the same storage record, so a
 * later write replaces an earlier one.
 */
#include "shared/common/attribution/registration_attribution_service.h"

#include "shared/common/attribution/registration_attribution.h"
#include "shared/common/attribution/registration_attribution_storage.h"

#include "engine/method_channel.h"

#include <QPointer>
#include <QSysInfo>

namespace doro {

RegistrationAttributionService::RegistrationAttributionService(QString platform, QObject* parent)
    : QObject(parent), platform_(AttributionPlatform::normalize(platform.isEmpty() ? systemPlatform() : platform)) {}

RegistrationAttributionService& RegistrationAttributionService::instance() {
    static auto* service = new RegistrationAttributionService;  // lives for the process
    return *service;
}

// A kernel other than these two counts as "linux", so "freebsd" gives "linux" too.
QString RegistrationAttributionService::systemPlatform() {
    const QString kernel = QSysInfo::kernelType();
    if (kernel == QLatin1String("winnt")) return QStringLiteral("windows");
    if (kernel == QLatin1String("darwin")) return QStringLiteral("macos");
    return QStringLiteral("linux");
}

QCoro::Task<> RegistrationAttributionService::initialize(engine::BinaryMessenger* messenger) {
    if (initialized_) co_return;
    // Set before the first co_await, so that a second call made while this one is suspended
    // returns at once.
    initialized_ = true;
    RegistrationAttributionStorage::setCurrentPlatform(platform_);
    if (!messenger) co_return;
    QPointer<RegistrationAttributionService> self(this);

    const engine::MethodChannel channel(messenger, QString::fromLatin1(kDeepLinkChannel));
    channel.setMethodCallHandler([self](const engine::MethodCall& call, const engine::MethodResult& result) {
        // A text link is answered with success even when it yields no record; another method or
        // argument type gets notImplemented.
        if (call.method == QLatin1String("onUri") && call.arguments.typeId() == QMetaType::QString) {
            if (self) self->saveOpenAppUri(call.arguments.toString());
            result.success();
            return;
        }
        result.notImplemented();
    });

    if (platform_ == QLatin1String("google_store")) co_await readGooglePlayInstallReferrer(messenger);
    if (!self) co_return;

    const engine::MethodResponse reply = co_await channel.call(QStringLiteral("startListening"));
    if (!self) co_return;
    if (reply.isSuccess() && reply.value.typeId() == QMetaType::QString) saveOpenAppUri(reply.value.toString());
}

void RegistrationAttributionService::saveOpenAppUri(const QString& link) {
    if (auto record = RegistrationAttribution::tryParseOpenAppUri(link, platform_))
        RegistrationAttributionStorage::write(*record);
}

QCoro::Task<> RegistrationAttributionService::readGooglePlayInstallReferrer(engine::BinaryMessenger* messenger) {
    if (RegistrationAttributionStorage::googlePlayReferrerHandled()) co_return;
    const engine::MethodChannel channel(messenger, QString::fromLatin1(kStoreAttributionChannel));
    const engine::MethodResponse reply = co_await channel.call(QStringLiteral("readGooglePlayInstallReferrer"));
    if (!reply.isSuccess() || reply.value.typeId() != QMetaType::QVariantMap) co_return;
    const QVariantMap answer = reply.value.toMap();
    const QString status = answer.value(QStringLiteral("status")).toString();
    static const QStringList handled = {"success", "feature_not_supported", "permission_error", "developer_error"};
    // Marked before the referrer is parsed, so one that yields no record is not read again. A
    // status outside the list leaves the mark unset, and the next start asks once more.
    if (handled.contains(status)) RegistrationAttributionStorage::markGooglePlayReferrerHandled();
    if (status != QLatin1String("success")) co_return;
    if (auto record = RegistrationAttribution::tryParseGooglePlayInstallReferrer(
            answer.value(QStringLiteral("referrer")).toString()))
        RegistrationAttributionStorage::write(*record);
}

}  // namespace doro
