#include "doro/bindings/services/service_control_programs.h"

#include "doro/main/service_query.h"

namespace doro {
namespace {

// doro-tunnel-sc answers the process killer's verb with the service's name after its arguments,
// and kills only a pid that is that service's own.
class TunnelTaskkill final : public ServiceControl {
public:
    explicit TunnelTaskkill(QString program) : inner_(std::move(program)) {}
    QCoro::Task<ServiceControlResult> run(const QStringList& arguments) override {
        const QStringList args =
            QStringList{QStringLiteral("taskkill")} + arguments + QStringList{QString::fromLatin1(kTunnelServiceName)};
        auto task = inner_.run(args);
        co_return co_await std::move(task);
    }

private:
    ProcessServiceControl inner_;
};

}  // namespace

std::shared_ptr<ServiceControl> makeServiceControlProgram() {
    return std::make_shared<ProcessServiceControl>(serviceControlProgramPath(), 15'000);
}

std::shared_ptr<ServiceControl> makeTaskkillProgram() {
    return std::make_shared<TunnelTaskkill>(serviceControlProgramPath());
}

}  // namespace doro
