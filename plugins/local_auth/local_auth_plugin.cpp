/*
 * Passes the channel's two calls on to a LocalAuthBackend and turns its outcomes into channel
 * replies. The backend answers through callbacks that may run after onCall() has returned, so each
 * callback holds its own copy of the result object. A null backend is allowed and counts as
 * nothing being able to verify.
 */
#include "plugins/local_auth/local_auth_plugin.h"

#include <QPointer>
#include <QVariantMap>

namespace local_auth {

LocalAuthPlugin::LocalAuthPlugin(engine::BinaryMessenger* messenger, std::unique_ptr<LocalAuthBackend> backend,
                                 QObject* parent)
    : QObject(parent), channel_(messenger, QString::fromLatin1(kLocalAuthChannel)), backend_(std::move(backend)) {
    channel_.setMethodCallHandler(
        [this](const engine::MethodCall& call, const engine::MethodResult& result) { onCall(call, result); });
}

// The handler captures this and must not be called once destruction has begun.
LocalAuthPlugin::~LocalAuthPlugin() { channel_.setMethodCallHandler({}); }

void LocalAuthPlugin::onCall(const engine::MethodCall& call, const engine::MethodResult& result) {
    QPointer<LocalAuthPlugin> self(this);
    if (call.method == QLatin1String("canVerify")) {
        if (!backend_) return result.success(false);
        // self turns null when the plugin is destroyed, and a late answer then becomes false.
        backend_->canVerify([self, result](bool ok) { result.success(self && ok); });
    } else if (call.method == QLatin1String("verify")) {
        if (!backend_) return result.error(QStringLiteral("NotAvailable"), QStringLiteral("no user verification"));
        const QString reason = call.arguments.toMap().value(QStringLiteral("reason")).toString();
        backend_->verify(reason, [result](LocalAuthBackend::Result r) {
            switch (r) {
                case LocalAuthBackend::Result::verified:
                    result.success(true);
                    break;
                case LocalAuthBackend::Result::denied:
                    result.error(QStringLiteral("UserCancelled"), QStringLiteral("verification dismissed or denied"));
                    break;
                case LocalAuthBackend::Result::unavailable:
                    result.error(QStringLiteral("NotAvailable"), QStringLiteral("user verification unavailable"));
                    break;
            }
        });
    } else {
        result.notImplemented();
    }
}

void registerLocalAuthPlugin(engine::PluginRegistrar* registrar) {
    // The owner is the plugin's QObject parent and deletes it, so the pointer is not kept.
    new LocalAuthPlugin(registrar->messenger(), makeLocalAuthBackend(registrar->owner()), registrar->owner());
}

}  // namespace local_auth
