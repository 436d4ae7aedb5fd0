/*
 * Keeps a JSON object in memory and mirrors it to a main file and a backup, with the file work
 * done in the background on copies of the paths and data. open() loads the files and lays earlier
 * changes over them; write() and remove() change memory, then ask scheduleSave() for a save. At
 * most one saveLoop() runs, repeating while dirty_ says that newer changes came in, and its
 * saved() signal is what flush() waits for. Coroutines hold a QPointer to the store, since it may
 * be destroyed while they are suspended.
 */
#include "shared/common/storage/kv_store.h"

#include "shared/common/utils/log/background.h"
#include "shared/common/utils/log/log_utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace doro {
namespace {

const QString kKvStoreTag = QStringLiteral("storage");

constexpr QFileDevice::Permissions kUserOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kUserOnlyDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Warnings travel back here and are logged by open() once it resumes. ok stays true even when no
// file could be read; repairMain asks for a save because the data came from the backup.
struct LoadResult {
    bool ok = true;  // false: the directory could not be made
    OrderedMap data;
    QStringList warnings;
    bool repairMain = false;
};

// None, with the reason in error, for a file that is missing, cannot be opened, does not parse or
// holds something other than an object, such as a list.
std::optional<OrderedMap> readContainer(const QString& path, QString* error) {
    QFile file(path);
    if (!file.exists()) {
        *error = QStringLiteral("missing");
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    const std::optional<QVariant> value = OrderedJson::parse(bytes, error);
    if (!value) return std::nullopt;
    if (value->metaType() != QMetaType::fromType<OrderedMap>()) {
        *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return value->value<OrderedMap>();
}

LoadResult loadFiles(const QString& dir, const QString& main, const QString& backup) {
    LoadResult r;
    if (!QFileInfo::exists(dir) && !QDir().mkpath(dir)) {
        r.ok = false;
        r.warnings << QStringLiteral("Store directory cannot be created: ") + dir;
        return r;
    }
    QFile::setPermissions(dir, kUserOnlyDir);
    QString mainError;
    if (auto data = readContainer(main, &mainError)) {
        r.data = std::move(*data);
        return r;
    }
    // A missing main file is no cause for a warning; only one that exists but cannot be read is
    // reported.
    const bool mainExisted = QFileInfo::exists(main);
    QString backupError;
    if (auto data = readContainer(backup, &backupError)) {
        r.data = std::move(*data);
        r.repairMain = true;
        if (mainExisted)
            r.warnings << QStringLiteral("Store file unreadable (") + mainError +
                              QStringLiteral("), restored from backup");
        return r;
    }
    if (mainExisted) {
        // Neither copy can be read: keep the main file aside instead of overwriting it.
        const QString aside = main + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
        // Moving it away matters because the next save replaces whatever stands at the main path.
        // The millisecond stamp gives repeated failures different names.
        QFile::rename(main, aside);
        r.warnings << QStringLiteral("Store file and backup unreadable (") + mainError +
                          QStringLiteral("); starting empty, old file kept as ") + QFileInfo(aside).fileName();
    }
    return r;
}

QFuture<LoadResult> loadInBackground(QString dir, QString main, QString backup) {
    return runInBackground([dir = std::move(dir), main = std::move(main), backup = std::move(backup)] {
        return loadFiles(dir, main, backup);
    });
}

bool saveOne(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // Narrowed before the first byte is written, as the temporary file holds the same private
    // contents.
    file.setPermissions(kUserOnlyFile);
    // The bytes sit in the device's buffer until flushed; a flush that fails on commit (disk
    // full) is not caught by commit, which would replace the file with a short one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    QFile::setPermissions(path, kUserOnlyFile);
    return true;
}

// The main file first, then the backup with the same content: each replace is atomic, so at
// every moment at least one of the two holds a complete container.
QFuture<QString> saveInBackground(QString main, QString backup, OrderedMap snapshot) {
    return runInBackground([main = std::move(main), backup = std::move(backup), snapshot = std::move(snapshot)] {
        // Every value was normalized when written, so the container always has its JSON form.
        const std::optional<QByteArray> text = OrderedJson::serialize(QVariant::fromValue(snapshot));
        if (!text) return QStringLiteral("the container has a value without a JSON form");
        const QByteArray bytes = *text + '\n';
        QString error;
        // A failure here returns before the backup is touched, so the backup keeps its last
        // complete content.
        if (!saveOne(main, bytes, &error)) return QStringLiteral("writing ") + main + QStringLiteral(": ") + error;
        if (!saveOne(backup, bytes, &error)) return QStringLiteral("writing ") + backup + QStringLiteral(": ") + error;
        return QString();
    });
}

}  // namespace

KvStore::KvStore(QObject* parent) : QObject(parent) {}
KvStore::~KvStore() = default;

namespace {
KvStore* g_kvStoreOverride = nullptr;
}  // namespace

KvStore& KvStore::instance() {
    if (g_kvStoreOverride) return *g_kvStoreOverride;
    static KvStore* store = new KvStore;  // lives for the process
    return *store;
}

void KvStore::setInstance(KvStore* store) { g_kvStoreOverride = store; }

QString KvStore::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/store");
}

QString KvStore::filePath() const { return directory_ + QLatin1Char('/') + QLatin1String(kFileName); }
QString KvStore::backupPath() const { return filePath() + QLatin1String(kBackupSuffix); }

QCoro::Task<bool> KvStore::open(const QString& directory) {
    // A second call does not load again: it gives true once open and false while the first load is
    // still running.
    if (open_ || opening_) co_return open_;
    opening_ = true;
    QPointer<KvStore> self(this);
    directory_ = directory;
    const LoadResult loaded = co_await loadInBackground(directory_, filePath(), backupPath());
    if (!self) co_return false;
    opening_ = false;
    for (const QString& warning : loaded.warnings) logUtil().warning(warning, kKvStoreTag);
    if (!loaded.ok) co_return false;

    OrderedMap data = loaded.data;
    // Replayed in call order, so the last change to a key wins; an entry without a value is a
    // removal. With a=1 in the file and a=2 written before opening, a stays 2.
    for (const auto& [key, value] : beforeOpen_) {
        if (value) data.insert(key, *value);
        else data.remove(key);
    }
    const bool changedBeforeOpen = !beforeOpen_.empty();
    beforeOpen_.clear();
    data_ = std::move(data);
    open_ = true;
    if (changedBeforeOpen || loaded.repairMain) scheduleSave();
    co_return true;
}

QVariant KvStore::read(const QString& key) const { return OrderedJson::toPlain(data_.value(key)); }

QVariant KvStore::readOrdered(const QString& key) const { return data_.value(key); }

bool KvStore::write(const QString& key, const QVariant& value) {
    std::optional<QVariant> normalized = OrderedJson::normalize(value);
    if (!normalized) {
        logUtil().error(QStringLiteral("Store write refused for key ") + key + QStringLiteral(": no JSON form"),
                        kKvStoreTag);
        return false;
    }
    data_.insert(key, *normalized);
    if (!open_) beforeOpen_.emplace_back(key, *normalized);
    scheduleSave();
    emit changed(key);
    return true;
}

void KvStore::remove(const QString& key) {
    const bool had = data_.remove(key);
    // Recorded even when memory lacks the key, because the file still to be loaded may hold it.
    if (!open_) beforeOpen_.emplace_back(key, std::nullopt);
    if (!had) return;
    scheduleSave();
    emit changed(key);
}

// Before opening, or after a failed open, changes stay in memory. While a save runs only dirty_ is
// set: three writes in one turn start one save holding the first, and one more round then stores
// the other two together.
void KvStore::scheduleSave() {
    if (!open_) return;
    dirty_ = true;
    if (saving_) return;
    saving_ = true;
    saveLoop();  // runs until the files hold the latest state
}

QCoro::Task<> KvStore::saveLoop() {
    QPointer<KvStore> self(this);
    while (dirty_) {
        // Cleared before the copy of data_ is taken, so a change made during the write sets it
        // again and causes another round.
        dirty_ = false;
        const QString error = co_await saveInBackground(filePath(), backupPath(), data_);
        if (!self) co_return;
        if (!error.isEmpty()) {
            if (!writeFailed_) logUtil().error(QStringLiteral("Store write failed: ") + error, kKvStoreTag);
            writeFailed_ = true;
            dirty_ = false;  // tried again on the next change
            break;
        }
        writeFailed_ = false;
    }
    // The signal follows a failure too, so that flush() does not wait forever; saving_ is cleared
    // first because flush() tests it on waking.
    saving_ = false;
    emit saved();
}

// Waits in a loop, because a slot run by saved() may already have started another save.
QCoro::Task<> KvStore::flush() {
    QPointer<KvStore> self(this);
    while (self && saving_) co_await qCoro(this, &KvStore::saved);
}

}  // namespace doro
