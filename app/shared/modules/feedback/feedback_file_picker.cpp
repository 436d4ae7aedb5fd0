/*
 * Sends one request to the host's file selector and turns its reply into a list of paths, using an
 * empty list for every outcome without files.
 */
#include "shared/modules/feedback/feedback_file_picker.h"

#include "shared/base/app_environment.h"
#include "shared/common/utils/log/log_utils.h"

#include "engine/method_channel.h"

#include <QVariantMap>

namespace doro {

QCoro::Task<QStringList> FeedbackFilePicker::pickImages(int maxFiles, QStringList extensions) {
    engine::BinaryMessenger* messenger = AppEnvironment::messenger();
    if (!messenger) {
        logUtil().printError(QStringLiteral("File selector unavailable: no messenger"), QStringLiteral("Feedback"));
        co_return QStringList();
    }
    engine::MethodChannel channel(messenger, QString::fromLatin1(kChannel));
    QVariantMap group;
    group.insert(QStringLiteral("label"), QStringLiteral("images"));
    group.insert(QStringLiteral("extensions"), extensions);
    QVariantMap args;
    args.insert(QStringLiteral("acceptedTypeGroups"), QVariantList{group});
    args.insert(QStringLiteral("multiple"), true);
    // The limit is left out at 0 or below, so the host gets no number to apply; a maxFiles of 3
    // sends limit = 3.
    if (maxFiles > 0) args.insert(QStringLiteral("limit"), maxFiles);
    const engine::MethodResponse reply = co_await channel.call(QStringLiteral("openFiles"), args);
    if (!reply.isSuccess()) {
        // Just an error reply carries a code to log; other unsuccessful replies return the empty
        // list silently.
        if (reply.isError())
            logUtil().error(QStringLiteral("File selector failed: %1").arg(reply.errorCode),
                            QStringLiteral("Feedback"));
        co_return QStringList();
    }
    QStringList paths;
    // Entries that are not strings, or are empty, are skipped, so callers get non-empty paths.
    for (const QVariant& v : reply.value.toList())
        if (v.typeId() == QMetaType::QString && !v.toString().isEmpty()) paths << v.toString();
    co_return paths;
}

}  // namespace doro
