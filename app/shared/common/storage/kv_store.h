#pragma once

#include "shared/common/storage/ordered_json.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

namespace doro {

// One key-value container kept as one JSON file with a backup copy. Reads are answered from
// memory; every change updates memory at once and is written to disk soon after, away from the
// UI thread (bursts of changes coalesce into one write). Both files are replaced atomically
// (write a temporary file, sync, rename) and are readable by the user only; the directory too.
// A torn or corrupt main file is recovered from the backup when the container opens.
//
// Values are JSON values: null, bool, integers (int or qlonglong), doubles (kept apart from
// integers on disk), QString, lists and maps. Top-level keys and the keys of maps written as
// OrderedMap keep their order in the file.
class KvStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kFileName = "doro_store.json";
    static constexpr const char* kBackupSuffix = ".bak";

    explicit KvStore(QObject* parent = nullptr);
    ~KvStore() override;

    // The default container of the process.
    static KvStore& instance();
    // Makes `store` the default container (nullptr restores the process one). For tests; the
    // caller keeps ownership.
    static void setInstance(KvStore* store);
    // "store" under the application support directory.
    static QString defaultDirectory();

    // Opens the container in `directory` (made with its parents when missing). Changes made
    // before opening are kept over what the files hold. False when the directory cannot be made;
    // the container then stays in memory only.
    QCoro::Task<bool> open(const QString& directory);
    bool isOpen() const { return open_; }
    const QString& directory() const { return directory_; }
    QString filePath() const;
    QString backupPath() const;

    // The value under `key`, maps as QVariantMap; an invalid QVariant when absent.
    QVariant read(const QString& key) const;
    // As stored: maps as OrderedMap.
    QVariant readOrdered(const QString& key) const;
    bool contains(const QString& key) const { return data_.contains(key); }
    QStringList keys() const { return data_.keys(); }

    // Sets `key` in memory and starts the file write. False (nothing changed) when the value has
    // no JSON form.
    bool write(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Resumes once the files hold every change made so far (or the last write failed).
    QCoro::Task<> flush();
    // True while the last file write failed (it is tried again on the next change).
    bool lastWriteFailed() const { return writeFailed_; }

signals:
    void changed(const QString& key);
    void saved();

private:
    void scheduleSave();
    QCoro::Task<> saveLoop();

    OrderedMap data_;
    std::vector<std::pair<QString, std::optional<QVariant>>> beforeOpen_;
    QString directory_;
    bool open_ = false;
    bool opening_ = false;
    bool dirty_ = false;
    bool saving_ = false;
    bool writeFailed_ = false;
};

}  // namespace doro
