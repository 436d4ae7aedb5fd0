/*
 * Plain value types for networks and their service nodes, each with field-by-field equality and a
 * matching hash, so they can serve as keys in Qt's hash containers.
 */
#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

// A network of the account as the manager lists it.
struct NetworkInfo {
    QString id;
    QString name;
    QString encryption;
    QString tunnelType;
    bool obfuscation = false;
    QStringList proxyCidrs;
    qint64 availableNodeCount = 0;
    bool countTraffic = false;

    bool operator==(const NetworkInfo&) const = default;
};

// Equal values must hash alike, so list only fields that operator== compares. The order of
// proxyCidrs counts in both.
inline size_t qHash(const NetworkInfo& n, size_t seed = 0) {
    return qHashMulti(seed, n.id, n.name, n.encryption, n.tunnelType, n.obfuscation, n.proxyCidrs, n.availableNodeCount,
                      n.countTraffic);
}

// A service node of a network.
struct ServiceNodeInfo {
    QString id;
    QString name;
    QString publicIp;
    qint64 probePort = 0;

    bool operator==(const ServiceNodeInfo&) const = default;
};

inline size_t qHash(const ServiceNodeInfo& n, size_t seed = 0) {
    return qHashMulti(seed, n.id, n.name, n.publicIp, n.probePort);
}
