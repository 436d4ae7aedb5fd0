#pragma once

#include "shared/models/auth_flow.h"
#include "shared/net/api_result.h"
#include "shared/net/services/account_ports.h"

#include "kit/async.h"
#include "kit/reactive.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class UserModel;
namespace doro {
class DoroManager;
class KvStore;
}  // namespace doro

namespace net {

class GrpcClient;
class LanguageInfo;
class UserRepository;

// Where UserService reaches beyond the manager. Every pointer may be null: the local passkey
// lookup then answers none (nothing is stored) and the rename only logs; the access-control
// update is skipped with a log line; a Google or Apple binding fails with a logged message.
struct UserServicePorts {
    LocalPasskeyStore* passkeys = nullptr;
    AccessControlSink* accessControl = nullptr;
    GoogleAuthService* google = nullptr;
    AppleSignIn* apple = nullptr;
    // The current manager address (for the relying-party id); none: "".
    doro::DoroManager* manager = nullptr;
};

struct UserInfoOptions {
    bool allowTokenRefreshRetry = true;
    int maxRetries = 1;
    // Called with true when the session is no longer accepted, false for any other failure.
    std::function<void(bool)> onFailure;
    std::optional<std::chrono::milliseconds> timeout;
};

// The outcome of deleting the account: the text to show on failure.
struct UserDeleteResult {
    std::optional<QString> message;
    bool success = false;
};

// The signed-in user's state kept current from the manager, and the account operations. `store`
// holds the last sign-in method and account, forgotten when the account is deleted.
class UserService {
public:
    UserService(UserModel& model, UserRepository& repository, GrpcClient* client, LanguageInfo* language,
                doro::KvStore& store, UserServicePorts ports);

    // The Apple service identifier and the web host of its redirect address (build settings).
    static QString appleServiceId();
    static QString appleRedirectUri();

    // Fetches the user and applies it; true when applied. Calls with the defaults share one
    // request. Never throws.
    QCoro::Task<bool> getUserInfo(UserInfoOptions options = {});
    QCoro::Task<ApiResult<Done>> logOut();

    // ----- account operations -----
    QCoro::Task<ApiResult<bool>> renameUsernameWithResult(QString name);
    QCoro::Task<ApiResult<Done>> setPassword(QString password);
    QCoro::Task<UserDeleteResult> userDelete();
    QCoro::Task<bool> enableMfa();
    QCoro::Task<bool> disableMfa();
    QCoro::Task<bool> getMFAQRcode();
    QCoro::Task<bool> confirmTotpBind(QString code);
    QCoro::Task<bool> unbindTotp();
    QCoro::Task<ApiResult<Done>> bindEmail(QString email, QString code);
    QCoro::Task<ApiResult<Done>> bindPhone(QString countryCode, QString number, QString code);
    QCoro::Task<bool> unbindEmail();
    QCoro::Task<bool> unbindPhone();
    QCoro::Task<bool> unbindGoogleID();
    QCoro::Task<bool> unbindAppleID();
    QCoro::Task<ApiResult<bool>> bindGoogleIDWithResult();
    QCoro::Task<ApiResult<bool>> bindAppleIDWithResult();
    void cancelAppleBindAttempt();
    // Forgets the running Google attempt, which then ends as "canceled"; the browser stays open.
    void cancelGoogleBindAttempt();
    QCoro::Task<ApiResult<PasskeyChallenge>> authGetPasskeyBindChallenge(QString domain);
    QCoro::Task<bool> authBindPasskey(QString data, QString domain, QString sessionId);
    QCoro::Task<bool> authUnbindPasskey(QString passkeyId);
    // JSON of the products, or "error".
    QCoro::Task<QString> getStripeInfo();
    QCoro::Task<QString> getStripeLink(QString subscriptionType, QString productName);
    QCoro::Task<QString> getStripePortal();

    // The QR image bytes of `qrPng` (a data URL or base64, possibly encoded twice); none when the
    // text is not base64.
    static std::optional<QByteArray> decodeQrImage(const std::string& qrPng);

    // The TOTP enrolment image of the last getMFAQRcode (emptied when one starts).
    kit::Rx<QByteArray> totpQrImage;
    // Stripe products are loading.
    kit::Rx<bool> stripeLoading{false};

private:
    QCoro::Task<bool> runShared(UserInfoOptions options);
    QCoro::Task<bool> refreshOnce(UserInfoOptions options, std::function<void(bool)> fail);
    QCoro::Task<bool> retryAfterTokenRefresh(UserInfoOptions options, std::function<void(bool)> fail);
    QCoro::Task<> applyUserInfo(UserInfo user, int renameGeneration);
    QCoro::Task<bool> refreshAfter(const QString& what);
    void startRefresh(const QString& what);
    QString accessToken() const;

    UserModel& model_;
    UserRepository& repository_;
    QPointer<GrpcClient> client_;
    LanguageInfo* language_;
    doro::KvStore& store_;
    UserServicePorts ports_;

    std::optional<kit::Completer<bool>> inFlight_;
    quint64 inFlightId_ = 0;
    // Expires with the service: a refresh resumed after it (a reconnect or a call that ends at
    // shutdown) stops without touching it.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    bool lastFailureWasAuth_ = false;

    quint64 googleSeq_ = 0;
    std::optional<quint64> googleAttempt_;
    quint64 appleSeq_ = 0;
    std::optional<quint64> appleAttempt_;
};

}  // namespace net
