/*
 * Holds the manager address in use and records each join through the connection history, then
 * waits for the store's file write.
 */
#include "shared/common/manager/doro_manager.h"

#include "shared/common/storage/kv_store.h"

#include <QPointer>

namespace doro {

DoroManager::DoroManager(KvStore& store, QObject* parent)
    : QObject(parent), history_(store), address_(history_.getLastConnection()) {}

QCoro::Task<bool> DoroManager::joinManager(const QString& address) {
    QPointer<DoroManager> self(this);
    if (address_ != address) {
        address_ = address;
        emit addressChanged(address_);
    }
    KvStore& store = history_.store();
    history_.addLastConnection(address);
    history_.addConnection(address);
    co_await store.flush();
    // This object may be destroyed during the wait; store is then not touched.
    if (!self) co_return false;
    co_return !store.lastWriteFailed();
}

}  // namespace doro
