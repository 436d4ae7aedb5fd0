/*
 * Holds the two tokens in values_ and brings the secure store into line with them in the
 * background. dirty_ is the queue of keys whose latest value the secure store does not have yet:
 * open() and setValue() add to it, and one syncLoop() at a time drains it. When the secure store
 * cannot be reached, fallBack() stops the syncing but leaves the queue, so that awaitLateAnswer()
 * can resume it. The coroutines that use members after an await check a QPointer first, because
 * the store may be deleted while they are suspended.
 */
#include "shared/common/storage/token_store.h"

#include "shared/common/storage/kv_store.h"
#include "shared/common/utils/log/log_utils.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace doro {
namespace {

const QString kTokenStoreTag = QStringLiteral("storage");
TokenStore* g_tokenStoreOverride = nullptr;

QString textOf(const QVariant& v) { return v.typeId() == QMetaType::QString ? v.toString() : QString(); }

}  // namespace

const QStringList& TokenStore::keys() {
    static const QStringList k{QStringLiteral("accessToken"), QStringLiteral("refreshToken")};
    return k;
}

TokenStore::TokenStore(QObject* parent) : QObject(parent) {}
TokenStore::~TokenStore() = default;

TokenStore& TokenStore::instance() {
    if (g_tokenStoreOverride) return *g_tokenStoreOverride;
    static TokenStore* store = new TokenStore;  // lives for the process
    return *store;
}

void TokenStore::setInstance(TokenStore* store) { g_tokenStoreOverride = store; }

KvStore& TokenStore::container() const { return container_ ? *container_ : KvStore::instance(); }

QCoro::Task<> TokenStore::open(KvStore& container, std::unique_ptr<SecureStore> secure) {
    // A second caller only waits: the container and secure store it passed are dropped.
    if (open_ || opening_) {
        co_await whenOpen();
        co_return;
    }
    opening_ = true;
    QPointer<TokenStore> self(this);
    container_ = &container;
    secure_ = std::move(secure);
    QHash<QString, SecureStore::Result> found;
    bool available = static_cast<bool>(secure_);
    QString why = available ? QString() : QStringLiteral("none configured");
    std::optional<kit::Completer<SecureStore::Status>> late;
    for (const QString& key : keys()) {
        if (!available) break;
        SecureStore::Result r = co_await secure_->read(key);
        if (!self) co_return;
        // The first unavailable answer ends the loading, but a token already read stays in `found`
        // and is still used for this run.
        if (r.status == SecureStore::Status::unavailable) {
            available = false;
            why = r.error;
            late = std::move(r.late);
            break;
        }
        found.insert(key, r);
    }
    opening_ = false;
    open_ = true;
    for (const QString& key : keys()) {
        if (dirty_.contains(key)) continue;  // set while loading: newer than both stores
        // Queuing the key makes the sync store a token or, for an empty value, remove the secure
        // copy.
        if (container.contains(key)) {
            // Left by an earlier run: newer than the secure copy.
            values_.insert(key, textOf(container.read(key)));
            dirty_.append(key);
        } else {
            const SecureStore::Result r = found.value(key);
            values_.insert(key, r.status == SecureStore::Status::ok ? r.value : QString());
        }
    }
    if (available) {
        secureAvailable_ = true;
        if (!dirty_.isEmpty()) startSync();
    } else {
        // Comes after the loop above because fallBack() goes by values_ and dirty_ to decide what
        // the container may keep.
        fallBack(why, late);
    }
    opened_.complete();
    for (const QString& key : keys()) emit changed(key);
}

QCoro::Task<> TokenStore::whenOpen() const {
    kit::Completer<> opened = opened_;
    co_await opened;
}

QString TokenStore::value(const QString& key) const {
    if (!open_ && !dirty_.contains(key)) return textOf(container().read(key));
    return values_.value(key);
}

void TokenStore::setValue(const QString& key, const QString& value) {
    // The comparison counts only where values_ is known. Before loading, a missing key reads as
    // "", so clearing a token would look like no change and the sign-out would be lost.
    if ((open_ || dirty_.contains(key)) && values_.value(key) == value) return;
    values_.insert(key, value);
    if (!dirty_.contains(key)) dirty_.append(key);
    if (open_ && secureAvailable_) startSync();
    else keepOutOfContainer();
    emit changed(key);
}

void TokenStore::keepOutOfContainer() {
    for (const QString& key : keys()) {
        if (!dirty_.contains(key)) continue;
        // At the next open() this empty value wins over the secure copy and queues its removal.
        if (values_.value(key).isEmpty()) container().write(key, QString());  // the secure copy is older
        else if (container().contains(key)) container().remove(key);
    }
}

void TokenStore::fallBack(const QString& why, const std::optional<kit::Completer<SecureStore::Status>>& late) {
    secureAvailable_ = false;
    keepOutOfContainer();
    if (late) kit::spawn(awaitLateAnswer(*late), QStringLiteral("secureTokens.late"));
    if (warned_) return;
    warned_ = true;
    logUtil().warning(QStringLiteral("Secure store unavailable (") + why +
                          QStringLiteral("); session tokens are kept in memory for this run only"),
                      kTokenStoreTag);
}

QCoro::Task<> TokenStore::awaitLateAnswer(kit::Completer<SecureStore::Status> late) {
    QPointer<TokenStore> self(this);
    const SecureStore::Status status = co_await late;
    // Even notFound or ok for an old request proves that the store can be reached. Only a status
    // arrives, so no token is read back here.
    if (!self || secureAvailable_ || status == SecureStore::Status::unavailable) co_return;
    secureAvailable_ = true;
    warned_ = false;
    logUtil().info(QStringLiteral("Secure store answered late; session tokens changed since are saved there"),
                   kTokenStoreTag);
    if (!dirty_.isEmpty()) startSync();
}

void TokenStore::startSync() {
    // A running loop tests dirty_ again after each key, so it also picks up keys queued meanwhile.
    if (syncing_) return;
    syncing_ = true;
    syncLoop();  // runs until every change has reached the secure store
}

QCoro::Task<> TokenStore::syncLoop() {
    QPointer<TokenStore> self(this);
    while (!dirty_.isEmpty() && secureAvailable_) {
        // Taken off before the await, so that a setValue() during the write can queue the key
        // again and the newer value gets its own pass.
        const QString key = dirty_.takeFirst();
        const QString value = values_.value(key);
        SecureStore::Result r;
        if (value.isEmpty()) r = co_await secure_->remove(key);
        else r = co_await secure_->write(key, value);
        if (!self) co_return;
        if (r.status == SecureStore::Status::unavailable) {
            if (!dirty_.contains(key)) dirty_.prepend(key);  // still owed to the secure store
            fallBack(r.error, r.late);
            break;
        }
        // The secure store holds it now (unless it changed meanwhile and is queued again).
        if (!dirty_.contains(key) && container().contains(key)) container().remove(key);
    }
    // Reset before the signal, since flush() tests it on waking. The signal also follows a
    // failure, so flush() ends even when keys are still queued.
    syncing_ = false;
    emit synced();
}

QCoro::Task<> TokenStore::flush() {
    QPointer<TokenStore> self(this);
    while (self && syncing_) co_await qCoro(this, &TokenStore::synced);
    if (self) co_await container().flush();
}

}  // namespace doro
