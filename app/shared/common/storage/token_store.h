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
#include <optional>

namespace doro {

class KvStore;

// Keeps the session tokens ("accessToken", "refreshToken") in the OS secure store, with an
// in-memory copy that answers reads at once. Changes reach the secure store in order, away from
// the caller. No token is ever written to the key-value container: where no secure store can be
// reached, the tokens live in memory for this run only (a warning says why), and a late answer of
// the secure store (a prompt answered after the time-out) then saves there the keys changed since.
// A cleared token leaves an empty value in the container until the secure store has dropped its
// copy, so that a sign-out made without it holds in a later run.
//
// A value the container still holds when the tokens are loaded (a token written there by an
// earlier version, or the empty value of a sign-out) is newer than the secure copy: it is read,
// moved into the secure store and removed from the container; without a secure store a token is
// removed from the container at once and kept in memory.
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
    // from the container (which need not hold the session) for keys not set since.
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
    void fallBack(const QString& why, const std::optional<kit::Completer<SecureStore::Status>>& late);
    void keepOutOfContainer();
    void startSync();
    QCoro::Task<> syncLoop();
    QCoro::Task<> awaitLateAnswer(kit::Completer<SecureStore::Status> late);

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
