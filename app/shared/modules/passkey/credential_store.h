#pragma once

#include "shared/modules/passkey/local_credential.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace doro {

class Database;

// A statement of the credential store failed.
class CredentialStoreError : public std::runtime_error {
public:
    explicit CredentialStoreError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The table `credential` of the passkey database. Every call throws CredentialStoreError when
// the database fails; rows that cannot be read are skipped with a log line.
class CredentialStore {
public:
    static constexpr const char* kFileName = "webauthn.db";

    explicit CredentialStore(std::shared_ptr<Database> database);

    QCoro::Task<QList<LocalCredential>> listByRpId(QString rpId);
    QCoro::Task<std::optional<LocalCredential>> findByKeyId(QByteArray keyId);
    // The new row id.
    QCoro::Task<qint64> insert(LocalCredential credential);
    QCoro::Task<> updateUsername(qint64 rowId, QString username);
    QCoro::Task<> deleteByRowId(qint64 rowId);

private:
    QCoro::Task<> ensureSchema();

    std::shared_ptr<Database> database_;
    bool schemaReady_ = false;
};

}  // namespace doro
