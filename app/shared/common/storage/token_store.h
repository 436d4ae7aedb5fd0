#pragma once

#include "shared/common/storage/secure_store.h"

#include "kit/async.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace doro {

class KvStore;

// Keeps the session tokens ("accessToken", "refreshToken") in the OS secure store, with an
// in-memory copy that answers reads at once. Changes reach the secure store in order, away from
// the caller. Where no secure store can be reached, the tokens stay in the key-value container
// and a warning is logged once. Until open() has run, the container is used.
//
// A token that the container still holds when the secure store opens (written by a run without
// a secure store, or emptied by a sign-out there) is newer than the secure copy: it is moved
// into the secure store and removed from the container.
class TokenStore : public QObject {
    Q_OBJECT
public:
    static const QStringList& keys();  // "accessToken", "refreshToken"

    explicit TokenStore(QObject* parent = nullptr);
    ~TokenStore() override;

    static TokenStore& instance();
    // For tests; the caller keeps ownership (nullptr restores the process one).
    static void setInstance(TokenStore* store);

    // Binds to the open `container` and `secure` and loads the tokens. Once; a later call only
    // awaits the first one's end.
    QCoro::Task<> open(KvStore& container, std::unique_ptr<SecureStore> secure);
    bool isOpen() const { return open_; }
    // Resumes once open() has loaded the tokens (at once when it has). Until then value() answers
    // from the container, which need not hold the session.
    QCoro::Task<> whenOpen() const;
    bool usesSecureStore() const { return open_ && secureAvailable_; }

    QString value(const QString& key) const;
    void setValue(const QString& key, const QString& value);
    // Resumes once every change has reached its store.
    QCoro::Task<> flush();

signals:
    void synced();
    // The value under `key` may have changed (a write, or the tokens loaded by open()).
    void changed(const QString& key);

private:
    KvStore& container() const;
    void fallBack(const QString& why);
    void scheduleSync(const QString& key);
    QCoro::Task<> syncLoop();

    KvStore* container_ = nullptr;
    std::unique_ptr<SecureStore> secure_;
    QHash<QString, QString> values_;
    QStringList dirty_;
    bool open_ = false;
    kit::Completer<> opened_;
    bool opening_ = false;
    bool secureAvailable_ = false;
    bool syncing_ = false;
    bool warned_ = false;
};

}  // namespace doro
