#include "host/platform/platform.h"

#include <QStringDecoder>

namespace host::platform {

void attachConsole() {
    // A Linux process inherits its parent's standard streams; there is nothing to attach.
}

std::vector<std::string> commandLineUtf8Args(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        (void)decoder.decode(raw);
        args.push_back(decoder.hasError() ? std::string() : raw.toStdString());
    }
    return args;
}

void initThread() {}
void uninitThread() {}

}  // namespace host::platform
