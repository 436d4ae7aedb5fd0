/*
 * Keeps one attribution record, the current platform and a referrer mark under three separate keys
 * of the key-value store. write() stamps the record with the capture time, and read() checks that
 * stamp, dropping a record that is too old. The platform has its own key so that
 * readForRegistration() can still report it after the record is gone.
 */
#include "shared/common/attribution/registration_attribution_storage.h"

#include "shared/common/storage/kv_store.h"

#include "kit/clock.h"

namespace doro {
namespace {

KvStore& store() { return KvStore::instance(); }
QString key(const char* k) { return QString::fromLatin1(k); }

}  // namespace

void RegistrationAttributionStorage::write(const RegistrationAttribution& record) {
    setCurrentPlatform(record.platform());
    OrderedMap map = record.toJson();
    map.insert(QStringLiteral("captured_at"), kit::Clock::instance().now().toUTC().toString(Qt::ISODateWithMs));
    store().write(key(kRecordKey), QVariant::fromValue(map));
}

std::optional<RegistrationAttribution> RegistrationAttributionStorage::read() {
    const QVariant stored = store().readOrdered(key(kRecordKey));
    // A missing value or one of another type reads as none and is left in place; only a map with a
    // bad, absent or expired capture time reaches clear() below.
    if (stored.metaType() != QMetaType::fromType<OrderedMap>()) return std::nullopt;
    const QVariant captured = stored.value<OrderedMap>().value(QStringLiteral("captured_at"));
    if (captured.typeId() == QMetaType::QString) {
        const QDateTime at = QDateTime::fromString(captured.toString(), Qt::ISODateWithMs);
        if (at.isValid() && isWithinValidityPeriod(at)) return RegistrationAttribution::fromJson(stored);
    }
    clear();
    return std::nullopt;
}

std::optional<RegistrationAttribution> RegistrationAttributionStorage::readForRegistration() {
    if (auto record = read()) return record;
    // clear() removes only the record's key, so the platform survives an expiry that read() has
    // just found.
    const QVariant platform = store().read(key(kCurrentPlatformKey));
    if (platform.typeId() == QMetaType::QString && !platform.toString().isEmpty())
        return RegistrationAttribution(platform.toString(), {}, {}, {}, {}, {});
    return std::nullopt;
}

bool RegistrationAttributionStorage::isWithinValidityPeriod(const QDateTime& capturedAt) {
    // The end is exclusive: 604,799 seconds after capture the record is valid, at 604,800 it has
    // expired.
    return kit::Clock::instance().now().toUTC() < capturedAt.toUTC().addSecs(kValiditySeconds);
}

void RegistrationAttributionStorage::clear() { store().remove(key(kRecordKey)); }

void RegistrationAttributionStorage::setCurrentPlatform(const QString& platform) {
    store().write(key(kCurrentPlatformKey), AttributionPlatform::normalize(platform));
}

bool RegistrationAttributionStorage::googlePlayReferrerHandled() {
    const QVariant v = store().read(key(kReferrerHandledKey));
    // An absent value or one that is not a boolean counts as not handled.
    return v.typeId() == QMetaType::Bool && v.toBool();
}

void RegistrationAttributionStorage::markGooglePlayReferrerHandled() { store().write(key(kReferrerHandledKey), true); }

}  // namespace doro
