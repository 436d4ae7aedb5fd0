#pragma once

#include "shared/base/base_controller.h"

#include "kit/reactive.h"

#include <qcoro/qcorotask.h>

namespace net {
class UserService;
}

namespace doro {

// The my-subscription page: refreshes the user information and hands upgrade requests on.
class CommonMySubscribeController : public BaseController {
    Q_OBJECT
public:
    explicit CommonMySubscribeController(net::UserService* users, QObject* parent = nullptr);

    kit::Rx<bool> loading{false};
    kit::Rx<bool> hasError{false};

    // Single-flight: a call while one runs returns at once.
    QCoro::Task<> refreshData();
    // Sends mySubscribeRequestUpgrade for the hosting page; ignored while one is handed over.
    void requestUpgrade();

protected:
    void init() override;
    void close() override {}

private:
    net::UserService* users_;
    bool upgradeBusy_ = false;
};

}  // namespace doro
