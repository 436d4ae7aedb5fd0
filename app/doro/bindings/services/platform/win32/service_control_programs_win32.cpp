/*
 * Makes the runners for sc.exe and taskkill.exe on Windows.
 */
#include "doro/bindings/services/service_control_programs.h"

#include "doro/main/service_query.h"

#include <QDir>
#include <QFileInfo>

namespace doro {

std::shared_ptr<ServiceControl> makeServiceControlProgram() {
    return std::make_shared<ProcessServiceControl>(serviceControlProgramPath(), 15'000);
}

// taskkill.exe from the system directory, next to sc.exe.
std::shared_ptr<ServiceControl> makeTaskkillProgram() {
    const QString sc = serviceControlProgramPath();
    // An empty sc path stays empty, since taking its directory would give a relative path and
    // could run a taskkill.exe from the working directory.
    const QString program = sc.isEmpty() ? QString() : QFileInfo(sc).dir().filePath(QStringLiteral("taskkill.exe"));
    return std::make_shared<ProcessServiceControl>(program, 15'000);
}

}  // namespace doro
