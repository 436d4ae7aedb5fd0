#include "engine_project.h"

#include <QDir>

namespace engine {

EngineProject EngineProject::fromProgramDir(const QString& programDir, const QStringList& arguments) {
    EngineProject p;
    const QDir dir(programDir);
    p.dataDir = dir.filePath(QStringLiteral("data"));
    const QDir data(p.dataDir);
    p.assetsDir = data.filePath(QStringLiteral("assets"));
    p.icuDataPath = data.filePath(QStringLiteral("icudtl.dat"));
#ifdef _WIN32
    p.appModulePath = data.filePath(QStringLiteral("app.dll"));
#else
    p.appModulePath = data.filePath(QStringLiteral("libapp.so"));
#endif
    p.entrypointArguments = arguments;
    return p;
}

}  // namespace engine
