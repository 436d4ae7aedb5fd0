#include "shared/models/user_model.h"

#include "shared/common/storage/user_login_storage.h"
#include "shared/common/utils/log/log_utils.h"

#include <utility>

namespace {

const QString kUserModelTag = QStringLiteral("UserModel");

std::function<void()>& tokenRefreshReset() {
    static std::function<void()> reset;
    return reset;
}

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

UserModel::UserModel(QObject* parent) : QObject(parent), userName(doro::UserLoginStorage::getUser()) {
    doro::LogUtils& logger = doro::LogUtils::instance();
    memoryLog.set(logger.memoryLog());
    connect(&logger, &doro::LogUtils::memoryLogChanged, this,
            [this] { memoryLog.set(doro::LogUtils::instance().memoryLog()); });
}

UserModel::~UserModel() = default;

void UserModel::setTokenRefreshReset(std::function<void()> reset) { tokenRefreshReset() = std::move(reset); }

void UserModel::updateToken(const QString& accessToken, const QString& refreshToken, bool needResetTokenRefresh) {
    if (needResetTokenRefresh) {
        if (const auto& reset = tokenRefreshReset()) reset();
    }
    doro::UserLoginStorage::setAccessToken(accessToken);
    doro::UserLoginStorage::setRefreshToken(refreshToken);
}

bool UserModel::isLoggedIn() const { return !doro::UserLoginStorage::getAccessToken().isEmpty(); }

void UserModel::applyLocalRename(const QString& name) {
    userName.set(name);
    ++renameGeneration;
}

void UserModel::applyFetchedUsername(const QString& name, int generation) {
    if (generation != renameGeneration) return;
    userName.set(name);
}

void UserModel::applyFetchedUser(const User_Info& user, int generation) {
    accountId = text(user.account_id());
    hasPassword.set(user.has_password());
    appleBound.set(user.apple().bound());
    googleBound.set(user.google().bound());
    deviceLimit = user.device_limit();
    mfaMethods.set(MfaMethods{user.totp(), text(user.email()), text(user.phone().number())});
    mfaEnabled.set(user.mfa_enabled());
    allowRename.set(user.allow_rename());
    allowUpdateMfa.set(user.allow_update_mfa());
    allowDelete.set(user.allow_delete());
    allowUpdatePassword.set(user.allow_update_password());
    passkeys.assign(QList<User_Info_Passkey>(user.passkeys().begin(), user.passkeys().end()));
    displayName.set(text(user.display_name()));
    if (!user.phone().number().empty()) phoneCountryCode.set(text(user.phone().country_code()));
    hasSubscription.set(user.subscription().has_subscription());
    applyFetchedUsername(text(user.username()), generation);
}

void UserModel::updateOnlineDevicesCount() {
    int connected = 0;
    for (const Device_Info& device : deviceModel.deviceList()) {
        if (device.connected()) ++connected;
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

    emit stateReset();
}
