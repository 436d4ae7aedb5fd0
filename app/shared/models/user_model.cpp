/*
 * Keeps the signed-in user's state as reactive values. Fetched users arrive through
 * applyFetchedUser(), local renames through applyLocalRename(), and a generation counter decides
 * which of the two names stands. Tokens are not held here but go straight to the login storage,
 * which isLoggedIn() reads. The model also mirrors the logger's in-memory tail.
 */
#include "shared/models/user_model.h"

#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"

#include <utility>

namespace {

const QString kUserModelTag = QStringLiteral("UserModel");

}  // namespace

UserModel::UserModel(std::shared_ptr<TokenRefreshReset> tokenRefresh, QObject* parent)
    : QObject(parent), userName(doro::UserLoginStorage::getUser()), tokenRefresh_(std::move(tokenRefresh)) {
    doro::LogUtils& logger = doro::LogUtils::instance();
    // The signal reports only later changes, so the present tail is copied first. Passing this as
    // the context ends the connection when the model is destroyed.
    memoryLog.set(logger.memoryLog());
    connect(&logger, &doro::LogUtils::memoryLogChanged, this,
            [this] { memoryLog.set(doro::LogUtils::instance().memoryLog()); });
}

UserModel::~UserModel() = default;

void UserModel::updateToken(const QString& accessToken, const QString& refreshToken, bool needResetTokenRefresh) {
    if (needResetTokenRefresh) {
        if (tokenRefresh_) tokenRefresh_->reset();
    }
    doro::UserLoginStorage::setAccessToken(accessToken);
    doro::UserLoginStorage::setRefreshToken(refreshToken);
}

// Tests only that an access token is stored, not that it is still valid.
bool UserModel::isLoggedIn() const { return !doro::UserLoginStorage::getAccessToken().isEmpty(); }

void UserModel::applyLocalRename(const QString& name) {
    userName.set(name);
    // Outdates fetches already under way: one started at generation 3 finds 4 on its return, and
    // its older name is dropped.
    ++renameGeneration;
}

void UserModel::applyFetchedUsername(const QString& name, int generation) {
    if (generation != renameGeneration) return;
    userName.set(name);
}

void UserModel::applyFetchedUser(const UserInfo& user, int generation) {
    accountId = user.accountId;
    hasPassword.set(user.hasPassword);
    appleBound.set(user.appleBound);
    googleBound.set(user.googleBound);
    deviceLimit = user.deviceLimit;
    mfaMethods.set(MfaMethods{user.totp, user.email, user.phoneNumber});
    mfaEnabled.set(user.mfaEnabled);
    allowRename.set(user.allowRename);
    allowUpdateMfa.set(user.allowUpdateMfa);
    allowDelete.set(user.allowDelete);
    allowUpdatePassword.set(user.allowUpdatePassword);
    passkeys.assign(user.passkeys);
    displayName.set(user.displayName);
    // Without a bound phone number the present country code is kept rather than overwritten by the
    // fetched one.
    if (!user.phoneNumber.isEmpty()) phoneCountryCode.set(user.phoneCountryCode);
    hasSubscription.set(user.subscription.hasSubscription);
    // Only the name depends on the generation; the other fields are taken even from a fetch that a
    // rename has overtaken.
    applyFetchedUsername(user.username, generation);
}

// The count is not tied to the list, so call this after changing deviceList or a device's
// connected flag. Three devices with two connected give 2.
void UserModel::updateOnlineDevicesCount() {
    int connected = 0;
    for (const DeviceInfo& device : deviceModel.deviceList()) {
        if (device.connected) ++connected;
    }
    onlineDevicesCount.set(connected);
}

void UserModel::resetAllState() {
    doro::LogUtils::instance().info(QStringLiteral("User state reset"), kUserModelTag);

    deviceModel.deviceList.clear();
    onlineDevicesCount.set(0);

    // User part.
    accountId.clear();
    phoneCountryCode.set(QString());
    displayName.set(QString());
    userName.set(QString());
    hasSubscription.set(false);
    appleBound.set(false);
    // True is the value this flag also has in a new model, before a user has been fetched.
    hasPassword.set(true);
    allowRename.set(true);
    passkeys.clear();

    // MFA part.
    mfaMethods.set(MfaMethods{});
    googleBound.set(false);
    mfaEnabled.set(false);
    totpSecret.set(QString());
    totpIssuer.clear();

    // Connection part.
    doro::LogUtils::instance().clearMemoryLog();
    memoryLog.set(QString());

    // Subscription part.
    subscriptionProducts.clear();

    // Emitted last so that directly connected slots find the values above already reset.
    emit stateReset();
}
