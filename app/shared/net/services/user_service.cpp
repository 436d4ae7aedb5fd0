/*
 * Keeps the signed-in user's model and stored sign-in details in step with the manager, and runs
 * the account operations that change them. A refresh goes from getUserInfo through refreshOnce to
 * applyUserInfo, with one detour through a token refresh when the manager rejects the session.
 * Refreshes with default settings share one request through inFlight_, and coroutines on that path
 * test alive_ after waiting, because the service may be gone by then. Account operations call the
 * repository first, log a failure, and after success either wait for a refresh, start one in the
 * background or write the new value directly. Google and Apple bindings carry an attempt number,
 * so a late sign-in answer cannot bind for a cancelled or replaced attempt.
 */
#include "shared/net/services/user_service.h"

#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/models/user_model.h"
#include "shared/net/error_codes.h"
#include "shared/net/grpc_client.h"
#include "shared/net/interceptors/token_refresh_interceptor.h"
#include "shared/net/net_services.h"
#include "shared/net/repositories/auth_mapping.h"
#include "shared/net/repositories/user_mapping.h"
#include "shared/net/repositories/user_repository.h"
#include "shared/net/services/web_authn_util.h"

#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <exception>

namespace net {
namespace {

const QString kUserServiceTag = QStringLiteral("UserService");

QString text(const std::string& s) { return QString::fromStdString(s); }

void logInfo(const QString& m) { netInfo(m, kUserServiceTag); }
void logDebug(const QString& m) { netDebug(m, kUserServiceTag); }
void logError(const QString& m) { netError(m, kUserServiceTag); }

// A missing message or code is printed as empty text, so this can be used on a result without
// checking which fields are filled.
template <class T>
QString describe(const ApiResult<T>& r) {
    return QStringLiteral("message=%1 code=%2").arg(r.message.value_or(QString()), r.errorCode.value_or(QString()));
}

// Rethrows to recover the concrete type. GoogleAuthException is tried first so that its own text()
// is used, and a thrown value outside std::exception ends as "unknown error".
QString exceptionText(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const GoogleAuthException& g) {
        return g.text();
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {}
    return QStringLiteral("unknown error");
}

// Trimmed, padded with "=" to a multiple of 4, decoded strictly.
std::optional<QByteArray> decodeBase64(QByteArray text) {
    // Trimming comes before the length test, since a trailing newline would otherwise count
    // towards the multiple of 4. "QUI" has 3 characters, becomes "QUI=" and decodes to "AB".
    text = text.trimmed();
    while (text.size() % 4 != 0) text.append('=');
    // The strict option makes an illegal character fail the whole decoding instead of being
    // skipped, which is how callers tell base64 from other text.
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
    return decoded.decoded;
}

}  // namespace

// The model, the repository and the store are held by reference, and the language and the ports by
// plain pointer, so they must outlive the service. Only the client is a QPointer, which turns null
// when the client is destroyed; hence the repeated client_ checks.
UserService::UserService(UserModel& model, UserRepository& repository, GrpcClient* client, LanguageInfo* language,
                         doro::KvStore& store, UserServicePorts ports)
    : model_(model), repository_(repository), client_(client), language_(language), store_(store), ports_(ports) {}

QString UserService::appleServiceId() { return QStringLiteral(DORO_APPLE_SERVICE_ID); }

// The build setting supplies the bare host; the scheme and the path are added here.
QString UserService::appleRedirectUri() {
    return QStringLiteral("https://") + QStringLiteral(DORO_APPLE_REDIRECT_HOST) + QStringLiteral("/apple/redirect");
}

// A destroyed client gives the same empty answer as a missing token, so refreshOnce needs only one
// test for both.
QString UserService::accessToken() const {
    if (!client_) return {};
    return client_->services().tokens->accessToken();
}

// ----- the user-information refresh -----

QCoro::Task<bool> UserService::getUserInfo(UserInfoOptions options) {
    // onFailure is left out of the test on purpose: a caller that only adds a failure handler can
    // still join. A different retry count, a timeout or a barred token refresh needs a request of
    // its own.
    const bool shared = options.maxRetries == 1 && !options.timeout && options.allowTokenRefreshRetry;
    // The weak pointer lives in the coroutine frame, so it can still be read after the service is
    // destroyed. It has to be tested after a wait and before a member is touched.
    const std::weak_ptr<char> alive = alive_;
    if (shared && inFlight_) {
        logInfo(QStringLiteral("getUserInfo joined the refresh in flight"));
        // Copied into this frame because the owner empties inFlight_ before it completes the
        // completer.
        kit::Completer<bool> pending = *inFlight_;
        const bool result = co_await pending;
        // The owner also completes with false when the service has gone, so this test must come
        // before lastFailureWasAuth_ is read.
        if (alive.expired()) co_return false;
        if (!result && options.onFailure) options.onFailure(lastFailureWasAuth_);
        co_return result;
    }
    // Taken out first because options is moved into refreshOnce below.
    auto callerFailure = options.onFailure;
    // Records the kind of failure before telling the caller, so that callers that joined can be
    // given the same kind once the shared refresh ends.
    std::function<void(bool)> fail = [this, callerFailure](bool auth) {
        lastFailureWasAuth_ = auth;
        if (callerFailure) callerFailure(auth);
    };
    if (!shared) co_return co_await refreshOnce(std::move(options), std::move(fail));

    // Cleared so that an exception that never reaches fail is not reported to joined callers with
    // the kind of an earlier failure.
    lastFailureWasAuth_ = false;
    kit::Completer<bool> mine;
    // Published before the first wait, so a default call that arrives while this one is suspended
    // finds it and joins.
    inFlight_ = mine;
    const quint64 id = ++inFlightId_;
    bool result = false;
    // An exception must not leave here: inFlight_ would stay set with a completer nobody
    // completes, and later default calls would join it and wait forever.
    try {
        result = co_await refreshOnce(std::move(options), std::move(fail));
    } catch (...) {
        logError(QStringLiteral("getUserInfo failed: %1").arg(exceptionText(std::current_exception())));
    }
    // Completes through the local copy so that joined callers still wake up, and leaves the
    // members alone because they no longer exist.
    if (alive.expired()) {
        mine.complete(false);
        co_return false;
    }
    // The entry is removed before completing. A caller woken by complete() that asks again then
    // starts a new request instead of joining the finished one. The id test makes sure that only
    // this call's own entry is removed.
    if (inFlight_ && inFlightId_ == id) inFlight_.reset();
    mine.complete(result);
    co_return result;
}

// Makes one pass: connect if needed, require a token, fetch, apply. A false answer is also
// reported through fail, except when the service has gone. An authentication failure may be handed
// to retryAfterTokenRefresh, which calls back here once.
QCoro::Task<bool> UserService::refreshOnce(UserInfoOptions options, std::function<void(bool)> fail) {
    logInfo(QStringLiteral("getUserInfo started"));
    const std::weak_ptr<char> alive = alive_;
    if (!client_ || !client_->grpcConnected()) {
        if (client_ && client_->hasConfiguredEndpoint()) {
            // The outcome of the reconnect is read from the connection state below, so an
            // exception here needs no handling of its own.
            try {
                co_await client_->reconnect();
            } catch (...) {}
            if (alive.expired()) co_return false;
        }
        // client_ is tested again because it can become null during the reconnect.
        if (!client_ || !client_->grpcConnected()) {
            logInfo(QStringLiteral("getUserInfo: not connected to the manager"));
            fail(false);
            co_return false;
        }
    }
    if (accessToken().isEmpty()) {
        logInfo(QStringLiteral("getUserInfo: no access token stored"));
        fail(false);
        co_return false;
    }
    // Read before the request so that a rename made while it is under way can be noticed. If 4 is
    // read here and the model holds 5 when the answer arrives, applyUserInfo treats the fetched
    // name as outdated.
    const int generation = model_.renameGeneration;
    auto result = co_await repository_.userGet(options.maxRetries, options.timeout);
    if (alive.expired()) co_return false;
    if (!result.isSuccess) {
        const QString code = result.errorCode.value_or(QString());
        const bool auth = ErrorCodes::isAuthFailure(code);
        const bool hasRefresh = client_ && !client_->services().tokens->refreshToken().isEmpty();
        logInfo(QStringLiteral("getUserInfo failed code=%1 authFailure=%2 hasAccessToken=%3 hasRefreshToken=%4")
                    .arg(code)
                    .arg(auth)
                    .arg(!accessToken().isEmpty())
                    .arg(hasRefresh));
        // Comes before the authentication branch, so an aborted call neither triggers a token
        // refresh nor tells the caller that the session is lost, whatever its code.
        if (result.message.value_or(QString()).contains(QLatin1String("aborted"))) {
            fail(false);
            co_return false;
        }
        // On the second pass the option is false, so a repeated authentication failure falls
        // through to fail(auth) below.
        if (auth && options.allowTokenRefreshRetry) co_return co_await retryAfterTokenRefresh(options, fail);
        logError(QStringLiteral("getUserInfo failed: %1").arg(describe(result)));
        fail(auth);
        co_return false;
    }
    // applyUserInfo writes field by field, so values set before an exception stay in the model.
    // The failure is reported as false because the manager did accept the session.
    try {
        co_await applyUserInfo(net::toUserInfo(*result.data), generation);
        // applyUserInfo returns normally when the service disappears during one of its waits, so
        // that case has to be detected here.
        if (alive.expired()) co_return false;
    } catch (...) {
        logError(
            QStringLiteral("getUserInfo: applying the user failed: %1").arg(exceptionText(std::current_exception())));
        fail(false);
        co_return false;
    }
    co_return true;
}

// Refreshes the tokens and then runs refreshOnce a second time with the same retry count and
// timeout. A refused refresh is reported as an authentication failure.
QCoro::Task<bool> UserService::retryAfterTokenRefresh(UserInfoOptions options, std::function<void(bool)> fail) {
    try {
        const std::weak_ptr<char> alive = alive_;
        const bool refreshed = co_await TokenRefreshInterceptor::instance().refreshTokenForAuthFailure();
        if (alive.expired()) co_return false;
        logInfo(QStringLiteral("getUserInfo token refresh refreshed=%1").arg(refreshed));
        if (!refreshed) {
            fail(true);
            co_return false;
        }
        // Ends the recursion. Without it, a manager that keeps rejecting the new token would send
        // the two methods round in circles.
        options.allowTokenRefreshRetry = false;
        co_return co_await refreshOnce(std::move(options), fail);
    } catch (...) {
        logError(QStringLiteral("getUserInfo retry failed: %1").arg(exceptionText(std::current_exception())));
    }
    // Reached only from the catch above; the paths without an exception have already returned.
    fail(true);
    co_return false;
}

// Writes the fetched user to the model and the login storage, then updates local passkeys and
// access control. It can suspend twice on the passkey store, so a reader may see the first values
// updated while the later ones are still old.
QCoro::Task<> UserService::applyUserInfo(UserInfo user, int renameGeneration) {
    const QString username = user.username;
    const QString accountId = user.accountId;
    const bool renamedMeanwhile = model_.renameGeneration != renameGeneration;
    // Without this test an answer requested before a rename would overwrite the name that
    // renameUsernameWithResult has just stored.
    if (!renamedMeanwhile) doro::UserLoginStorage::setUser(username);
    model_.hasSubscription.set(user.subscription.hasSubscription);
    model_.accountId = accountId;
    // An empty id clears the model's value above but keeps the last stored one.
    if (!accountId.isEmpty()) doro::UserLoginStorage::setLastLoginAccountId(accountId);
    model_.applyFetchedUsername(username, renameGeneration);
    const QString method = doro::UserLoginStorage::getLastLoginMethod().value_or(QString());
    // The remembered account depends on the sign-in method: the username for "apple" and
    // "username", the display name for "passkey" further down. With other methods it is left as it
    // is.
    if ((method == QLatin1String("apple") || method == QLatin1String("username")) && !username.isEmpty())
        doro::UserLoginStorage::setLastLoginAccount(username);

    model_.hasPassword.set(user.hasPassword);
    model_.appleBound.set(user.appleBound);
    model_.googleBound.set(user.googleBound);
    model_.deviceLimit = user.deviceLimit;
    model_.mfaMethods.set(MfaMethods{user.totp, user.email, user.phoneNumber});
    model_.mfaEnabled.set(user.mfaEnabled);
    model_.allowRename.set(user.allowRename);
    model_.allowUpdateMfa.set(user.allowUpdateMfa);
    model_.allowDelete.set(user.allowDelete);
    model_.allowUpdatePassword.set(user.allowUpdatePassword);
    model_.passkeys.assign(user.passkeys);

    // The local passkey list is stored under the account id, so it is skipped when that id or the
    // last sign-in method is unknown.
    if (!method.isEmpty() && !accountId.isEmpty()) {
        const QString rpId = WebAuthnUtil::domain(ports_.manager ? ports_.manager->address() : QString());
        QStringList ids;
        for (const UserPasskey& p : user.passkeys)
            if (!p.credentialId.isEmpty()) ids << p.credentialId;
        // No value means that nothing was looked up, and the stored list stays. An empty set means
        // that nothing matched, and an empty list is stored.
        std::optional<QSet<QString>> matched;
        const std::weak_ptr<char> alive = alive_;
        if (ports_.passkeys) {
            auto matching = ports_.passkeys->matchingLocalCredentialIds(ids, rpId);
            matched = co_await std::move(matching);
            if (alive.expired()) co_return;
        } else logDebug(QStringLiteral("No local passkey store; local credentials not looked up"));
        if (matched) {
            // Goes through ids rather than the set to keep the manager's order: ids a, b, c with
            // matches {c, a} store a, c.
            QStringList local;
            for (const QString& id : ids)
                if (matched->contains(id)) local << id;
            doro::UserLoginStorage::setLastLoginLocalPasskeys(accountId, local, rpId);
        }
    }

    const QString displayName = user.displayName;
    model_.displayName.set(displayName);
    // Without a phone number the model keeps its previous country code.
    if (!user.phoneNumber.isEmpty()) model_.phoneCountryCode.set(user.phoneCountryCode);
    if (!displayName.isEmpty()) {
        const std::weak_ptr<char> alive = alive_;
        if (ports_.passkeys) {
            auto renaming = ports_.passkeys->updateMyUsername(displayName);
            co_await std::move(renaming);
            if (alive.expired()) co_return;
        } else logDebug(QStringLiteral("No local passkey store; local credentials not renamed"));
        if (method == QLatin1String("passkey")) doro::UserLoginStorage::setLastLoginAccount(displayName);
    }
    // Runs last, so it is not reached if the service disappears during one of the passkey waits
    // above.
    if (ports_.accessControl) ports_.accessControl->applyUserAccess(user);
    else logDebug(QStringLiteral("No access-control model; traffic policy not updated"));
}

// Only sends the request; no model value or stored sign-in detail is changed here.
QCoro::Task<ApiResult<Done>> UserService::logOut() { co_return doneOf(co_await repository_.userLogout()); }

// ----- account operations -----

QCoro::Task<bool> UserService::refreshAfter(const QString& what) {
    // The refresh result is dropped on purpose. The account operation has already succeeded, so
    // the answer stays true even if the refresh fails.
    co_await getUserInfo();
    logDebug(QStringLiteral("%1: user refreshed").arg(what));
    co_return true;
}

// Does not wait: the caller gets its answer while the model may still show the old state.
void UserService::startRefresh(const QString& what) {
    logDebug(QStringLiteral("%1: user refresh started").arg(what));
    kit::spawn(getUserInfo(), QStringLiteral("getUserInfo"));
}

QCoro::Task<ApiResult<bool>> UserService::renameUsernameWithResult(QString name) {
    auto r = co_await repository_.renameUser(name);
    if (!r.isSuccess) {
        logError(QStringLiteral("renameUser failed: %1").arg(describe(r)));
        co_return ApiResult<bool>::failure(r.message.value_or(QString()), r.reason, r.errorCode);
    }
    // The accepted name is written directly, without a refresh. A refresh already under way is
    // kept from storing the old name by the generation check in applyUserInfo.
    doro::UserLoginStorage::setUser(name);
    model_.applyLocalRename(name);
    co_return ApiResult<bool>::success(true);
}

// Starts no refresh, so model_.hasPassword is not updated by this call.
QCoro::Task<ApiResult<Done>> UserService::setPassword(QString password) {
    auto r = co_await repository_.setPassword(std::move(password));
    if (!r.isSuccess) logError(QStringLiteral("setPassword failed: %1").arg(describe(r)));
    co_return doneOf(r);
}

QCoro::Task<UserDeleteResult> UserService::userDelete() {
    auto r = co_await repository_.userDelete();
    if (!r.isSuccess) {
        logError(QStringLiteral("userDelete failed: %1").arg(describe(r)));
        UserDeleteResult failed;
        // Only this code gets a text to show; other failures return without a message. Without a
        // language object the translation key itself is returned.
        if (r.errorCode.value_or(QString()) == QLatin1String("shared.resource.in_use"))
            failed.message = language_ ? language_->translate(QStringLiteral("userDeletionFailedHasSubscription"))
                                       : QStringLiteral("userDeletionFailedHasSubscription");
        co_return failed;
    }
    // Done only after the manager has confirmed the deletion. The flush is awaited before success
    // is reported.
    store_.remove(QString::fromLatin1(doro::UserLoginStorage::kLastLoginMethod));
    store_.remove(QString::fromLatin1(doro::UserLoginStorage::kLastLoginAccount));
    co_await store_.flush();
    co_return UserDeleteResult{std::nullopt, true};
}

// Waits for the refresh, so when that succeeds the model already holds the new MFA state as the
// caller continues.
QCoro::Task<bool> UserService::enableMfa() {
    auto r = co_await repository_.enableMfa();
    if (!r.isSuccess) {
        logError(QStringLiteral("enableMfa failed: %1").arg(describe(r)));
        co_return false;
    }
    co_return co_await refreshAfter(QStringLiteral("enableMfa"));
}

QCoro::Task<bool> UserService::disableMfa() {
    auto r = co_await repository_.disableMfa();
    if (!r.isSuccess) {
        logError(QStringLiteral("disableMfa failed: %1").arg(describe(r)));
        co_return false;
    }
    co_return co_await refreshAfter(QStringLiteral("disableMfa"));
}

std::optional<QByteArray> UserService::decodeQrImage(const std::string& qrPng) {
    QByteArray text = QByteArray::fromStdString(qrPng);
    // Keeps what follows the last comma, which base64 itself never contains:
    // "data:image/png;base64,QUI=" becomes "QUI=". With no comma, lastIndexOf gives -1 and mid(0)
    // keeps the whole text.
    if (text.startsWith("data:image")) text = text.mid(text.lastIndexOf(',') + 1);
    auto bytes = decodeBase64(text);
    if (!bytes) return std::nullopt;
    // A result that still begins with this text is taken to be base64 and decoded a second time.
    // If that fails, the whole answer is none.
    if (bytes->startsWith("iVBORw0KG")) bytes = decodeBase64(*bytes);
    return bytes;
}

QCoro::Task<bool> UserService::getMFAQRcode() {
    // Emptied before the request so that a failure does not leave the previous enrolment image on
    // display.
    totpQrImage.set(QByteArray());
    auto r = co_await repository_.mfaQRGet();
    if (!r.isSuccess) {
        logError(QStringLiteral("mfaQRGet failed: %1").arg(describe(r)));
        co_return false;
    }
    // Decoded before the model is touched, so an unusable image leaves the earlier secret and
    // issuer in place.
    const auto image = decodeQrImage(r.data->qr_png());
    if (!image) {
        logError(QStringLiteral("mfaQRGet: the QR image is not base64 (length %1)").arg(r.data->qr_png().size()));
        co_return false;
    }
    totpQrImage.set(*image);
    model_.totpSecret.set(text(r.data->secret()));
    model_.totpIssuer = text(r.data->issuer());
    logInfo(QStringLiteral("mfaQRGet issuer=%1 secret=<hidden>").arg(model_.totpIssuer));
    co_return true;
}

// Reports the manager's verdict only; the MFA fields of the model change with a later refresh.
QCoro::Task<bool> UserService::confirmTotpBind(QString code) {
    auto r = co_await repository_.mfaBind(std::move(code));
    if (!r.isSuccess) logError(QStringLiteral("mfaBind failed: %1").arg(describe(r)));
    co_return r.isSuccess;
}

QCoro::Task<bool> UserService::unbindTotp() {
    auto r = co_await repository_.mfaUnbind();
    if (!r.isSuccess) {
        logError(QStringLiteral("unbindMFAConfirm failed: %1").arg(describe(r)));
        co_return false;
    }
    // Started, not awaited: true means that the manager removed the binding, not that the model
    // shows it yet.
    startRefresh(QStringLiteral("unbindMFAConfirm"));
    co_return true;
}

QCoro::Task<ApiResult<Done>> UserService::bindEmail(QString email, QString code) {
    auto r = co_await repository_.bindEmail(std::move(email), std::move(code));
    if (!r.isSuccess) {
        logError(QStringLiteral("bindEmail failed: %1").arg(describe(r)));
        co_return ApiResult<Done>::failure(r.message.value_or(QString()), r.reason, r.errorCode);
    }
    // Awaited so that a successful refresh has put the new address in the model before the caller
    // goes on. The answer comes from r and does not depend on the refresh.
    co_await refreshAfter(QStringLiteral("bindEmail"));
    co_return doneOf(r);
}

QCoro::Task<ApiResult<Done>> UserService::bindPhone(QString countryCode, QString number, QString code) {
    logDebug(QStringLiteral("bindPhone countryCode=%1 number=%2").arg(countryCode, number));
    auto r = co_await repository_.bindPhone(std::move(countryCode), std::move(number), std::move(code));
    if (!r.isSuccess) {
        logError(QStringLiteral("bindPhone failed: %1").arg(describe(r)));
        co_return ApiResult<Done>::failure(r.message.value_or(QString()), r.reason, r.errorCode);
    }
    co_await refreshAfter(QStringLiteral("bindPhone"));
    co_return doneOf(r);
}

QCoro::Task<bool> UserService::unbindEmail() {
    auto r = co_await repository_.unbindEmail();
    if (!r.isSuccess) {
        logError(QStringLiteral("unbindEmail failed: %1").arg(describe(r)));
        co_return false;
    }
    startRefresh(QStringLiteral("unbindEmail"));
    co_return true;
}

QCoro::Task<bool> UserService::unbindPhone() {
    auto r = co_await repository_.unbindPhone();
    if (!r.isSuccess) {
        logError(QStringLiteral("unbindPhone failed: %1").arg(describe(r)));
        co_return false;
    }
    // Runs in the background, so the old number can still be in the model when this method
    // returns.
    startRefresh(QStringLiteral("unbindPhone"));
    co_return true;
}

QCoro::Task<bool> UserService::unbindGoogleID() {
    auto r = co_await repository_.unbindGoogle();
    if (!r.isSuccess) {
        logError(QStringLiteral("unbindGoogle failed: %1").arg(describe(r)));
        co_return false;
    }
    startRefresh(QStringLiteral("unbindGoogle"));
    co_return true;
}

QCoro::Task<bool> UserService::unbindAppleID() {
    auto r = co_await repository_.unbindAppleID();
    if (!r.isSuccess) {
        logError(QStringLiteral("unbindAppleId failed: %1").arg(describe(r)));
        co_return false;
    }
    startRefresh(QStringLiteral("unbindAppleId"));
    co_return true;
}

QCoro::Task<ApiResult<bool>> UserService::bindGoogleIDWithResult() {
    // The number identifies this call across its waits. If call 1 is waiting and call 2 starts,
    // googleAttempt_ becomes 2, and call 1 ends as "canceled" when its sign-in returns. The
    // sequence only counts up, so a cancelled number is not handed out again.
    const quint64 attempt = ++googleSeq_;
    googleAttempt_ = attempt;
    ApiResult<bool> answer;
    if (!ports_.google) {
        logError(QStringLiteral("bindGoogle: Google sign-in is not available"));
        answer = ApiResult<bool>::failure(QStringLiteral("Google sign-in is not available"));
    } else {
        try {
            const auto account = co_await ports_.google->signIn();
            const QString token = account ? account->idToken : QString();
            // Also true after cancelGoogleBindAttempt, since an empty optional differs from any
            // number. This is the last such test: once the bind request below is sent, a
            // cancellation no longer changes the answer.
            if (googleAttempt_ != attempt) {
                logInfo(QStringLiteral("bindGoogle: superseded by a newer attempt"));
                answer = ApiResult<bool>::failure(QString(), QStringLiteral("canceled"));
            } else if (!token.isEmpty()) {
                auto r = co_await repository_.bindGoogle(token);
                if (!r.isSuccess) {
                    logError(QStringLiteral("bindGoogle failed: %1").arg(describe(r)));
                    answer = ApiResult<bool>::failure(r.message.value_or(QString()), r.reason, r.errorCode);
                } else {
                    co_await refreshAfter(QStringLiteral("bindGoogle"));
                    answer = ApiResult<bool>::success(true);
                }
            } else {
                logInfo(QStringLiteral("bindGoogle: no ID token"));
                // A sign-in without a token fails with no text and no "canceled" reason, unlike a
                // superseded attempt.
                answer = ApiResult<bool>::failure(QString());
            }
        } catch (const GoogleAuthException& e) {
            logError(QStringLiteral("bindGoogle: %1").arg(e.text()));
            switch (e.type()) {
                // A sign-in already in progress is answered like a cancellation, with an empty
                // message, so the caller receives no error text for it.
                case GoogleAuthErrorType::canceled:
                case GoogleAuthErrorType::inProgress:
                    answer = ApiResult<bool>::failure(QString(), QStringLiteral("canceled"));
                    break;
                case GoogleAuthErrorType::serviceUnavailable:
                    answer = ApiResult<bool>::failure(e.text(), QStringLiteral("google_service_unavailable"));
                    break;
                default:
                    answer = ApiResult<bool>::failure(e.text());
                    break;
            }
        } catch (...) {
            const QString why = exceptionText(std::current_exception());
            logError(QStringLiteral("bindGoogle: %1").arg(why));
            answer = ApiResult<bool>::failure(why);
        }
    }
    // Clears only its own number. A newer attempt that has taken over must keep its entry, or it
    // would be treated as cancelled.
    if (googleAttempt_ == attempt) googleAttempt_.reset();
    co_return answer;
}

QCoro::Task<ApiResult<bool>> UserService::bindAppleIDWithResult() {
    const quint64 attempt = ++appleSeq_;
    appleAttempt_ = attempt;
    ApiResult<bool> answer;
    if (!ports_.apple) {
        logError(QStringLiteral("bindAppleId: Apple sign-in is not available"));
        answer = ApiResult<bool>::failure(QStringLiteral("Apple sign-in is not available"));
    } else {
        // Ends an earlier sign-in that is still pending. The new number is already set, so the
        // earlier call finds a mismatch if its signIn returns normally.
        ports_.apple->cancelAllPending();
        try {
            const auto result = co_await ports_.apple->signIn(appleServiceId(), appleRedirectUri());
            // Trimmed first, so a token of nothing but white space is treated as missing.
            const QString token = result ? result->trimmed() : QString();
            if (appleAttempt_ != attempt) {
                logInfo(QStringLiteral("bindAppleId: superseded or cancelled"));
                answer = ApiResult<bool>::failure(QString(), QStringLiteral("canceled"));
            } else if (!token.isEmpty()) {
                auto r = co_await repository_.bindAppleID(token);
                if (!r.isSuccess) {
                    logError(QStringLiteral("bindAppleId failed: %1").arg(describe(r)));
                    answer = ApiResult<bool>::failure(r.message.value_or(QString()), r.reason, r.errorCode);
                } else {
                    co_await refreshAfter(QStringLiteral("bindAppleId"));
                    answer = ApiResult<bool>::success(true);
                }
            } else {
                logError(QStringLiteral("bindAppleId: no identity token"));
                answer = ApiResult<bool>::failure(QString());
            }
        } catch (...) {
            const QString why = exceptionText(std::current_exception());
            logError(QStringLiteral("bindAppleId: %1").arg(why));
            answer = ApiResult<bool>::failure(why);
        }
    }
    if (appleAttempt_ == attempt) appleAttempt_.reset();
    co_return answer;
}

void UserService::cancelGoogleBindAttempt() { googleAttempt_.reset(); }

void UserService::cancelAppleBindAttempt() {
    // Cleared before the pending sign-in is cancelled, so a bind call resumed by the cancellation
    // already sees that its attempt is over.
    appleAttempt_.reset();
    if (ports_.apple) ports_.apple->cancelAllPending();
}

QCoro::Task<ApiResult<PasskeyChallenge>> UserService::authGetPasskeyBindChallenge(QString domain) {
    // The account id comes from the model, where applyUserInfo puts it after a successful fetch.
    auto r = co_await repository_.authGetPasskeyBindChallenge(std::move(domain), model_.accountId);
    if (!r.isSuccess) logError(QStringLiteral("authGetPasskeyBindChallenge failed: %1").arg(describe(r)));
    co_return mapApiResult<PasskeyChallenge>(r, toPasskeyChallenge);
}

QCoro::Task<bool> UserService::authBindPasskey(QString data, QString domain, QString sessionId) {
    // The repository takes domain, session id and data, while this method takes data, domain and
    // session id. All three are QString, so the compiler would not notice a swap.
    auto r = co_await repository_.authBindPasskey(std::move(domain), std::move(sessionId), std::move(data));
    if (!r.isSuccess) {
        logError(QStringLiteral("authBindPasskey failed: %1").arg(describe(r)));
        co_return false;
    }
    co_return co_await refreshAfter(QStringLiteral("authBindPasskey"));
}

QCoro::Task<bool> UserService::authUnbindPasskey(QString passkeyId) {
    // Here the account id comes first and the passkey id second; both are plain strings.
    auto r = co_await repository_.authUnbindPasskey(model_.accountId, std::move(passkeyId));
    if (!r.isSuccess) {
        logError(QStringLiteral("authUnbindPasskey failed: %1").arg(describe(r)));
        co_return false;
    }
    co_return co_await refreshAfter(QStringLiteral("authUnbindPasskey"));
}

QCoro::Task<QString> UserService::getStripeInfo() {
    // Set back to false by hand before each return, so a new exit path must do the same or the
    // loading state stays on.
    stripeLoading.set(true);
    auto r = co_await repository_.getStripeInfo();
    if (!r.isSuccess) {
        logError(QStringLiteral("getStripeInfo failed code=%1").arg(r.errorCode.value_or(QString())));
        stripeLoading.set(false);
        co_return QStringLiteral("error");
    }
    std::string json;
    if (!google::protobuf::util::MessageToJsonString(*r.data, &json).ok()) {
        logError(QStringLiteral("getStripeInfo: the products could not be written as JSON"));
        stripeLoading.set(false);
        co_return QStringLiteral("error");
    }
    QList<SubscriptionProduct> products = net::toSubscriptionProducts(*r.data);
    // An empty product list leaves the model's earlier products in place, though the JSON of the
    // new answer is still returned.
    if (!products.isEmpty()) {
        // Highest default price first; the stable sort keeps the manager's order among equal
        // prices. Prices 5, 20, 20 become 20, 20, 5 with the two 20s in their original order.
        std::stable_sort(products.begin(), products.end(),
                         [](const auto& a, const auto& b) { return a.defaultPrice > b.defaultPrice; });
        model_.subscriptionProducts.assign(std::move(products));
    }
    stripeLoading.set(false);
    co_return QString::fromStdString(json);
}

QCoro::Task<QString> UserService::getStripeLink(QString subscriptionType, QString productName) {
    auto r = co_await repository_.getStripeLink(std::move(subscriptionType), std::move(productName));
    if (!r.isSuccess) {
        logError(QStringLiteral("getStripeLink failed code=%1").arg(r.errorCode.value_or(QString())));
        // Failure is signalled in the text itself, so callers must compare with "error" before
        // using the result as a link.
        co_return QStringLiteral("error");
    }
    logInfo(QStringLiteral("getStripeLink succeeded"));
    co_return text(r.data->link());
}

QCoro::Task<QString> UserService::getStripePortal() {
    auto r = co_await repository_.getStripePortal();
    if (!r.isSuccess) {
        logError(QStringLiteral("getStripePortal failed code=%1").arg(r.errorCode.value_or(QString())));
        // Uses the same "error" text as getStripeLink, so the result must be checked before it is
        // opened as an address.
        co_return QStringLiteral("error");
    }
    logInfo(QStringLiteral("getStripePortal succeeded"));
    co_return text(r.data->url());
}

}  // namespace net
