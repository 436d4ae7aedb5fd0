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
    for (const QString& key : keys()) {
        if (!available) break;
        const SecureStore::Result r = co_await secure_->read(key);
        if (!self) co_return;
        if (r.status == SecureStore::Status::unavailable) {
            available = false;
            why = r.error;
            break;
        }
        found.insert(key, r);
    }
    opening_ = false;
    open_ = true;
    if (!available) {
        for (const QString& key : keys()) values_.insert(key, textOf(container.read(key)));
        fallBack(why);
        opened_.complete();
        for (const QString& key : keys()) emit changed(key);
        co_return;
    }
    secureAvailable_ = true;
    for (const QString& key : keys()) {
        if (container.contains(key)) {
            // Written while no secure store was reachable: newer than the secure copy.
            values_.insert(key, textOf(container.read(key)));
            scheduleSync(key);
        } else {
            values_.insert(key,
                           found.value(key).status == SecureStore::Status::ok ? found.value(key).value : QString());
        }
    }
    opened_.complete();
    for (const QString& key : keys()) emit changed(key);
}

QCoro::Task<> TokenStore::whenOpen() const {
    kit::Completer<> opened = opened_;
    co_await opened;
}

QString TokenStore::value(const QString& key) const {
    if (!open_) return textOf(container().read(key));
    return values_.value(key);
}

void TokenStore::setValue(const QString& key, const QString& value) {
    if (!open_ || !secureAvailable_) {
        if (open_) values_.insert(key, value);
        container().write(key, value);
        emit changed(key);
        return;
    }
    if (values_.value(key) == value && !dirty_.contains(key)) return;
    values_.insert(key, value);
    scheduleSync(key);
    emit changed(key);
}

void TokenStore::fallBack(const QString& why) {
    secureAvailable_ = false;
    if (warned_) return;
    warned_ = true;
    logUtil().warning(QStringLiteral("Secure store unavailable (") + why +
                          QStringLiteral("); session tokens are kept in the store file"),
                      kTokenStoreTag);
}

void TokenStore::scheduleSync(const QString& key) {
    if (!dirty_.contains(key)) dirty_.append(key);
    if (syncing_) return;
    syncing_ = true;
    syncLoop();  // runs until every change has reached its store
}

QCoro::Task<> TokenStore::syncLoop() {
    QPointer<TokenStore> self(this);
    while (!dirty_.isEmpty() && secureAvailable_) {
        const QString key = dirty_.takeFirst();
        const QString value = values_.value(key);
        SecureStore::Result r;
        if (value.isEmpty()) r = co_await secure_->remove(key);
        else r = co_await secure_->write(key, value);
        if (!self) co_return;
        if (r.status == SecureStore::Status::unavailable) {
            fallBack(r.error);
            break;
        }
        // The secure store holds it now (unless it changed meanwhile and is queued again).
        if (!dirty_.contains(key) && container().contains(key)) container().remove(key);
    }
    if (!secureAvailable_) {
        // Everything not yet in the secure store goes to the container instead.
        for (const QString& key : keys()) container().write(key, values_.value(key));
        dirty_.clear();
    }
    syncing_ = false;
    emit synced();
}

QCoro::Task<> TokenStore::flush() {
    QPointer<TokenStore> self(this);
    while (self && syncing_) co_await qCoro(this, &TokenStore::synced);
    if (self) co_await container().flush();
}

}  // namespace doro
