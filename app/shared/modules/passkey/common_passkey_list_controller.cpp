/*
 * Keeps the passkey list in step with the server and with the credentials stored on this computer.
 * refreshList loads the user and the devices, then has syncLocalCredentials remove local
 * credentials that the server no longer lists for the account. addPasskey and confirmDelete change
 * a passkey and then go through refreshList too. The controller can be destroyed while a coroutine
 * is suspended, so these three hold a QPointer to it and test it after waiting.
 */
#include "shared/modules/passkey/common_passkey_list_controller.h"

#include "shared/common/storage/user_login_storage.h"
#include "shared/models/user_model.h"
#include "shared/modules/passkey/web_authn_util.h"
#include "shared/net/services/device_service.h"
#include "shared/net/services/user_service.h"

#include "kit/async.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <exception>

namespace doro {

namespace {

const QString kCommonPasskeyListControllerTag = QStringLiteral("CommonPasskeyListController");

}  // namespace

CommonPasskeyListController::CommonPasskeyListController(UserModel& model, net::UserService& users,
                                                         net::DeviceService& devices, WebAuthnUtil& webAuthn,
                                                         QObject* parent)
    : BaseController(parent), model_(model), users_(users), devices_(devices), webAuthn_(webAuthn) {}

// init is no coroutine, so the load is spawned and the page can show its loading state meanwhile.
void CommonPasskeyListController::init() { kit::spawn(refreshList(), QStringLiteral("passkey.refreshList")); }

QCoro::Task<> CommonPasskeyListController::refreshList() {
    QPointer<CommonPasskeyListController> self(this);
    error.set(false);
    loading.set(true);
    bool failed = false;
    try {
        const bool ok = co_await users_.getUserInfo();
        if (!self) co_return;
        // The sync deletes credentials by comparing them with the model's passkeys, so it must not
        // run after a failed user request.
        if (ok) {
            co_await devices_.getBindingDeviceList();
            if (!self) co_return;
            co_await syncLocalCredentials();
        } else {
            failed = true;
        }
    } catch (...) {
        // An exception ends in the same error flag as a refused request, so callers of refreshList
        // need not handle load failures.
        failed = true;
    }
    if (!self) co_return;
    if (failed) error.set(true);
    loading.set(false);
}

QCoro::Task<> CommonPasskeyListController::syncLocalCredentials() {
    auto reading = webAuthn_.getLocalCredentials(webAuthn_.domain());
    const QList<LocalCredential> local = co_await std::move(reading);
    if (local.isEmpty()) co_return;
    QSet<QString> serverIds;
    for (const auto& p : model_.passkeys.value())
        if (!p.credentialId.isEmpty()) serverIds.insert(p.credentialId);
    const QString accountId = model_.accountId.trimmed();
    // Without an account id no credential can be attributed to this user, so nothing is deleted.
    if (accountId.isEmpty()) co_return;
    for (const LocalCredential& c : local) {
        const QString id = c.credentialIdText();
        if (serverIds.contains(id)) continue;
        // Credentials of other accounts on this computer are left alone.
        if (WebAuthnUtil::accountIdFromCredential(c) != accountId) continue;
        // If the remembered last login used this credential, that record is cleared first, so it
        // does not go on naming a credential that is about to be removed.
        if (UserLoginStorage::getLastLoginMethod() == QStringLiteral("passkey") &&
            UserLoginStorage::getLastPasskeyCredentialId() == id)
            co_await UserLoginStorage::clearLastLoginSnapshot();
        co_await webAuthn_.deleteCredentialById(id);
    }
}

QCoro::Task<bool> CommonPasskeyListController::addPasskey() {
    // A second call during a registration returns false without starting another.
    if (adding_) co_return false;
    adding_ = true;
    QPointer<CommonPasskeyListController> self(this);
    std::exception_ptr failure;
    bool ok = false;
    try {
        ok = co_await webAuthn_.startRegister(users_);
        if (ok && self) {
            co_await refreshList();
            // refreshList reports its own failure through the error flag, so the success message
            // appears even when the reload failed: the passkey itself has been registered.
            if (self) {
                emitUiAction(UiActionType::commonSetState);
                emitUiAction(UiActionType::commonShowToast, kit::tr(QStringLiteral("passkeyBindSuccess")), false,
                             QStringLiteral("account.success.toast"));
            }
        }
    } catch (...) {
        // The exception is held back until adding_ is reset and is then rethrown, so a failed
        // attempt does not block the next one.
        failure = std::current_exception();
    }
    if (self) adding_ = false;
    if (failure) std::rethrow_exception(failure);
    co_return ok;
}

void CommonPasskeyListController::requestDelete(const QString& passkeyId) {
    const QVariantMap payload{{QStringLiteral("dialog"), QStringLiteral("confirmUnbind")},
                              {QStringLiteral("title"), kit::tr(QStringLiteral("feedbackDelete"))},
                              {QStringLiteral("message"), kit::tr(QStringLiteral("confirmDeletePasskey"))},
                              {QStringLiteral("action"), QStringLiteral("unbindPasskey:") + passkeyId}};
    emitUiAction(UiActionType::commonShowDialog, payload);
}

QCoro::Task<bool> CommonPasskeyListController::confirmDelete(QString passkeyId) {
    QPointer<CommonPasskeyListController> self(this);
    QString credentialId;
    // The credential id is looked up before the first wait, while the model still holds the
    // passkey. passkeyId is taken by value so that it survives the suspensions.
    for (const auto& p : model_.passkeys.value()) {
        if (p.passkeyId == passkeyId) {
            credentialId = p.credentialId;
            break;
        }
    }
    const bool ok = co_await users_.authUnbindPasskey(passkeyId);
    // When the server refuses, the local credential stays. The caller gets the server's answer,
    // whatever happens locally afterwards.
    if (!ok || !self) co_return ok;
    if (!credentialId.isEmpty()) {
        bool existed = false;
        try {
            auto reading = webAuthn_.getLocalCredentials(webAuthn_.domain());
            const QList<LocalCredential> local = co_await std::move(reading);
            // Must be found out before the deletion below, after which the credential would no
            // longer be listed.
            for (const LocalCredential& c : local) existed = existed || c.credentialIdText() == credentialId;
        } catch (const std::exception& e) {
            // An unreadable store is just logged: existed stays false, so the last login is kept,
            // but the deletion is still tried.
            kit::log(kit::LogLevel::Debug, kCommonPasskeyListControllerTag,
                     QStringLiteral("local credentials unreadable: ") + QString::fromUtf8(e.what()));
        }
        co_await webAuthn_.deleteCredentialById(credentialId);
        if (existed && UserLoginStorage::getLastLoginMethod() == QStringLiteral("passkey"))
            co_await UserLoginStorage::clearLastLoginSnapshot();
    }
    if (!self) co_return ok;
    co_await refreshList();
    if (self) emitUiAction(UiActionType::commonSetState);
    co_return ok;
}

QString CommonPasskeyListController::resolveDeviceName(const QString& deviceId) const {
    if (deviceId.isEmpty()) return {};
    for (const auto& d : model_.deviceModel.deviceList.value()) {
        // An unknown device and a device without a name give the same translated text.
        if (d.id != deviceId) continue;
        const QString name = d.name;
        return name.isEmpty() ? kit::tr(QStringLiteral("passkeyUnknownDevice")) : name;
    }
    return kit::tr(QStringLiteral("passkeyUnknownDevice"));
}

QString CommonPasskeyListController::itemName(const QString& deviceId, const QString& credentialId) const {
    if (!deviceId.isEmpty()) return resolveDeviceName(deviceId);
    if (credentialId.isEmpty()) return QStringLiteral("Passkey");
    // Up to 16 characters are shown whole. Longer ids keep 8 at each end, so
    // "abcdefghijklmnopqrst" becomes "abcdefgh...mnopqrst".
    if (credentialId.size() <= 16) return credentialId;
    return credentialId.left(8) + QStringLiteral("...") + credentialId.right(8);
}

}  // namespace doro
