#include "doro/main/service_query.h"

#include <QCoreApplication>
#include <QDir>

namespace doro {

// The tunnel plug-in's service control program, installed next to the host program. It answers
// query, stop and delete as the Windows service control does.
QString serviceControlProgramPath() {
    const QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty()) return {};
    return QDir(dir).filePath(QStringLiteral("doro-tunnel-sc"));
}

}  // namespace doro
