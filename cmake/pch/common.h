// Precompiled for every target of the build (cmake/pch.cmake): the standard library, Qt and QCoro
// headers most files include. A header is taken only when the target can see it, so a target
// that does not link a Qt module compiles without that module's headers.

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if __has_include(<QObject>)
#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>
#endif

#if __has_include(<qcoro/qcorotask.h>) && defined(__cpp_impl_coroutine)
#include <qcoro/qcorotask.h>
#endif

#if __has_include(<QWidget>)
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>
#endif

#if defined(DORO_PCH_GTEST)
#include <gtest/gtest.h>
#endif
