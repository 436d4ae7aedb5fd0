/*
 * Asks the host for a yes/no dialog over a method channel and hands back its answer, or no value
 * when none was had.
 */
#include "doro/common/utils/tray/native_confirm.h"

#include "engine/method_channel.h"

#include <QVariantMap>

namespace doro {

QCoro::Task<std::optional<bool>> NativeDialogConfirm::showConfirm(QString message, QString confirmText,
                                                                  QString cancelText) {
    if (!messenger_) co_return std::nullopt;
    const engine::MethodChannel channel(messenger_, QStringLiteral("doro/native_dialog"));
    const QVariantMap args{{QStringLiteral("message"), message},
                           {QStringLiteral("confirmText"), confirmText},
                           {QStringLiteral("cancelText"), cancelText}};
    auto call = channel.call(QStringLiteral("showConfirm"), args);
    const engine::MethodResponse r = co_await std::move(call);
    // A failed call or a reply of another type must stay apart from false, which is the user's
    // refusal.
    if (!r.isSuccess() || r.value.typeId() != QMetaType::Bool) co_return std::nullopt;
    co_return r.value.toBool();
}

}  // namespace doro
