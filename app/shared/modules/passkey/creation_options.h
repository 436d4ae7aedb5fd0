#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace doro {

// What make-credential needs, read from WebAuthn creation options.
struct MakeCredentialOptions {
    QString rpId;
    QString rpName;
    QByteArray userId;
    QString userName;
    QString userDisplayName;
};

// Creation options turned into make-credential options and the collected client data.
struct PreparedCreation {
    MakeCredentialOptions options;
    QByteArray clientDataJson;
};

// `creation` is {"publicKey": options} from the manager; throws CredentialCreationError for
// options that cannot be used (no challenge, no rp id, no ES256 among the algorithms).
PreparedCreation prepareCreation(const QJsonObject& creation, const QString& origin);

}  // namespace doro
