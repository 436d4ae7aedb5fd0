#include "shared/common/auth/login_methods_cache_storage.h"

#include "shared/common/storage/kv_store.h"

#include <QVariantList>
#include <QVariantMap>

namespace pb = manager::v25::client;

std::optional<QString> LoginMethodsCacheStorage::cacheKey(const QString& address) {
    const QString normalized = address.trimmed().toLower();
    if (normalized.isEmpty()) return std::nullopt;
    return QString::fromLatin1(kKeyPrefix) + normalized;
}

void LoginMethodsCacheStorage::write(const QString& address, const pb::GlobalConfig_LoginMethods& methods) {
    const std::optional<QString> key = cacheKey(address);
    if (!key) return;
    QVariantList numbers;
    for (int m : methods.methods()) numbers << m;
    QVariantMap record;
    record.insert(QStringLiteral("selfRegistration"), methods.self_registration());
    record.insert(QStringLiteral("methods"), numbers);
    doro::KvStore::instance().write(*key, record);
}

std::optional<pb::GlobalConfig_LoginMethods> LoginMethodsCacheStorage::read(const QString& address) {
    const std::optional<QString> key = cacheKey(address);
    if (!key) return std::nullopt;
    const QVariant stored = doro::KvStore::instance().read(*key);
    if (!stored.isValid() || stored.metaType().id() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap record = stored.toMap();

    pb::GlobalConfig_LoginMethods out;
    for (const QVariant& element : record.value(QStringLiteral("methods")).toList()) {
        int number = -1;
        const int type = element.metaType().id();
        if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
            type == QMetaType::ULongLong) {
            number = element.toInt();
        } else {
            bool ok = false;
            const int parsed = element.toString().trimmed().toInt(&ok);
            if (ok) number = parsed;
        }
        if (number > 0 && pb::Auth_CredentialMethod_IsValid(number))
            out.add_methods(static_cast<pb::Auth_CredentialMethod>(number));
    }
    const QVariant self = record.value(QStringLiteral("selfRegistration"));
    out.set_self_registration(self.metaType().id() == QMetaType::Bool && self.toBool());
    return out;
}
