#pragma once

#include "shared/base/base_controller.h"
#include "shared/base/base_view.h"

namespace doro {

// An empty page with the route's automation id and a controller without logic.
class PendingPage : public BaseView<CommonEmptyController> {
    Q_OBJECT
public:
    explicit PendingPage(const QString& automationId, QWidget* parent = nullptr);

protected:
    std::shared_ptr<CommonEmptyController> createController() override {
        return std::make_shared<CommonEmptyController>();
    }
};

}  // namespace doro
