#pragma once

#include "engine/method_channel.h"
#include "host/channels/confirm_dialog.h"

#include <QMessageBox>
#include <QPointer>

namespace host {

// "doro/native_dialog": "showConfirm" asks a yes-or-no question in the host's own dialog and
// answers true or false once the user has chosen. While a dialog is open, a second question comes
// in a system message box titled "DORO" (OK answers true); neither waits in a nested event loop.
class NativeDialogChannel {
public:
    static constexpr const char* kName = "doro/native_dialog";

    explicit NativeDialogChannel(engine::BinaryMessenger* messenger);
    ~NativeDialogChannel();
    NativeDialogChannel(const NativeDialogChannel&) = delete;
    NativeDialogChannel& operator=(const NativeDialogChannel&) = delete;

    ConfirmDialog* openDialog() const { return dialog_; }
    QMessageBox* openMessageBox() const { return box_; }

private:
    void onMethodCall(const engine::MethodCall& call, const engine::MethodResult& result);
    void showConfirm(const QVariant& arguments, const engine::MethodResult& result);

    engine::MethodChannel channel_;
    QPointer<ConfirmDialog> dialog_;
    QPointer<QMessageBox> box_;
};

}  // namespace host
