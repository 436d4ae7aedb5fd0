#pragma once

#include "kit/reactive.h"
#include "shared/models/device_model.h"
#include "shared/models/user_info.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The account's traffic policy; defined with the connection control.

// Bound MFA methods.
struct MfaMethods {
    bool totp = false;
    QString email;
    QString phone;
    bool operator==(const MfaMethods&) const = default;
};

// Forgets the token-refresh state, for updateToken.
class TokenRefreshReset {
public:
    virtual ~TokenRefreshReset() = default;
    virtual void reset() = 0;
};

// The one reactive store of the signed-in user's state. Reset on sign-out.
class UserModel : public QObject {
    Q_OBJECT
public:
    // Without `tokenRefresh`, updateToken has no refresh state to forget.
    explicit UserModel(std::shared_ptr<TokenRefreshReset> tokenRefresh = nullptr, QObject* parent = nullptr);
    ~UserModel() override;

    // The last 40,000 characters of logged lines; follows the logger's tail.
    kit::Rx<QString> memoryLog;
    kit::Rx<QString> userName;
    int renameGeneration = 0;
    QString accountId;
    kit::Rx<bool> allowRename{true};
    DeviceModel deviceModel;
    kit::Rx<int> onlineDevicesCount{0};
    kit::Rx<bool> hasSubscription{false};
    kit::RxList<SubscriptionProduct> subscriptionProducts;
    kit::Rx<QString> displayName;
    kit::Rx<QString> phoneCountryCode;
    kit::Rx<bool> hasPassword{true};
    kit::Rx<MfaMethods> mfaMethods;
    kit::Rx<bool> allowUpdateMfa{true};
    kit::Rx<bool> allowDelete{true};
    kit::Rx<bool> allowUpdatePassword{true};
    kit::Rx<bool> appleBound{false};
    kit::Rx<bool> googleBound{false};
    kit::RxList<UserPasskey> passkeys;
    kit::Rx<QString> totpSecret;
    QString totpIssuer;
    kit::Rx<bool> mfaEnabled{false};
    qint64 deviceLimit = 0;

    // Stores both tokens; first forgets the token-refresh state when asked to.
    void updateToken(const QString& accessToken, const QString& refreshToken, bool needResetTokenRefresh = false);
    bool isLoggedIn() const;

    void applyLocalRename(const QString& name);
    // Takes a fetched name only when no local rename happened since the fetch started
    // (`generation` is renameGeneration read at its start).
    void applyFetchedUsername(const QString& name, int generation);
    // Copies the fetched user's profile, flags, MFA state and passkeys (the traffic policy is
    // taken by the connection control); the name goes through applyFetchedUsername.
    void applyFetchedUser(const UserInfo& user, int generation);

    void updateOnlineDevicesCount();
    // Ends with stateReset().
    void resetAllState();

signals:
    // The user state was reset; state kept outside this model (the access control) follows it.
    void stateReset();

private:
    std::shared_ptr<TokenRefreshReset> tokenRefresh_;
};
