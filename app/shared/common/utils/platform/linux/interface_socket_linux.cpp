/*
 * Ties an already open UDP socket to one named network interface with SO_BINDTODEVICE.
 */
#include "shared/common/utils/interface_socket.h"

#include <QUdpSocket>

#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

bool bindSocketToInterface(QUdpSocket& socket, const QString& interfaceName, QString* error) {
    const QByteArray device = interfaceName.toLocal8Bit();
    // IFNAMSIZ is 16 and includes the terminating NUL, so names of 1 to 15 bytes pass; the size +
    // 1 below covers that NUL.
    if (device.isEmpty() || device.size() >= IFNAMSIZ) {
        *error = QStringLiteral("invalid interface name");
        return false;
    }
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0) {
        *error = QStringLiteral("socket not open");
        return false;
    }
    if (::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_BINDTODEVICE, device.constData(),
                     static_cast<socklen_t>(device.size() + 1)) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}
