#include "host_main.h"

#include "host_window.h"
#include "launch_link.h"
#include "platform/platform.h"

#include <QApplication>
#include <QStringList>

namespace host {

int hostMain(int argc, char** argv) {
    platform::attachConsole();
    platform::initThread();

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(true);

    const std::vector<std::string> args = platform::commandLineUtf8Args(argc, argv);
    QStringList entryArgs;
    for (const std::string& a : args) entryArgs.append(QString::fromStdString(a));
    const engine::EngineProject project = engine::EngineProject::fromProgramDir(QApplication::applicationDirPath(), entryArgs);

    int exitCode = 0;
    {
        auto window = std::make_unique<HostWindow>(project);
        window->setLaunchLink(findLaunchLink(args));
        if (window->create(QStringLiteral("doro"), QPoint(10, 10), QSize(1280, 720))) {
            exitCode = app.exec();
            platform::uninitThread();
        } else {
            exitCode = window->isAlreadyRunning() ? 0 : 1;
        }
    }
    return exitCode;
}

}  // namespace host
