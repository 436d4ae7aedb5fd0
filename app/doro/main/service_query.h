#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace doro {

// What one run of the service control program gave back.
struct ServiceControlResult {
    int exitCode = -1;  // -1 when the program did not start, crashed or timed out
    QString standardOutput;
    QString standardError;
};

// Runs the platform's service control program with an argument list (never through a shell).
class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    virtual QCoro::Task<ServiceControlResult> run(const QStringList& arguments) = 0;
};

// Runs the program at an absolute path as a child process and awaits its end, never blocking the
// UI thread. A program still running at the time limit is killed.
class ProcessServiceControl : public ServiceControl {
public:
    // How long run() waits for a killed program's end before it returns without it.
    static constexpr int kKillWaitMs = 1000;

    explicit ProcessServiceControl(QString programPath, int timeoutMs = 60'000);
    QCoro::Task<ServiceControlResult> run(const QStringList& arguments) override;
    const QString& programPath() const { return program_; }
    // An exit status may keep only the low 8 bits of the program's code; a service control
    // program states its whole code in its "FAILED <n>:" line, which wins when the two agree.
    static int fullExitCode(int exitCode, const QString& output);

private:
    QString program_;
    int timeoutMs_;
};

// The absolute path of this platform's service control program: "sc.exe" in the Windows system
// directory, "doro-tunnel-sc" next to the host program on Linux; empty when there is none.
QString serviceControlProgramPath();

// The service left behind by an earlier run.
inline constexpr const char* kTunnelServiceName = "doro_client";

// Removes a stale tunnel service: query, stop it when running, delete it; every outcome is only
// logged. With no `control`, the platform's program is used (none: logged as no service).
QCoro::Task<> serviceQuery(ServiceControl* control = nullptr);

}  // namespace doro
