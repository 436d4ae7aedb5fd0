/*
 * Turns a raw database row into a LocalCredential, or into nothing if it is damaged. The helpers
 * check the stored type before converting, and the caller then decides which values may be absent.
 */
#include "shared/modules/passkey/local_credential.h"

#include <QMetaType>

namespace doro {

namespace {

bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

std::optional<qint64> integer(const QVariant& v) {
    if (isNull(v)) return std::nullopt;
    const int type = v.metaType().id();
    // QVariant would also convert text such as "5" to a number, so the type is tested first and
    // such a value is refused.
    if (type != QMetaType::LongLong && type != QMetaType::Int && type != QMetaType::ULongLong &&
        type != QMetaType::UInt)
        return std::nullopt;
    bool ok = false;
    const qint64 value = v.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<QString> text(const QVariant& v) {
    // NULL becomes an empty value, while a wrong type gives nullopt.
    if (isNull(v)) return QString();
    if (v.metaType().id() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

std::optional<QByteArray> blob(const QVariant& v) {
    if (isNull(v)) return QByteArray();
    if (v.metaType().id() != QMetaType::QByteArray) return std::nullopt;
    return v.toByteArray();
}

}  // namespace

std::optional<LocalCredential> credentialFromRow(const QVariantList& row) {
    if (row.size() != 9) return std::nullopt;
    LocalCredential c;
    const auto rowId = integer(row[0]);
    const auto rpId = text(row[1]);
    const auto username = text(row[2]);
    const auto alias = text(row[3]);
    const auto keyId = blob(row[4]);
    const auto handle = blob(row[5]);
    if (!rowId || !rpId || !username || !alias || !keyId || !handle) return std::nullopt;
    // A NULL in a required column arrives here as empty and is refused; the username and user
    // handle may stay empty.
    if (rpId->isEmpty() || alias->isEmpty() || keyId->isEmpty()) return std::nullopt;
    c.rowId = rowId;
    c.rpId = *rpId;
    c.username = *username;
    c.keyPairAlias = *alias;
    c.keyId = *keyId;
    c.userHandle = *handle;
    const auto auth = integer(row[6]);
    const auto strongbox = integer(row[7]);
    const auto counter = integer(row[8]);
    // integer returns nullopt for NULL and for a wrong type alike, so isNull separates them: NULL
    // takes the default below, a wrong type rejects the row.
    if ((!isNull(row[6]) && !auth) || (!isNull(row[7]) && !strongbox) || (!isNull(row[8]) && !counter))
        return std::nullopt;
    c.authenticationRequired = auth.value_or(1) != 0;
    c.strongboxRequired = strongbox.value_or(0) != 0;
    c.keyUseCounter = counter.value_or(1);
    return c;
}

}  // namespace doro
