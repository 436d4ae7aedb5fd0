#pragma once

#include <QList>
#include <QObject>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <memory>

// The kinds of link the platform monitor reports.
enum class LinkType { none, wifi, mobile, ethernet, vpn, bluetooth, other };

inline size_t qHash(LinkType t, size_t seed = 0) { return ::qHash(static_cast<int>(t), seed); }

// The platform's connectivity monitor: the machine's current link types and a signal at each
// change.
class ConnectivityMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<QList<LinkType>> checkConnectivity() = 0;
    // Starts delivering `changed`; false when the platform offers no change events.
    virtual bool startWatching() = 0;

signals:
    void changed(const QList<LinkType>& links);
};

// The monitor of the platform this build is for.
std::unique_ptr<ConnectivityMonitor> createConnectivityMonitor();
