/*
 * Asks the host over the local-auth method channel whether the user can be verified, and then to
 * do it, reducing each reply to a bool or an Outcome. Without a messenger both methods answer at
 * once and send nothing. The messenger is not owned.
 */
#include "shared/modules/passkey/channel_user_verifier.h"

#include "engine/method_channel.h"

#include <QVariantMap>

namespace doro {

ChannelUserVerifier::ChannelUserVerifier(engine::BinaryMessenger* messenger) : messenger_(messenger) {}

QCoro::Task<bool> ChannelUserVerifier::canVerify() {
    if (!messenger_) co_return false;
    const engine::MethodChannel channel(messenger_, QString::fromLatin1(kLocalAuthChannel));
    auto call = channel.call(QStringLiteral("canVerify"));
    const engine::MethodResponse r = co_await std::move(call);
    // The type is tested first because QVariant would also convert numbers and texts to true.
    co_return r.isSuccess() && r.value.typeId() == QMetaType::Bool&& r.value.toBool();
}

QCoro::Task<UserVerifier::Outcome> ChannelUserVerifier::verify(QString reason, QString title) {
    if (!messenger_) co_return Outcome::unavailable;
    const engine::MethodChannel channel(messenger_, QString::fromLatin1(kLocalAuthChannel));
    const QVariantMap arguments{{QStringLiteral("reason"), reason}, {QStringLiteral("title"), title}};
    auto call = channel.call(QStringLiteral("verify"), arguments);
    const engine::MethodResponse r = co_await std::move(call);
    if (r.isSuccess() && r.value.typeId() == QMetaType::Bool && r.value.toBool()) co_return Outcome::verified;
    // A plain false is no cancellation: it falls through to unavailable, as do other errors.
    if (r.isError() && r.errorCode == QLatin1String("UserCancelled")) co_return Outcome::cancelled;
    co_return Outcome::unavailable;
}

}  // namespace doro
