#include "shared/common/storage/secure_store.h"

#include <QObject>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <functional>

namespace doro {
namespace {

SecureStore::Result outcomeOf(const QKeychain::Job& job, const std::function<QString()>& valueOf) {
    SecureStore::Result r;
    switch (job.error()) {
        case QKeychain::NoError:
            r.status = SecureStore::Status::ok;
            if (valueOf) r.value = valueOf();
            break;
        case QKeychain::EntryNotFound:
            r.status = SecureStore::Status::notFound;
            break;
        default:
            r.status = SecureStore::Status::unavailable;
            r.error = job.errorString();
            break;
    }
    return r;
}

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
    // Answers with the job's outcome, or after `timeoutMs_` with "unavailable" and the late
    // answer still to come. The job deletes itself once it has finished, never before: its
    // request stays open on the bus after the time-out (a prompt answered late), and the
    // keyring library then calls back into the job.
    QCoro::Task<Result> run(QKeychain::Job* job, std::function<QString()> valueOf) {
        job->setAutoDelete(false);
        kit::Completer<Result> answer;
        kit::Completer<Status> late;
        QObject::connect(job, &QKeychain::Job::finished, job,
                         [job, valueOf = std::move(valueOf), answer, late]() mutable {
                             Result r = outcomeOf(*job, valueOf);
                             late.complete(r.status);
                             answer.complete(std::move(r));
                             job->deleteLater();
                         });
        QTimer::singleShot(timeoutMs_, job, [answer, late]() mutable {
            Result r;
            r.error = QStringLiteral("secure store did not answer");
            r.late = late;
            answer.complete(std::move(r));
        });
        // Started on the next turn, once this coroutine awaits the answer.
        QTimer::singleShot(0, job, [job] { job->start(); });
        co_return co_await answer;
    }

    QString service_;
    int timeoutMs_;
};

}  // namespace

std::unique_ptr<SecureStore> makeKeychainSecureStore(const QString& service, int timeoutMs) {
    return std::make_unique<KeychainSecureStore>(service, timeoutMs);
}

}  // namespace doro
