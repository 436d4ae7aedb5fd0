#include "doro/main/service_cleanup.h"

#include "kit/log.h"

#include <exception>

namespace doro {
namespace {

// Holds the control and the completion itself, so that it outlives a cleanup object removed
// from the registrations while it runs.
QCoro::Task<> runCleanup(std::shared_ptr<ServiceControl> control, kit::Completer<> done) {
    try {
        co_await serviceQuery(control.get());
    } catch (const std::exception& e) {
        kit::log(kit::LogLevel::Error, QStringLiteral("main"),
                 QStringLiteral("Stale tunnel service cleanup failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        kit::log(kit::LogLevel::Error, QStringLiteral("main"),
                 QStringLiteral("Stale tunnel service cleanup failed: unknown error"));
    }
    done.complete();
}

}  // namespace

ServiceCleanup::ServiceCleanup(std::shared_ptr<ServiceControl> control) : control_(std::move(control)) {}

void ServiceCleanup::start() {
    if (started_) return;
    started_ = true;
    kit::spawn(runCleanup(control_, done_), QStringLiteral("serviceQuery"));
}

QCoro::Task<> ServiceCleanup::finished() {
    start();
    auto ended = done();
    co_await std::move(ended);
}

QCoro::Task<> ServiceCleanup::done() const {
    kit::Completer<> done = done_;
    co_await done;
}

}  // namespace doro
