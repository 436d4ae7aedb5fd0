#pragma once

#include "shared/modules/passkey/authenticator_data.h"
#include "shared/modules/passkey/local_credential.h"
#include "shared/net/services/account_ports.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class UserModel;

namespace net {
class ErrorToast;
class UserService;
}  // namespace net

namespace doro {

class DoroManager;
class SoftwareAuthenticator;

// Passkeys of this computer: the registration ceremony with the manager and the software
// authenticator, and the questions other screens ask about the local credentials. Queries used
// by other screens never throw: they log and answer none or do nothing.
class WebAuthnUtil : public net::LocalPasskeyStore {
public:
    // `manager` gives the relying-party id; `toast` shows the registration's error toasts (none:
    // only logged).
    WebAuthnUtil(UserModel& model, SoftwareAuthenticator& authenticator, DoroManager* manager, net::ErrorToast* toast);

    // The relying-party id of the current manager address.
    QString domain() const;

    // Binds a new passkey of this computer to the signed-in account; true when the manager took
    // it. Everything the attempt made locally is removed when it does not succeed.
    QCoro::Task<bool> startRegister(net::UserService& service);

    // Throws when the store fails.
    QCoro::Task<QList<LocalCredential>> getLocalCredentials(QString rpId);
    QCoro::Task<std::optional<QSet<QString>>> getMatchingLocalCredentialIds(QStringList credentialIds, QString rpId);
    QCoro::Task<> deleteCredentialById(QString credentialId);
    QCoro::Task<> updateUsernameByCredentialId(QString credentialId, QString name);
    static std::optional<QString> accountIdFromCredential(const LocalCredential& credential);
    // Passkey sign-in is switched off: logs and answers none.
    QCoro::Task<std::optional<QString>> loginIn(bool strictAccountMatch);

    // net::LocalPasskeyStore
    QCoro::Task<std::optional<QSet<QString>>> matchingLocalCredentialIds(QStringList credentialIds,
                                                                         QString rpId) override;
    QCoro::Task<> updateMyUsername(QString name) override;

private:
    QCoro::Task<bool> registerOnce(net::UserService& service, std::optional<QString>& rpId, QSet<qint64>& preexisting);
    QCoro::Task<> cleanUp(QString rpId, QSet<qint64> preexisting);
    void errorToast(const QString& key);

    UserModel& model_;
    SoftwareAuthenticator& authenticator_;
    DoroManager* manager_;
    net::ErrorToast* toast_;
};

}  // namespace doro
