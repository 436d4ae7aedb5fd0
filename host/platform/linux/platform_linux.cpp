#include "host/platform/platform.h"

#include <QByteArray>
#include <QUtf8StringView>

#include <malloc.h>

namespace host::platform {

void initProcess() {
    // glibc gives each thread that allocates an arena of its own, up to eight per core. The host's
    // threads (gRPC's pollers and executors, Qt's thread pools, the log writer) allocate a little
    // each and then idle, every arena holding its own free pages; two arenas bound that waste.
    ::mallopt(M_ARENA_MAX, 2);
}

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
