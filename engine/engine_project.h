#pragma once

#include <QString>
#include <QStringList>

namespace engine {

// What the engine needs to start the app module: the "data" folder next to the program and the
// arguments handed to the module's entry point.
struct EngineProject {
    QString dataDir;
    QString assetsDir;
    QString icuDataPath;
    QString appModulePath;
    QStringList entrypointArguments;

    // `programDir` is the folder that holds the program; the project lives in its "data" folder.
    static EngineProject fromProgramDir(const QString& programDir, const QStringList& arguments);
};

}  // namespace engine
