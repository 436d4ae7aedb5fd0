#pragma once

#include "shared/modules/passkey/creation_options.h"
#include "shared/modules/passkey/local_credential.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace doro {

class CredentialStore;
class SecureStore;
class UserVerifier;

// The packed self attestation of a new credential.
struct MadeCredential {
    QByteArray credentialId;
    QByteArray authenticatorData;
    QByteArray attestationObject;
};

// A software WebAuthn authenticator: credential records in the credential store, private keys
// (P-256, PKCS#8) only in the secure store, the user verified by the operating system before
// anything is made. Failures throw CredentialCreationError or PasskeyPlatformError.
class SoftwareAuthenticator {
public:
    // `secure` and `verifier` may be null: nothing can then be made.
    SoftwareAuthenticator(CredentialStore& store, SecureStore* secure, UserVerifier* verifier);

    QCoro::Task<QList<LocalCredential>> credentials(QString rpId);
    QCoro::Task<std::optional<LocalCredential>> findByKeyId(QByteArray keyId);
    QCoro::Task<> rename(LocalCredential credential, QString username);
    // Deletes the row and its private key.
    QCoro::Task<> remove(LocalCredential credential);
    QCoro::Task<bool> canVerifyUser();

    // Verifies the user (`reason`, `title` for the prompt), makes the key pair, stores the key and
    // the row, and returns the attestation over `clientDataJson`. Leaves nothing when it fails.
    QCoro::Task<MadeCredential> makeCredential(PreparedCreation prepared, QString reason, QString title);

private:
    CredentialStore& store_;
    SecureStore* secure_;
    UserVerifier* verifier_;
};

}  // namespace doro
