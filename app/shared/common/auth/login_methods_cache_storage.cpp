/*
 * Saves and restores the login methods of a manager address as a map in the key-value store. write
 * and read both build their key with cacheKey, so " ABC " and "abc" share one record, and a blank
 * address is skipped by both. Methods are stored as integers, and read drops the entries it does
 * not recognise instead of failing.
 */
#include "shared/common/auth/login_methods_cache_storage.h"

#include "shared/common/storage/kv_store.h"

#include <QVariantList>
#include <QVariantMap>

std::optional<QString> LoginMethodsCacheStorage::cacheKey(const QString& address) {
    const QString normalized = address.trimmed().toLower();
    if (normalized.isEmpty()) return std::nullopt;
    return QString::fromLatin1(kKeyPrefix) + normalized;
}

void LoginMethodsCacheStorage::write(const QString& address, const LoginMethods& methods) {
    const std::optional<QString> key = cacheKey(address);
    if (!key) return;
    QVariantList numbers;
    for (CredentialMethod m : methods.methods)
        if (m != CredentialMethod::unknown) numbers << int(m);
    QVariantMap record;
    record.insert(QStringLiteral("selfRegistration"), methods.selfRegistration);
    record.insert(QStringLiteral("methods"), numbers);
    doro::KvStore::instance().write(*key, record);
}

std::optional<LoginMethods> LoginMethodsCacheStorage::read(const QString& address) {
    const std::optional<QString> key = cacheKey(address);
    if (!key) return std::nullopt;
    const QVariant stored = doro::KvStore::instance().read(*key);
    // A value of another type gives none, whereas a map without "methods" gives a result with no
    // methods.
    if (!stored.isValid() || stored.metaType().id() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap record = stored.toMap();

    LoginMethods out;
    for (const QVariant& element : record.value(QStringLiteral("methods")).toList()) {
        int number = -1;
        const int type = element.metaType().id();
        if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
            type == QMetaType::ULongLong) {
            number = element.toInt();
        } else {
            bool ok = false;
            // Numbers stored as text are accepted: " 2 " is read as 2, and other text leaves -1
            // for the range check.
            const int parsed = element.toString().trimmed().toInt(&ok);
            if (ok) number = parsed;
        }
        // Checked before the cast; the bounds must remain the lowest and highest known methods.
        if (number >= int(CredentialMethod::usernamePassword) && number <= int(CredentialMethod::passkey))
            out.methods.append(CredentialMethod(number));
    }
    const QVariant self = record.value(QStringLiteral("selfRegistration"));
    // Only a stored boolean counts, so the text "true" or a missing entry reads as false.
    out.selfRegistration = self.metaType().id() == QMetaType::Bool && self.toBool();
    return out;
}
