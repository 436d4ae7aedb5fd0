#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <memory>

class QThread;

namespace doro {

// One SQL statement with its bound values (positional "?" placeholders). Values are always bound,
// never joined into the text.
struct SqlStatement {
    QString sql;
    QVariantList values;
};

// What a statement (or the last statement of a batch) gave.
struct SqlResult {
    bool ok = false;
    QString error;
    QList<QVariantList> rows;
    QVariant lastInsertId;
    int rowsAffected = 0;
};

class DatabaseWorker;

// An SQLite file (QtSql QSQLITE) reached through one connection that lives on a thread of its
// own. Statements run there one after another, in the order they were queued; their results are
// handed back to the thread that made the Database and resume the awaiting coroutine there.
//
// The file is readable by its user only (0600) in a directory of the user only (0700). A
// statement queued when the file could not be opened fails with the open error.
class Database : public QObject {
    Q_OBJECT
public:
    explicit Database(QString path, QObject* parent = nullptr);
    ~Database() override;

    const QString& path() const { return path_; }

    // Opens the file (once); false with the reason in `error()` when it cannot be opened.
    QCoro::Task<bool> open();
    QString error() const { return openError_; }

    QCoro::Task<SqlResult> exec(QString sql, QVariantList values = {});
    // The statements in one transaction: all or none. The result is the last statement's, or the
    // first failure's (after the rollback).
    QCoro::Task<SqlResult> transaction(QList<SqlStatement> statements);

private:
    QCoro::Task<SqlResult> run(QList<SqlStatement> statements, bool inTransaction);

    QString path_;
    QString openError_;
    bool opened_ = false;
    QThread* thread_ = nullptr;
    DatabaseWorker* worker_ = nullptr;
};

// Opens the databases of the app by file name ("webauthn.db"), each once per process.
class DatabaseFactory {
public:
    virtual ~DatabaseFactory() = default;
    virtual std::shared_ptr<Database> database(const QString& fileName) = 0;
};

// The databases as files in `directory`.
std::shared_ptr<DatabaseFactory> makeFileDatabaseFactory(const QString& directory);

}  // namespace doro
