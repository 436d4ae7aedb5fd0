#pragma once

#include "doro/common/utils/tray/tray_ports.h"

namespace engine {
class BinaryMessenger;
}

namespace doro {

// The host's confirmation dialog on "doro/native_dialog" ("showConfirm" with "message",
// "confirmText" and "cancelText"). Only a bool reply is an answer.
class NativeDialogConfirm final : public TrayConfirm {
public:
    explicit NativeDialogConfirm(engine::BinaryMessenger* messenger) : messenger_(messenger) {}
    QCoro::Task<std::optional<bool>> showConfirm(QString message, QString confirmText, QString cancelText) override;

private:
    engine::BinaryMessenger* messenger_;
};

}  // namespace doro
