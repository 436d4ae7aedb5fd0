#pragma once

#include "shared/base/base_controller.h"

#include "kit/reactive.h"

#include <QString>

#include <qcoro/qcorotask.h>

class UserModel;

namespace net {
class DeviceService;
class UserService;
}  // namespace net

namespace doro {

class WebAuthnUtil;

// The account's passkeys: refreshes them with the devices and drops this account's local
// credentials the manager no longer knows; adds one of this computer (one at a time) and unbinds.
class CommonPasskeyListController : public BaseController {
    Q_OBJECT
public:
    CommonPasskeyListController(UserModel& model, net::UserService& users, net::DeviceService& devices,
                                WebAuthnUtil& webAuthn, QObject* parent = nullptr);

    QCoro::Task<> refreshList();
    // True when a passkey was bound; false at once while another registration runs.
    QCoro::Task<bool> addPasskey();
    // Asks the view for the unbind confirmation (commonShowDialog).
    void requestDelete(const QString& passkeyId);
    QCoro::Task<bool> confirmDelete(QString passkeyId);
    QString resolveDeviceName(const QString& deviceId) const;
    // The name a passkey is listed under.
    QString itemName(const QString& deviceId, const QString& credentialId) const;

    UserModel& model() const { return model_; }

    kit::Rx<bool> loading{false};
    kit::Rx<bool> error{false};

protected:
    void init() override;
    void close() override {}

private:
    QCoro::Task<> syncLocalCredentials();

    UserModel& model_;
    net::UserService& users_;
    net::DeviceService& devices_;
    WebAuthnUtil& webAuthn_;
    bool adding_ = false;
};

}  // namespace doro
