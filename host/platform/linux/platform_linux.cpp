#include "host/platform/platform.h"

#include <QByteArray>
#include <QUtf8StringView>

namespace host::platform {

void attachConsole() {
    // A Linux process inherits its parent's standard streams; there is nothing to attach.
}

std::vector<std::string> commandLineUtf8Args(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        args.push_back(QUtf8StringView(raw).isValidUtf8() ? raw.toStdString() : std::string());
    }
    return args;
}

void initThread() {}
void uninitThread() {}

}  // namespace host::platform
