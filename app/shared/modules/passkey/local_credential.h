#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <optional>

namespace doro {

// One row of the credential table.
struct LocalCredential {
    std::optional<qint64> rowId;
    QString rpId;
    QString username;
    QString keyPairAlias;
    QByteArray keyId;
    QByteArray userHandle;
    bool authenticationRequired = true;
    bool strongboxRequired = false;
    qint64 keyUseCounter = 1;

    // The credential id as the manager keeps it: standard base64 of the key id, padded.
    QString credentialIdText() const { return QString::fromLatin1(keyId.toBase64()); }
};

// The prefix of every private key's alias in the secure store.
inline constexpr const char* kKeyPairAliasPrefix = "webauthn-prefix-";

// The columns read back, in this order.
inline constexpr const char* kCredentialColumns =
    "_id, rp_id, username, key_pair_alias, key_id, user_handle, authentication_required, strongbox_required, "
    "key_use_counter";

// A stored row (the columns above) as a credential; none when a value has the wrong type or a
// required one (rp id, alias, key id) is missing, so that a damaged row is skipped rather than
// misread.
std::optional<LocalCredential> credentialFromRow(const QVariantList& row);

}  // namespace doro
