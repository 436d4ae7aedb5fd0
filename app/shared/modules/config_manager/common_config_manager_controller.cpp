/*
 * Carries out a manager switch and reports it to the page through reactive values and UI actions.
 * setAddress turns away an empty address and hands the rest to switchManager, which raises the
 * switching flag, lets the login service set up the gRPC client and then takes one of two paths.
 * Success at a different address first wipes the stored sign-in data and then announces the
 * switch; a failure becomes a toast. The switching flag covers the whole run, wipe included, and
 * is lowered on failure too.
 */
#include "shared/modules/config_manager/common_config_manager_controller.h"

#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/models/user_model.h"
#include "shared/net/check_version_compatibility.h"
#include "shared/net/grpc_client.h"
#include "shared/net/services/login_service.h"

#include "kit/async.h"
#include "kit/log.h"

#include <QPointer>
#include <QTimer>

#include <exception>

namespace doro {
namespace {
const QString kCommonConfigManagerControllerTag = QStringLiteral("ConfigManager");
}  // namespace

using net::GrpcInitErrorType;

// The manager, login service and user model are kept as references and must outlive the
// controller. The client and signIn pointers may be null and are tested before use.
CommonConfigManagerController::CommonConfigManagerController(DoroManager& manager, net::LoginService& login,
                                                             net::GrpcClient* client, UserModel& user,
                                                             SignInManagerSwitch* signIn,
                                                             CommonConfigManagerConfig config, QObject* parent)
    : BaseController(parent),
      manager_(manager),
      login_(login),
      client_(client),
      user_(user),
      signIn_(signIn),
      config_(config) {}

QString CommonConfigManagerController::managerAddress() const { return manager_.address(); }

QStringList CommonConfigManagerController::historyAddresses() const {
    return manager_.history().getConnectionHistory();
}

QCoro::Task<> CommonConfigManagerController::setAddress(QString address) {
    if (address.isEmpty()) {
        // This is a translation key, not display text; the page translates it when it rebuilds.
        errorText = QStringLiteral("addressEmpty");
        co_return;
    }
    errorText = std::nullopt;
    co_await switchManager(std::move(address));
}

QCoro::Task<GrpcInitErrorType> CommonConfigManagerController::switchManager(QString address) {
    // No suspension lies between this test and setting the flag below, so two calls on the same
    // thread cannot both get through. A refused call emits no toast and leaves the loading state
    // alone.
    if (switching()) co_return GrpcInitErrorType::connectionError;
    // Compared before the join, while the manager still gives the address being left. Outer blanks
    // are ignored but case counts, so "Host" against "host" is a different address and leads to
    // the wipe.
    const bool same = managerAddress().trimmed() == address.trimmed();
    // The controller can be destroyed while the coroutine is suspended; this pointer then reads
    // null and members must not be touched.
    QPointer<CommonConfigManagerController> self(this);
    switching = true;
    emitUiAction(UiActionType::commonLoading, true);
    auto finish = [self] {
        if (!self) return;
        self->switching = false;
        self->emitUiAction(UiActionType::commonLoading, false);
    };
    GrpcInitErrorType result = GrpcInitErrorType::connectionError;
    try {
        // A switch offered by the version dialog set these; the new address gets the full check.
        net::CheckVersionCompatibility::skipNextVersionCheck = false;
        if (signIn_) signIn_->clearReconnectBeforeSignIn();
        try {
            result = co_await login_.initGrpcClient(address, true);
        } catch (const std::exception& e) {
            kit::log(kit::LogLevel::Error, kCommonConfigManagerControllerTag,
                     QStringLiteral("Manager join failed: ") + QString::fromUtf8(e.what()));
            // An exception is treated like a failed connection, so it gets the same toast and TLS
            // reset.
            result = GrpcInitErrorType::connectionError;
        }
        if (!self) co_return result;
        if (result == GrpcInitErrorType::success) {
            if (!same) {
                // The wipe comes before the success action because the page answers that action by
                // going to the login route, where the old sign-in data should already be gone.
                co_await wipeSignInData();
                if (!self) co_return result;
            }
            emitUiAction(UiActionType::commonShowToast, QStringLiteral("joinSuccess"), false);
            emitUiAction(UiActionType::configManagerSwitchSuccess);
        } else {
            handleSwitchManagerError(result);
        }
    } catch (...) {
        // Without this, an exception from the wipe would leave switching set and every later
        // switch would be refused.
        finish();
        throw;
    }
    finish();
    co_return result;
}

QCoro::Task<> CommonConfigManagerController::wipeSignInData() {
    co_await UserLoginStorage::removeAll();
    UserLoginStorage::removeLastLoginMethod();
    UserLoginStorage::removeLastLoginAccount();
    user_.resetAllState();
    // The pointer is copied to a local so that the timer's lambda does not depend on this
    // controller still existing.
    if (SignInManagerSwitch* signIn = signIn_) {
        // Its own task, after this one.
        QTimer::singleShot(
            0, [signIn] { kit::spawn(signIn->handleManagerSwitched(), QStringLiteral("managerSwitched")); });
    }
}

void CommonConfigManagerController::handleSwitchManagerError(GrpcInitErrorType error) {
    switch (error) {
        case GrpcInitErrorType::addressEmpty:
            emitUiAction(UiActionType::commonShowToast, QStringLiteral("addressEmpty"), true);
            break;
        case GrpcInitErrorType::invalidAddressFormat:
            emitUiAction(UiActionType::commonShowToast, QStringLiteral("invalidAddressFormat"), true);
            break;
        case GrpcInitErrorType::connectionError:
            emitUiAction(UiActionType::commonShowToast, QStringLiteral("connectionErrorManager"), true);
            // Only a failed connection resets the TLS choice; a malformed or empty address leaves
            // it as it is.
            if (client_) client_->resetTlsChoice();
            break;
        default:
            // The version check showed its own dialog.
            break;
    }
}

}  // namespace doro
