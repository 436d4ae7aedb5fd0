#pragma once

#include <QString>

#include <sys/types.h>

namespace tunnel {

// Query, stop, kill and delete of a tunnel service by name: the Linux counterpart of the system
// service control that the app runs before a start and after a stop.
class TunnelServiceControl {
public:
    enum class State { Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };

    struct Status {
        bool installed = false;  // any of its files are there
        State state = State::Stopped;
        pid_t pid = 0;        // 0 unless running
        bool denied = false;  // the service's socket is another user's: whether it runs is unknown
    };

    enum class Result { Ok, NotInstalled, NotRunning, NotService, Denied, Failed };

    explicit TunnelServiceControl(QString name);

    Status query() const;
    // Asks the service to stop and returns without waiting; a service that does not answer on its
    // socket gets SIGTERM.
    Result stop() const;
    // SIGKILL, only for a pid that is this service's running process.
    Result kill(pid_t pid) const;
    // Removes what a stopped service left behind (files, its interface, its pinned routes). A
    // running service removes its own when it stops.
    Result remove() const;
    // Deletes the routes that the last instance kept outside the tunnel, as its state file lists
    // them: a service that was killed leaves them behind.
    void removeStaleRoutes() const;

    static QString stateName(State s);

private:
    QString name_;
};

}  // namespace tunnel
