/*
 * Builds the engine's paths as plain strings under the program's data folder. Nothing here checks
 * that they exist; a missing module shows up when Engine::run loads it.
 */
#include "engine_project.h"

#include "engine/platform/app_module_file.h"

#include <QDir>

namespace engine {

EngineProject EngineProject::fromProgramDir(const QString& programDir, const QStringList& arguments) {
    EngineProject p;
    const QDir dir(programDir);
    p.dataDir = dir.filePath(QStringLiteral("data"));
    const QDir data(p.dataDir);
    p.assetsDir = data.filePath(QStringLiteral("assets"));
    p.icuDataPath = data.filePath(QStringLiteral("icudtl.dat"));
    p.appModulePath = data.filePath(appModuleFileName());
    p.entrypointArguments = arguments;
    return p;
}

}  // namespace engine
