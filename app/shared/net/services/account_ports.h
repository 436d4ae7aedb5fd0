#pragma once

#include "shared/models/user_info.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <string>

namespace net {

// What the account services use of the rest of the app, one small interface per job, registered
// in kit::Deps under the interface type. Each service takes them by constructor; an interface
// that is not registered is handed over as null and its service refuses that one job.

// Shows a verification code that a test set-up of the manager sent back.
class TestCodeDialog {
public:
    virtual ~TestCodeDialog() = default;
    virtual void show(const QString& code) = 0;
};

// The local passkey credentials of this machine.
class LocalPasskeyStore {
public:
    virtual ~LocalPasskeyStore() = default;
    // Those of `credentialIds` that also exist locally for `rpId`; none when the store failed.
    virtual QCoro::Task<std::optional<QSet<QString>>> matchingLocalCredentialIds(QStringList credentialIds,
                                                                                 QString rpId) = 0;
    // Renames the user's local passkey credentials; errors are only logged.
    virtual QCoro::Task<> updateMyUsername(QString name) = 0;
};

// The access-control model: takes the traffic policy, used traffic and subscription dates of a
// fetched user and notifies its observers once.
class AccessControlSink {
public:
    virtual ~AccessControlSink() = default;
    virtual void applyUserAccess(const UserInfo& user) = 0;
};

// ----- the desktop Google and Apple sign-ins -----

enum class GoogleAuthErrorType { canceled, serviceUnavailable, invalidToken, inProgress, unknown };

QString googleAuthErrorTypeName(GoogleAuthErrorType type);

class GoogleAuthException : public std::exception {
public:
    GoogleAuthException(GoogleAuthErrorType type, QString cause);
    GoogleAuthErrorType type() const { return type_; }
    const QString& cause() const { return cause_; }
    // "GoogleAuthException(type: <type>, cause: <cause>)"
    QString text() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    GoogleAuthErrorType type_;
    QString cause_;
    std::string what_;
};

struct GoogleSignInAccount {
    QString idToken;
    QString email;
    QString name;
};

class GoogleAuthService {
public:
    virtual ~GoogleAuthService() = default;
    // The signed-in account, none when the user cancelled; throws GoogleAuthException.
    virtual QCoro::Task<std::optional<GoogleSignInAccount>> signIn() = 0;
};

class AppleSignIn {
public:
    virtual ~AppleSignIn() = default;
    // The identity token (none when absent); throws std::exception whose text says why the
    // sign-in did not start or did not finish ("用户取消登录", "其他登录已完成", ...).
    virtual QCoro::Task<std::optional<QString>> signIn(QString serviceId, QString redirectUri) = 0;
    // Fails every pending sign-in with "其他登录已完成".
    virtual void cancelAllPending() = 0;
};

}  // namespace net
