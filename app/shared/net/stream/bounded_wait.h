#pragma once

#include <QtGlobal>

#include <qcoro/qcorotask.h>

// Awaits `task` for at most `ms` on the clock in force: true when it ended in time, false when
// the time ran out first (the task runs on, unobserved). What the task throws in time is rethrown.
QCoro::Task<bool> waitAtMost(QCoro::Task<> task, qint64 ms);
