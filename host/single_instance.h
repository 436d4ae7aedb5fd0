#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>
#include <string>

namespace host {

// At most one host per user session. The first instance holds the lock and receives the links of
// later starts; a later start hands its link over and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        First,      // this process holds the lock and is listening for links
        Forwarded,  // another instance runs; the link (if any) was handed to it or is lost
        Failed,     // the lock could not be taken or examined
    };

    using QObject::QObject;

    // Takes the lock, or hands `launchLink` (may be empty) to the running instance.
    virtual Outcome acquire(const std::string& launchLink) = 0;

signals:
    // A later start handed over `link` (may be empty); the running window should come forward.
    void linkReceived(const QByteArray& link);
};

// This platform's single instance, with its lock and socket under `runtimeDir`; empty means the
// user's runtime directory.
std::unique_ptr<SingleInstance> makeSingleInstance(const QString& runtimeDir = {});

}  // namespace host
