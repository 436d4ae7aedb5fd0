#pragma once

#include "pump.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QString>

namespace common_ui_test {

inline QString u(const char* t) { return QString::fromUtf8(t); }

// build/test-output/common-ui, where the pictures of these tests go.
inline QString outputDir() {
    QString dir = qEnvironmentVariable("DORO_TEST_OUTPUT_DIR");
    if (dir.isEmpty()) dir = QDir::temp().filePath(QStringLiteral("doro-test-output"));
    dir += QStringLiteral("/common-ui");
    QDir().mkpath(dir);
    return dir;
}

// Runs posted events and deferred deletes a few rounds.
inline void settle() { dorotest::settle(5, {.deferredDeletes = true}); }

}  // namespace common_ui_test
