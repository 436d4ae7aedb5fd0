/*
 * Maps fixed key names to typed reads and writes on the default key-value container, except for
 * the two tokens, which go through TokenStore. Readers check the stored type and treat a value of
 * another type as absent instead of converting it. Nothing is cached here, so each call sees the
 * current state of the stores. Plain setters return without waiting, while the coroutines that
 * remove keys end with a flush. initSecureTokens() has to run before the tokens of an earlier
 * session can be read from the secure store.
 */
#include "shared/common/storage/user_login_storage.h"

#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/ordered_json.h"
#include "shared/common/storage/secure_store.h"
#include "shared/common/storage/token_store.h"

#include "kit/async.h"
#include "kit/clock.h"

#include <QLocale>
#include <QPointer>

namespace doro {
namespace {

KvStore& store() { return KvStore::instance(); }
QString key(const char* k) { return QString::fromLatin1(k); }

// The fallback replaces a value that is not a string, not an empty one: a stored "" comes back as
// "".
QString text(const char* k, const QString& fallback = {}) {
    const QVariant v = store().read(key(k));
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}
// Keeps a stored empty string apart from no string at all: "" gives an optional that holds "",
// anything but a string gives none.
std::optional<QString> optionalText(const char* k) {
    const QVariant v = store().read(key(k));
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}
void put(const char* k, const QVariant& value) { store().write(key(k), value); }

}  // namespace

QCoro::Task<> UserLoginStorage::initSecureTokens(std::unique_ptr<SecureStore> secure) {
    // Null selects the keychain, so passing null does not mean running without a secure store.
    if (!secure) secure = makeKeychainSecureStore();
    co_await TokenStore::instance().open(store(), std::move(secure));
}

QCoro::Task<> UserLoginStorage::secureTokensReady() { co_await TokenStore::instance().whenOpen(); }

QString UserLoginStorage::getAccessToken() { return TokenStore::instance().value(key(kAccessToken)); }
// An empty token clears the entry: TokenStore then removes the secure copy instead of writing an
// empty one.
void UserLoginStorage::setAccessToken(const QString& token) {
    TokenStore::instance().setValue(key(kAccessToken), token);
}
QString UserLoginStorage::getRefreshToken() { return TokenStore::instance().value(key(kRefreshToken)); }
void UserLoginStorage::setRefreshToken(const QString& token) {
    TokenStore::instance().setValue(key(kRefreshToken), token);
}
QString UserLoginStorage::getUser() { return text(kUserName); }
void UserLoginStorage::setUser(const QString& name) { put(kUserName, name); }

QString UserLoginStorage::getNetworkID() { return text(kSelectedNetwork); }
void UserLoginStorage::setNetwork(const QString& id) { put(kSelectedNetwork, id); }
QString UserLoginStorage::getNetworkName() { return text(kSelectedNetworkName); }
void UserLoginStorage::setNetworkName(const QString& name) { put(kSelectedNetworkName, name); }
QString UserLoginStorage::getServerID() { return text(kSelectedServer); }
void UserLoginStorage::setServerId(const QString& id) { put(kSelectedServer, id); }
QString UserLoginStorage::getServerName() { return text(kSelectedServerName); }
void UserLoginStorage::setServerName(const QString& name) { put(kSelectedServerName, name); }
// Only a stored boolean counts: the text "true" or the number 1 reads as false.
bool UserLoginStorage::getServerAutoSelect() {
    const QVariant v = store().read(key(kSelectedServerAutoSelect));
    return v.typeId() == QMetaType::Bool && v.toBool();
}
void UserLoginStorage::setServerAutoSelect(bool on) { put(kSelectedServerAutoSelect, on); }

void UserLoginStorage::setConnectedNodeName(const QString& name, const QString& nodeId) {
    const QString n = name.trimmed();
    const QString id = nodeId.trimmed();
    if (n.isEmpty() || id.isEmpty()) return;
    // The whole map is read, extended and written back, with no await in between that could let
    // another change slip in. The ordered read keeps the order of the entries already there, and a
    // stored value of any other type is replaced by a new map.
    const QVariant stored = store().readOrdered(key(kConnectedNodeNameCache));
    OrderedMap map = stored.metaType() == QMetaType::fromType<OrderedMap>() ? stored.value<OrderedMap>() : OrderedMap();
    map.insert(id, n);
    store().write(key(kConnectedNodeNameCache), QVariant::fromValue(map));
}

QString UserLoginStorage::getConnectedNodeName(const QString& nodeId) {
    // The plain read is checked for a QVariantMap, the writer's ordered read for an OrderedMap:
    // the same object in two shapes. The id is compared as given, while the writer stores it
    // trimmed, so " n7 " is saved under "n7".
    const QVariant stored = store().read(key(kConnectedNodeNameCache));
    if (stored.typeId() != QMetaType::QVariantMap) return {};
    const QVariant v = stored.toMap().value(nodeId);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

void UserLoginStorage::setGrpcPubKey(const QString& k) { put(kGrpcPubKey, k); }
QCoro::Task<> UserLoginStorage::removePubKey() {
    store().remove(key(kGrpcPubKey));
    co_await store().flush();
}

QString UserLoginStorage::getPendingMfaGate() { return text(kPendingMfaGate); }
void UserLoginStorage::setPendingMfaGate(const QString& mode) { put(kPendingMfaGate, mode); }
QCoro::Task<> UserLoginStorage::clearPendingMfaGate() {
    store().remove(key(kPendingMfaGate));
    co_await store().flush();
}

void UserLoginStorage::setDeviceSerialNumberKey(const QString& id) { put(kDeviceSerialNumber, id); }
// An empty serial number counts as absent too, so the older key is also tried when the newer one
// holds "".
QString UserLoginStorage::getDeviceSerialNumber() {
    const QString current = text(kDeviceSerialNumber);
    if (!current.isEmpty()) return current;
    return text(kDeviceId);
}

void UserLoginStorage::setVersionIgnoreTimestamp() {
    // The cast fixes the stored type at 64 bits. A 32-bit int of milliseconds would overflow after
    // about 25 days, far short of the time since the epoch.
    put(kVersionIgnoreTimestamp, QVariant(qlonglong(kit::Clock::instance().nowMs())));
}

std::optional<QString> UserLoginStorage::getLastLoginMethod() { return optionalText(kLastLoginMethod); }
void UserLoginStorage::setLastLoginMethod(const QString& method) { put(kLastLoginMethod, method); }
std::optional<QString> UserLoginStorage::getLastLoginAccount() { return optionalText(kLastLoginAccount); }
void UserLoginStorage::setLastLoginAccount(const QString& account) { put(kLastLoginAccount, account); }
std::optional<QString> UserLoginStorage::getLastLoginAccountId() { return optionalText(kLastLoginAccountId); }
void UserLoginStorage::setLastLoginAccountId(const QString& id) { put(kLastLoginAccountId, id); }
std::optional<QString> UserLoginStorage::getLastLoginPhoneCountryCode() {
    return optionalText(kLastLoginPhoneCountryCode);
}
void UserLoginStorage::setLastLoginPhoneCountryCode(const QString& code) { put(kLastLoginPhoneCountryCode, code); }
std::optional<QString> UserLoginStorage::getLastLoginPhoneIsoCode() { return optionalText(kLastLoginPhoneIsoCode); }
void UserLoginStorage::setLastLoginPhoneIsoCode(const QString& code) { put(kLastLoginPhoneIsoCode, code); }
std::optional<QString> UserLoginStorage::getLastLoginAccountType() { return optionalText(kLastLoginAccountType); }
void UserLoginStorage::setLastLoginAccountType(const QString& type) { put(kLastLoginAccountType, type); }
std::optional<QString> UserLoginStorage::getLastPasskeyCredentialId() { return optionalText(kLastPasskeyCredentialId); }

void UserLoginStorage::setLastLoginLocalPasskeys(const QString& accountId, const QStringList& credentialIds,
                                                 const QString& rpId) {
    // Drops repeats but keeps the order: b, a, b becomes b, a.
    QStringList unique;
    for (const QString& id : credentialIds)
        if (!unique.contains(id)) unique << id;
    // An OrderedMap keeps the keys in the order inserted here, where a QVariantMap would sort
    // credentialIds before rpId. Each call replaces the whole earlier entry, including the
    // credentials of another account.
    OrderedMap map;
    map.insert(QStringLiteral("accountId"), accountId);
    map.insert(QStringLiteral("rpId"), rpId);
    map.insert(QStringLiteral("credentialIds"), unique);
    store().write(key(kLastLoginLocalPasskeys), QVariant::fromValue(map));
}

// Only the outer shape is checked. Callers have to check the entries inside the map themselves.
std::optional<QVariantMap> UserLoginStorage::getLastLoginLocalPasskeys() {
    const QVariant v = store().read(key(kLastLoginLocalPasskeys));
    if (v.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return v.toMap();
}

void UserLoginStorage::removeLastLoginMethod() { store().remove(key(kLastLoginMethod)); }
void UserLoginStorage::removeLastLoginAccount() { store().remove(key(kLastLoginAccount)); }
// Both codes describe one phone number's country, so they are removed together and neither is left
// to pair with a later value of the other.
void UserLoginStorage::removeLastLoginPhoneCountry() {
    store().remove(key(kLastLoginPhoneCountryCode));
    store().remove(key(kLastLoginPhoneIsoCode));
}
void UserLoginStorage::removeLastLoginAccountType() { store().remove(key(kLastLoginAccountType)); }

// All removals are started before the single flush, which then covers them together. A new
// last-login key has to be added to this list, or it outlives the snapshot. kLastLoginHasPasskey
// has no accessor in this class but is cleared as well.
QCoro::Task<> UserLoginStorage::clearLastLoginSnapshot() {
    for (const char* k :
         {kLastLoginMethod, kLastLoginAccount, kLastLoginAccountId, kLastLoginPhoneCountryCode, kLastLoginPhoneIsoCode,
          kLastLoginAccountType, kLastPasskeyCredentialId, kLastLoginLocalPasskeys, kLastLoginHasPasskey})
        store().remove(key(k));
    co_await store().flush();
}

// The tokens are cleared only after two awaited removals, so code that runs before this task has
// finished may still read the old session.
QCoro::Task<> UserLoginStorage::removeAll() {
    co_await removePubKey();
    co_await clearPendingMfaGate();
    AppVersionStorage::clearFeedbackDeviceInfoSnapshot();
    setAccessToken({});
    setRefreshToken({});
    for (const char* k : {kUserName, kSelectedNetwork, kSelectedNetworkName, kSelectedServer, kSelectedServerName,
                          kSelectedServerAutoSelect, kConnectedNodeNameCache})
        store().remove(key(k));
    // The token flush goes first because its sync may still remove container entries once the
    // secure store has answered. The flush after it covers those as well.
    co_await TokenStore::instance().flush();
    co_await store().flush();
}

QCoro::Task<bool> UserLoginStorage::waitForAccessToken() {
    if (!getAccessToken().isEmpty()) co_return true;
    // Settled by the first write of a token, or after one second without one.
    kit::Completer<bool> written;
    // Serves as context for the connection and the timer below. As a child of the token store it
    // is destroyed with it, which ends the wait with false instead of leaving the caller
    // suspended.
    auto* watch = new QObject(&TokenStore::instance());
    // The value is checked again because `changed` is also emitted when a token is cleared and for
    // both keys when open() finishes, even if nothing was found. A token loaded by open()
    // therefore ends the wait just as a written one does.
    QObject::connect(&TokenStore::instance(), &TokenStore::changed, watch, [written](const QString& k) mutable {
        if (k == key(kAccessToken) && !getAccessToken().isEmpty()) written.complete(true);
    });
    // Also runs after the deleteLater() below, when the wait is already settled, so the result
    // relies on the first completion being the one that counts.
    QObject::connect(watch, &QObject::destroyed, [written]() mutable { written.complete(false); });
    kit::Timer::singleShot(1000, watch, [written]() mutable { written.complete(!getAccessToken().isEmpty()); });
    // Taken before the await, since `watch` may be gone by the time the wait ends. It is then null
    // and the deletion is skipped.
    const QPointer<QObject> guard(watch);
    const bool ok = co_await written;
    // Deferred because the coroutine may resume from within one of the lambdas tied to `watch`,
    // where deleting it at once would destroy an object still in use.
    if (guard) guard->deleteLater();
    co_return ok;
}

// --- AppVersionStorage ---

QString AppVersionStorage::getLanguage() { return text(kSelectedLanguage, QStringLiteral("system")); }
void AppVersionStorage::setLanguage(const QString& language) { put(kSelectedLanguage, language); }
void AppVersionStorage::clearLanguage() { store().remove(key(kSelectedLanguage)); }

QString AppVersionStorage::resolveWebLanguage() { return resolveWebLanguage(QLocale::system()); }

QString AppVersionStorage::resolveWebLanguage(const QLocale& deviceLocale) {
    // Any stored text other than "system" is returned unchanged, without a check that it is "zh"
    // or "en".
    const QString language = getLanguage();
    if (language != QLatin1String("system")) return language;
    // Only the language counts, not script or territory: zh_TW and zh_CN both give "zh", while
    // de_DE gives "en".
    const QString code = QLocale::languageToCode(deviceLocale.language());
    return code.contains(QLatin1String("zh")) ? QStringLiteral("zh") : QStringLiteral("en");
}

QString AppVersionStorage::getAppVersion() { return text(kAppVersion); }
void AppVersionStorage::setAppVersion(const QString& version) { put(kAppVersion, version); }
void AppVersionStorage::setPrivacyPolicyAccepted() { put(kPrivacyPolicyAccepted, true); }

std::optional<QVariantMap> AppVersionStorage::getFeedbackDeviceInfoSnapshot() {
    const QVariant raw = store().read(key(kFeedbackDeviceInfoSnapshot));
    // The snapshot may be stored as a map or as JSON text. Text is parsed and accepted only if it
    // holds an object: "[1]" is valid JSON but gives none, as do empty and malformed text.
    // Converting to QVariantMap sorts the keys, so the order in the text is not passed on.
    if (raw.typeId() == QMetaType::QVariantMap) return raw.toMap();
    if (raw.typeId() != QMetaType::QString || raw.toString().isEmpty()) return std::nullopt;
    const std::optional<QVariant> decoded = OrderedJson::parse(raw.toString().toUtf8());
    if (!decoded || decoded->metaType() != QMetaType::fromType<OrderedMap>()) return std::nullopt;
    return decoded->value<OrderedMap>().toVariantMap();
}

void AppVersionStorage::setFeedbackDeviceInfoSnapshot(const QVariantMap& snapshot) {
    const std::optional<QByteArray> text = OrderedJson::serialize(snapshot);
    // A snapshot with a part that has no exact JSON form is dropped without notice, and the one
    // stored before stays.
    if (!text) return;
    put(kFeedbackDeviceInfoSnapshot, QString::fromUtf8(*text));
}

// The text is not checked here. If it is not a JSON object, the getter later returns none.
void AppVersionStorage::setFeedbackDeviceInfoSnapshotText(const QString& json) {
    put(kFeedbackDeviceInfoSnapshot, json);
}

void AppVersionStorage::clearFeedbackDeviceInfoSnapshot() { store().remove(key(kFeedbackDeviceInfoSnapshot)); }

}  // namespace doro
