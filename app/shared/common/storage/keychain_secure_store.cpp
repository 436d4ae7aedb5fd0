#include "shared/common/storage/secure_store.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace doro {
namespace {

// Resumes its waiter when the job finishes or the time is up, whichever comes first.
class JobWaiter : public QObject {
    Q_OBJECT
public:
    JobWaiter(QKeychain::Job* job, int timeoutMs) {
        connect(job, &QKeychain::Job::finished, this, [this] { finish(false); });
        QTimer::singleShot(timeoutMs, this, [this] { finish(true); });
        // Started on the next turn, once the waiter is suspended on done().
        QTimer::singleShot(0, job, [job] { job->start(); });
    }
    bool timedOut() const { return timedOut_; }
    bool isDone() const { return done_; }

signals:
    void done();

private:
    void finish(bool timedOut) {
        if (done_) return;
        done_ = true;
        timedOut_ = timedOut;
        emit done();
    }
    bool done_ = false;
    bool timedOut_ = false;
};

class KeychainSecureStore final : public SecureStore {
public:
    KeychainSecureStore(QString service, int timeoutMs) : service_(std::move(service)), timeoutMs_(timeoutMs) {}

    QCoro::Task<Result> read(const QString& key) override {
        auto* job = new QKeychain::ReadPasswordJob(service_);
        job->setKey(key);
        co_return co_await run(job, [job] { return job->textData(); });
    }
    QCoro::Task<Result> write(const QString& key, const QString& value) override {
        auto* job = new QKeychain::WritePasswordJob(service_);
        job->setKey(key);
        job->setTextData(value);
        co_return co_await run(job, {});
    }
    QCoro::Task<Result> remove(const QString& key) override {
        auto* job = new QKeychain::DeletePasswordJob(service_);
        job->setKey(key);
        co_return co_await run(job, {});
    }

private:
    QCoro::Task<Result> run(QKeychain::Job* job, std::function<QString()> valueOf) {
        job->setAutoDelete(false);
        std::unique_ptr<QKeychain::Job, void (*)(QKeychain::Job*)> owner(job,
                                                                         [](QKeychain::Job* j) { j->deleteLater(); });
        JobWaiter waiter(job, timeoutMs_);
        if (!waiter.isDone()) co_await qCoro(&waiter, &JobWaiter::done);
        Result r;
        if (waiter.timedOut()) {
            r.error = QStringLiteral("secure store did not answer");
            co_return r;
        }
        switch (job->error()) {
            case QKeychain::NoError:
                r.status = Status::ok;
                if (valueOf) r.value = valueOf();
                break;
            case QKeychain::EntryNotFound:
                r.status = Status::notFound;
                break;
            default:
                r.status = Status::unavailable;
                r.error = job->errorString();
                break;
        }
        co_return r;
    }

    QString service_;
    int timeoutMs_;
};

}  // namespace

std::unique_ptr<SecureStore> makeKeychainSecureStore(const QString& service, int timeoutMs) {
    return std::make_unique<KeychainSecureStore>(service, timeoutMs);
}

}  // namespace doro

#include "keychain_secure_store.moc"
