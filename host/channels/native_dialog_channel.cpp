/*
 * Asks yes-or-no questions without blocking the caller's thread: the first goes to the host's own
 * dialog, and one that arrives while that dialog exists goes to a message box. Replies are sent
 * later from the windows' signals, which is why the lambdas carry `result`. The QPointer members
 * turn null when their window is destroyed, and that is how showConfirm sees that its dialog is
 * gone.
 */
#include "host/channels/native_dialog_channel.h"

#include "host/channels/confirm_dialog.h"

#include <QMessageBox>

namespace host {

namespace {

// Gives an empty string when the arguments are not a map, the key is absent or its value is not a
// string, so a malformed call still shows a window.
QString textArgument(const QVariant& arguments, const char* key) {
    if (arguments.typeId() != QMetaType::QVariantMap) return {};
    const QVariant v = arguments.toMap().value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

}  // namespace

NativeDialogChannel::NativeDialogChannel(engine::BinaryMessenger* messenger)
    : channel_(messenger, QString::fromLatin1(kName)) {
    channel_.setMethodCallHandler(
        [this](const engine::MethodCall& call, const engine::MethodResult& result) { onMethodCall(call, result); });
}

NativeDialogChannel::~NativeDialogChannel() {
    // With the handler gone no new question can open a window. Deleting a box that is still
    // unanswered makes its destroyed handler reply false.
    channel_.setMethodCallHandler({});
    delete dialog_.data();
    delete box_.data();
}

void NativeDialogChannel::onMethodCall(const engine::MethodCall& call, const engine::MethodResult& result) {
    if (call.method == QLatin1String("showConfirm")) showConfirm(call.arguments, result);
    else result.notImplemented();
}

void NativeDialogChannel::showConfirm(const QVariant& arguments, const engine::MethodResult& result) {
    const QString message = textArgument(arguments, "message");
    if (!dialog_) {
        auto* dialog =
            new ConfirmDialog(message, textArgument(arguments, "confirmText"), textArgument(arguments, "cancelText"));
        QObject::connect(dialog, &ConfirmDialog::answered, dialog, [result](bool yes) { result.success(yes); });
        dialog_ = dialog;
        dialog->present();
        return;
    }
    dialog_->raise();
    dialog_->activateWindow();

    // The open dialog keeps reacting while the box asks; the box does not block the thread.
    auto* box =
        new QMessageBox(QMessageBox::NoIcon, QStringLiteral("DORO"), message, QMessageBox::Ok | QMessageBox::Cancel);
    box->setObjectName(QStringLiteral("host.confirmMessageBox"));
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Shared by the two handlers below: finished sets it, so the destruction that follows does not
    // reply a second time.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::finished, box, [box, result, answered](int) {
        *answered = true;
        result.success(box->clickedButton() == box->button(QMessageBox::Ok));
    });
    QObject::connect(box, &QObject::destroyed, [result, answered]() {
        if (!*answered) result.success(false);
    });
    box_ = box;
    box->show();
    box->raise();
    box->activateWindow();
}

}  // namespace host
