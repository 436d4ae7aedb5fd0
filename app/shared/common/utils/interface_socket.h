#pragma once

#include <QString>

QT_FORWARD_DECLARE_CLASS(QUdpSocket)

// Ties a bound UDP socket to one network interface: what it sends leaves only through that
// interface, and cannot be sent while the interface does not exist. False, with the reason, when
// the system refuses (no such interface, no permission).
bool bindSocketToInterface(QUdpSocket& socket, const QString& interfaceName, QString* error);
