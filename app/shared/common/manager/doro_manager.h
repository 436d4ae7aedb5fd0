#pragma once

#include "shared/common/manager/connection_history_manager.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace doro {

// The current manager address of the app (one registered service). It starts as the last
// address used (or the default host) and changes only by joining a manager, which also records
// the address as the last one and at the front of the history.
class DoroManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString address READ address NOTIFY addressChanged)
public:
    explicit DoroManager(KvStore& store, QObject* parent = nullptr);

    const QString& address() const { return address_; }
    ConnectionHistoryManager& history() { return history_; }

    // Makes `address` (as given, not trimmed) current, last and first in the history. Resumes
    // once that is on disk; false when it could not be stored (the steps done stay done).
    QCoro::Task<bool> joinManager(const QString& address);

signals:
    // Not emitted when the address does not change.
    void addressChanged(const QString& address);

private:
    ConnectionHistoryManager history_;
    QString address_;
};

}  // namespace doro
