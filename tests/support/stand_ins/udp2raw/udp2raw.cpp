// Stands in for udp2raw in client mode: relays UDP datagrams between the local address (-l) and the
// remote one (-r) as they are, with no fake TCP. It appends "pid <pid>", "args <arguments>" and
// "conf <permissions in octal> <key line present: yes|no>" to the file named by
// UDP2RAW_STAND_IN_LOG (the key itself is never written). With UDP2RAW_STAND_IN_DIE set it exits
// with code 1 at once.
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool splitHostPort(const QString& text, QHostAddress& host, quint16& port) {
    const int colon = text.lastIndexOf(':');
    if (colon <= 0) return false;
    host = QHostAddress(text.left(colon));
    port = text.mid(colon + 1).toUShort();
    return !host.isNull() && port != 0;
}

void record(const QString& line) {
    QFile log(qEnvironmentVariable("UDP2RAW_STAND_IN_LOG"));
    if (log.open(QIODevice::Append | QIODevice::Text)) log.write(line.toUtf8() + '\n');
}

}  // namespace

int main(int argc, char** argv) {
    // Dies before the application object exists, well inside the host's start-up grace.
    if (std::getenv("UDP2RAW_STAND_IN_DIE")) return 1;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    record(QStringLiteral("pid %1").arg(::getpid()));
    record(QStringLiteral("args ") + args.join(' '));

    QHostAddress listenHost, remoteHost;
    quint16 listenPort = 0, remotePort = 0;
    QString conf;
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-l" && !splitHostPort(args[i + 1], listenHost, listenPort)) return 2;
        if (args[i] == "-r" && !splitHostPort(args[i + 1], remoteHost, remotePort)) return 2;
        if (args[i] == "--conf-file") conf = args[i + 1];
    }
    if (!conf.isEmpty()) {
        struct stat st {};
        QFile file(conf);
        const bool hasKey = file.open(QIODevice::ReadOnly) && file.readAll().startsWith("-k ");
        if (::stat(QFile::encodeName(conf).constData(), &st) == 0)
            record(QStringLiteral("conf %1 %2").arg(st.st_mode & 0777, 0, 8).arg(hasKey ? "yes" : "no"));
    }
    if (listenPort == 0 || remotePort == 0) return 2;

    QUdpSocket local, remote;
    if (!local.bind(listenHost, listenPort)) return 3;
    QHostAddress clientHost;
    quint16 clientPort = 0;
    QObject::connect(&local, &QUdpSocket::readyRead, [&]() {
        while (local.hasPendingDatagrams()) {
            const QNetworkDatagram d = local.receiveDatagram();
            clientHost = d.senderAddress();
            clientPort = static_cast<quint16>(d.senderPort());
            remote.writeDatagram(d.data(), remoteHost, remotePort);
        }
    });
    QObject::connect(&remote, &QUdpSocket::readyRead, [&]() {
        while (remote.hasPendingDatagrams()) {
            const QNetworkDatagram d = remote.receiveDatagram();
            if (clientPort != 0) local.writeDatagram(d.data(), clientHost, clientPort);
        }
    });
    return app.exec();
}
