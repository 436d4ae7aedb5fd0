#pragma once

#include "host/single_instance.h"

#include <QLockFile>
#include <QString>

#include <sys/types.h>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace host::platform {

// The lock is a QLockFile and the hand-over a local socket, both in a directory of ours (0700)
// under the runtime directory. The server opens right after the lock is taken, so links that
// arrive before the window exists are kept. Both ends check that the peer runs as `peerUid`.
class LinuxSingleInstance : public SingleInstance {
    Q_OBJECT
public:
    LinuxSingleInstance(QString runtimeDir, uid_t peerUid, QObject* parent = nullptr);
    ~LinuxSingleInstance() override;

    Outcome acquire(const std::string& launchLink) override;

    QString directory() const { return dir_; }
    QString socketPath() const;

    // How long a later start keeps trying to reach an instance that holds the lock.
    static constexpr int kForwardWindowMs = 5000;

private:
    bool prepareDirectory();
    bool listen();
    void onNewConnection();
    bool forward(const std::string& link);

    QString dir_;
    uid_t peerUid_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

// The uid of the process at the other end of a connected local socket, or -1.
long peerUidOf(int socketDescriptor);

}  // namespace host::platform
