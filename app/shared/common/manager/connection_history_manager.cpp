/*
 * Translates between manager addresses and the keys of the KvStore, holding no copy of its own, so
 * each call sees what the store holds at that moment. The getters check the stored type and fall
 * back to an empty list, an empty text, none or false. The setters hand their value to the store
 * and do not report whether it was accepted.
 */
#include "shared/common/manager/connection_history_manager.h"

#include "shared/common/storage/kv_store.h"

#include <QVariantList>

namespace doro {

ConnectionHistoryManager::ConnectionHistoryManager(KvStore& store) : store_(store) {}

KvStore& ConnectionHistoryManager::store() const { return store_; }

QString ConnectionHistoryManager::defaultManagerHost() {
    // The built-in default can be overridden for a run, for example to point at a local manager.
    const QString fromEnvironment = qEnvironmentVariable("DORO_DEFAULT_MANAGER_HOST").trimmed();
    return fromEnvironment.isEmpty() ? QStringLiteral(DORO_DEFAULT_MANAGER_HOST) : fromEnvironment;
}

QStringList ConnectionHistoryManager::getConnectionHistory() const {
    const QVariant stored = store().read(QLatin1String(kHistoryKey));
    QStringList history;
    // Absent or differently typed data counts as no history.
    if (stored.typeId() != QMetaType::QVariantList) return history;
    for (const QVariant& item : stored.toList()) history << item.toString();
    return history;
}

void ConnectionHistoryManager::addConnection(const QString& address) {
    QStringList history = getConnectionHistory();
    // Removing first keeps each address once: with A to F stored, adding C gives C, A, B, D, E, F,
    // while adding G drops F.
    history.removeAll(address);
    history.prepend(address);
    while (history.size() > kMaxHistory) history.removeLast();
    // The store turns the string list into the QVariantList that getConnectionHistory() accepts.
    store().write(QLatin1String(kHistoryKey), history);
}

void ConnectionHistoryManager::addLastConnection(const QString& address) {
    store().write(QLatin1String(kLastConnectionKey), address);
}

QString ConnectionHistoryManager::getSavedLastConnection() const {
    const QVariant v = store().read(QLatin1String(kLastConnectionKey));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QString ConnectionHistoryManager::getLastConnection() const {
    const QString saved = getSavedLastConnection();
    return saved.isEmpty() ? defaultManagerHost() : saved;
}

std::optional<bool> ConnectionHistoryManager::getUseTls(const QString& address) const {
    const QString a = address.trimmed();
    if (a.isEmpty()) return std::nullopt;
    const QVariant v = store().read(QLatin1String(kUseTlsPrefix) + a);
    // None keeps an address without a stored choice apart from one stored as false.
    if (v.typeId() != QMetaType::Bool) return std::nullopt;
    return v.toBool();
}

bool ConnectionHistoryManager::getPlaintextAllowed(const QString& host) const {
    const QString h = host.trimmed();
    if (h.isEmpty()) return false;
    const QVariant v = store().read(QLatin1String(kPlaintextAllowedPrefix) + h);
    return v.typeId() == QMetaType::Bool && v.toBool();
}

void ConnectionHistoryManager::setPlaintextAllowed(const QString& host) {
    const QString h = host.trimmed();
    if (h.isEmpty()) return;
    // Only true is ever written here; an absent key already reads as false.
    store().write(QLatin1String(kPlaintextAllowedPrefix) + h, true);
}

void ConnectionHistoryManager::setUseTls(const QString& address, bool useTls) {
    const QString a = address.trimmed();
    if (a.isEmpty()) return;
    store().write(QLatin1String(kUseTlsPrefix) + a, useTls);
}

}  // namespace doro
