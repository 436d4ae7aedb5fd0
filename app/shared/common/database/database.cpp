/*
 * Runs SQLite statements for coroutines without blocking their thread. A Database owns a thread
 * and a DatabaseWorker on it; each request is posted to the worker's event loop, and its result is
 * posted back to complete the awaited completer. The first statement opens the file, so callers
 * need not call open() themselves, and the open outcome is kept for later calls. The factory at
 * the end shares one Database per file name.
 */
#include "shared/common/database/database.h"

#include "kit/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>

#include <memory>

#include <sys/stat.h>

namespace doro {

namespace {

constexpr QFileDevice::Permissions kUserOnlyDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kUserOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The directory and an empty file with user-only rights before SQLite opens it: SQLite gives its
// journal the rights of the database file.
QString prepareFile(const QString& path) {
    // Rights are set again on every open, also on a directory or file that already existed. The
    // directory should therefore belong to the app alone, since others lose access to it.
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    if (!QDir().mkpath(dir)) return QStringLiteral("cannot create the directory");
    if (!QFile::setPermissions(dir, kUserOnlyDir)) return QStringLiteral("cannot restrict the directory");
    if (!info.exists()) {
        // The mask is for the whole process, so it is put back right after the open. With 077 a
        // file created as 0666 comes out as 0600 and is never readable by others, not even before
        // setPermissions.
        const mode_t old = ::umask(077);
        QFile file(path);
        // Append keeps the content if the file appeared after the exists() check; WriteOnly alone
        // would empty it.
        const bool created = file.open(QIODevice::WriteOnly | QIODevice::Append);
        ::umask(old);
        if (!created) return QStringLiteral("cannot create the file: ") + file.errorString();
    }
    if (!QFile::setPermissions(path, kUserOnlyFile)) return QStringLiteral("cannot restrict the file");
    return {};
}

}  // namespace

// Lives on the database thread; owns the connection.
class DatabaseWorker : public QObject {
public:
    // Qt keeps connections in one process-wide list by name; the UUID keeps two workers from
    // sharing an entry. The connection is not made here, because this runs on the creator's thread
    // and Qt ties a connection to the thread that makes it.
    explicit DatabaseWorker(QString path) : path_(std::move(path)), name_(QUuid::createUuid().toString()) {}
    ~DatabaseWorker() override {
        // No connection is listed if open() never ran or failed while preparing the file. The
        // inner block ends the local handle before removeDatabase, which must not find the
        // connection still in use.
        if (QSqlDatabase::contains(name_)) {
            { QSqlDatabase::database(name_, false).close(); }
            QSqlDatabase::removeDatabase(name_);
        }
    }

    QString open() {
        const QString prepared = prepareFile(path_);
        if (!prepared.isEmpty()) return prepared;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path_);
        if (!db.open()) return db.lastError().text();
        QSqlQuery pragma(db);
        // SQLite keeps foreign keys off by default and the setting belongs to the connection, so
        // it is made on each open.
        pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        return {};
    }

    // Stops at the first failure. In a transaction of three where the second fails, the first is
    // rolled back, the third never runs and the second's error is returned. Without a transaction,
    // earlier statements stay in effect. An empty list gives ok false with no error text.
    SqlResult run(const QList<SqlStatement>& statements, bool inTransaction) {
        SqlResult result;
        if (!QSqlDatabase::contains(name_)) {
            result.error = QStringLiteral("database not open");
            return result;
        }
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (inTransaction && !db.transaction()) {
            result.error = db.lastError().text();
            return result;
        }
        for (const SqlStatement& s : statements) {
            result = runOne(db, s);
            if (!result.ok) {
                if (inTransaction) db.rollback();
                return result;
            }
        }
        if (inTransaction && !db.commit()) {
            // The last statement succeeded, so its ok and rows are dropped here. The error is read
            // before the rollback, which could replace it.
            result = SqlResult{};
            result.error = db.lastError().text();
            db.rollback();
        }
        return result;
    }

private:
    static SqlResult runOne(QSqlDatabase& db, const SqlStatement& s) {
        SqlResult result;
        QSqlQuery q(db);
        if (!q.prepare(s.sql)) {
            result.error = q.lastError().text();
            return result;
        }
        // Values fill the placeholders in list order.
        for (const QVariant& v : s.values) q.addBindValue(v);
        if (!q.exec()) {
            result.error = q.lastError().text();
            return result;
        }
        // All rows are copied out before the query goes out of scope, so no open cursor remains
        // for the next statement or the commit.
        while (q.next()) {
            QVariantList row;
            const int n = q.record().count();
            row.reserve(n);
            for (int i = 0; i < n; ++i) row << q.value(i);
            result.rows << row;
        }
        result.lastInsertId = q.lastInsertId();
        result.rowsAffected = q.numRowsAffected();
        result.ok = true;
        return result;
    }

    QString path_;
    QString name_;
};

Database::Database(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {
    thread_ = new QThread(this);
    thread_->setObjectName(QStringLiteral("database"));
    // Made without a parent, since Qt refuses to move an object with a parent to another thread.
    worker_ = new DatabaseWorker(path_);
    worker_->moveToThread(thread_);
    // The worker closes its connection on its own thread as the thread ends. It is destroyed right
    // there, by the finishing thread, rather than by a deferred delete, which no event loop runs
    // for a database released at exit.
    DatabaseWorker* worker = worker_;
    connect(
        thread_, &QThread::finished, worker_, [worker] { const std::unique_ptr<DatabaseWorker> owned(worker); },
        Qt::DirectConnection);
    thread_->start();
}

Database::~Database() {
    // A statement already running is finished first, as wait() blocks until the thread ends. Only
    // then does the QObject base go, so the worker never posts a result to a half-destroyed
    // object; results still queued for it are discarded by Qt.
    thread_->quit();
    thread_->wait();
}

namespace {

// Runs `work` on `worker`'s thread; the completer is completed with its value on `home`'s thread.
// When `home` is gone by then, the result is dropped and the awaiting coroutine (tied to it) never
// resumes. Not a coroutine itself: the work and its captures are owned by the posted call alone.
template <class T, class Work>
kit::Completer<T> onWorker(QObject* worker, QObject* home, Work work) {
    // The copy returned to the caller and the copy in the posted call stand for the same pending
    // result.
    kit::Completer<T> done;
    QPointer<QObject> back(home);
    QMetaObject::invokeMethod(
        worker,
        [done, back, work = std::move(work)]() mutable {
            T value = work();
            if (!back) return;
            QMetaObject::invokeMethod(
                back.data(), [done, value = std::move(value)]() mutable { done.complete(std::move(value)); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return done;
}

}  // namespace

QCoro::Task<bool> Database::open() {
    if (opened_) co_return openError_.isEmpty();
    // Set before the await so that a second call meanwhile does not post another open. That call
    // returns without waiting, but what it then posts runs behind the open in the worker's queue.
    opened_ = true;
    DatabaseWorker* worker = worker_;
    const kit::Completer<QString> opened = onWorker<QString>(worker_, this, [worker] { return worker->open(); });
    openError_ = co_await opened;
    co_return openError_.isEmpty();
}

// Parameters are taken by value because the coroutine may suspend, and references to the caller's
// arguments could be gone when it resumes.
QCoro::Task<SqlResult> Database::exec(QString sql, QVariantList values) {
    QList<SqlStatement> one;
    one.append(SqlStatement{std::move(sql), std::move(values)});
    co_return co_await run(std::move(one), false);
}

QCoro::Task<SqlResult> Database::transaction(QList<SqlStatement> statements) {
    co_return co_await run(std::move(statements), true);
}

QCoro::Task<SqlResult> Database::run(QList<SqlStatement> statements, bool inTransaction) {
    if (!co_await open()) {
        SqlResult failed;
        failed.error = QStringLiteral("database not open: ") + openError_;
        co_return failed;
    }
    DatabaseWorker* worker = worker_;
    // The lambda takes the worker pointer and a copy of the statements, not `this`, so the worker
    // thread touches no member of Database.
    const kit::Completer<SqlResult> done = onWorker<SqlResult>(
        worker_, this, [worker, statements, inTransaction] { return worker->run(statements, inTransaction); });
    co_return co_await done;
}

namespace {

class FileDatabaseFactory : public DatabaseFactory {
public:
    explicit FileDatabaseFactory(QString directory) : directory_(std::move(directory)) {}

    std::shared_ptr<Database> database(const QString& fileName) override {
        // The name is compared as written, so two spellings of one path give two connections. The
        // map holds a shared pointer, which keeps a database open as long as the factory lives,
        // even when its users have let go.
        auto it = open_.find(fileName);
        if (it != open_.end()) return *it;
        auto db = std::make_shared<Database>(QDir(directory_).filePath(fileName));
        open_.insert(fileName, db);
        return db;
    }

private:
    QString directory_;
    QHash<QString, std::shared_ptr<Database>> open_;
};

}  // namespace

std::shared_ptr<DatabaseFactory> makeFileDatabaseFactory(const QString& directory) {
    return std::make_shared<FileDatabaseFactory>(directory);
}

}  // namespace doro
