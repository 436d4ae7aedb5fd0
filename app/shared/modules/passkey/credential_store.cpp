/*
 * Keeps the local credentials in one SQL table. Each public call first awaits ensureSchema, then
 * runs a single statement with bound values and passes the result through check, which turns a
 * failure into CredentialStoreError. Reads go on through credentials, which drops rows that
 * credentialFromRow refuses.
 */
#include "shared/modules/passkey/credential_store.h"

#include "shared/common/database/database.h"

#include "kit/log.h"

namespace doro {

namespace {

const QString kCredentialStoreTag = QStringLiteral("WebAuthnUtil");

void check(const SqlResult& r, const char* what) {
    if (!r.ok) throw CredentialStoreError(QString::fromLatin1(what) + QStringLiteral(": ") + r.error);
}

QList<LocalCredential> credentials(const SqlResult& r) {
    QList<LocalCredential> out;
    for (const QVariantList& row : r.rows) {
        // One damaged row costs only itself; the others are still returned. The log line leaves
        // out the row's content.
        if (auto c = credentialFromRow(row)) out << *c;
        else kit::log(kit::LogLevel::Warning, kCredentialStoreTag, QStringLiteral("unreadable credential row skipped"));
    }
    return out;
}

}  // namespace

CredentialStore::CredentialStore(std::shared_ptr<Database> database) : database_(std::move(database)) {}

QCoro::Task<> CredentialStore::ensureSchema() {
    // The flag is set only after the transaction succeeds, so a failed attempt is repeated by the
    // next call. IF NOT EXISTS makes running the statements again harmless, also when two first
    // calls overlap.
    if (schemaReady_) co_return;
    if (!database_) throw CredentialStoreError(QStringLiteral("no database"));
    // The UNIQUE columns mean that inserting an alias or key id already stored fails, and insert
    // then throws.
    QList<SqlStatement> schema{
        {QStringLiteral("CREATE TABLE IF NOT EXISTS credential ("
                        "_id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "rp_id TEXT NOT NULL, "
                        "username TEXT, "
                        "key_pair_alias TEXT NOT NULL UNIQUE, "
                        "key_id BLOB NOT NULL UNIQUE, "
                        "user_handle BLOB, "
                        "authentication_required INTEGER, "
                        "strongbox_required INTEGER, "
                        "key_use_counter INTEGER DEFAULT 1)"),
         {}},
        {QStringLiteral("CREATE INDEX IF NOT EXISTS credential_rp_id ON credential (rp_id)"), {}},
        {QStringLiteral("CREATE INDEX IF NOT EXISTS credential_rp_id_username ON credential (rp_id, username)"), {}},
    };
    const SqlResult r = co_await database_->transaction(std::move(schema));
    check(r, "create table");
    schemaReady_ = true;
}

QCoro::Task<QList<LocalCredential>> CredentialStore::listByRpId(QString rpId) {
    co_await ensureSchema();
    const QVariantList values{rpId};
    // Only the fixed column list is put into the SQL text; the rp id is bound. Ordering by _id
    // gives the order of insertion.
    auto query = database_->exec(
        QStringLiteral("SELECT %1 FROM credential WHERE rp_id = ? ORDER BY _id").arg(QLatin1String(kCredentialColumns)),
        values);
    const SqlResult r = co_await std::move(query);
    check(r, "list");
    co_return credentials(r);
}

QCoro::Task<std::optional<LocalCredential>> CredentialStore::findByKeyId(QByteArray keyId) {
    co_await ensureSchema();
    const QVariantList values{keyId};
    auto query = database_->exec(
        QStringLiteral("SELECT %1 FROM credential WHERE key_id = ?").arg(QLatin1String(kCredentialColumns)), values);
    const SqlResult r = co_await std::move(query);
    check(r, "find");
    const QList<LocalCredential> found = credentials(r);
    // Empty both when no row matches and when the matching row was unreadable and skipped, so a
    // caller cannot tell the two apart.
    if (found.isEmpty()) co_return std::nullopt;
    co_return found.first();
}

QCoro::Task<qint64> CredentialStore::insert(LocalCredential c) {
    co_await ensureSchema();
    // The order must match the column list in the statement below. The row id is left out because
    // the database assigns it, and the flags are stored as 1 or 0.
    const QVariantList values{c.rpId,
                              c.username,
                              c.keyPairAlias,
                              c.keyId,
                              c.userHandle,
                              c.authenticationRequired ? 1 : 0,
                              c.strongboxRequired ? 1 : 0,
                              c.keyUseCounter};
    auto query = database_->exec(
        QStringLiteral("INSERT INTO credential (rp_id, username, key_pair_alias, key_id, user_handle, "
                       "authentication_required, strongbox_required, key_use_counter) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        values);
    const SqlResult r = co_await std::move(query);
    check(r, "insert");
    co_return r.lastInsertId.toLongLong();
}

QCoro::Task<> CredentialStore::updateUsername(qint64 rowId, QString username) {
    co_await ensureSchema();
    // Bound by position: the new name fills the first placeholder, the row id the second.
    const QVariantList values{username, rowId};
    auto query = database_->exec(QStringLiteral("UPDATE credential SET username = ? WHERE _id = ?"), values);
    check(co_await std::move(query), "update");
}

QCoro::Task<> CredentialStore::deleteByRowId(qint64 rowId) {
    co_await ensureSchema();
    const QVariantList values{rowId};
    auto query = database_->exec(QStringLiteral("DELETE FROM credential WHERE _id = ?"), values);
    // Matching no row is not an error in SQL, so deleting an id that is already gone ends
    // normally.
    check(co_await std::move(query), "delete");
}

}  // namespace doro
