#pragma once

#include "doro/bindings/services/tunnel_service_ports.h"
#include "doro/main/service_query.h"

#include "kit/async.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace doro {

// The start-up's removal of a tunnel service left behind by an earlier run (serviceQuery), as a
// service registered in kit::Deps. The start-up starts it and goes on; the tunnel service awaits
// finished() before its first start touches the service.
class ServiceCleanup final : public StaleServiceCleanup {
public:
    // With no `control`, the platform's service control program is used.
    explicit ServiceCleanup(std::shared_ptr<ServiceControl> control = {});

    // Starts the cleanup; later calls do nothing.
    void start();
    bool isStarted() const { return started_; }
    bool isDone() const { return done_.isCompleted(); }
    // Resumes once the cleanup has ended, whatever its outcome (at once when it has). It ends
    // only after start().
    QCoro::Task<> done() const;
    // start(), then done().
    QCoro::Task<> finished() override;

private:
    std::shared_ptr<ServiceControl> control_;
    kit::Completer<> done_;
    bool started_ = false;
};

}  // namespace doro
