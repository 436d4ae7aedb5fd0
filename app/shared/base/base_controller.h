#pragma once

#include "shared/base/ui_action_bus.h"

#include "kit/deps.h"

#include <QObject>

namespace doro {

// A page's controller: state and logic, talking to its view only through UI actions. The registry
// runs onInit() when the page registers it and onClose() when the page goes.
class BaseController : public QObject, public kit::Lifecycle {
    Q_OBJECT
public:
    explicit BaseController(QObject* parent = nullptr) : QObject(parent) {}

    void onInit() override;
    void onClose() override;

    void emitUiAction(UiActionType type, const QVariant& data1 = {}, const QVariant& data2 = {},
                      const QVariant& data3 = {}) {
        uiActionBus.emitAction(type, data1, data2, data3);
    }

    bool isClosed() const { return closed_; }

    UiActionBus uiActionBus;

protected:
    // The controller's own start and clean-up.
    virtual void init() = 0;
    virtual void close() = 0;

private:
    bool closed_ = false;
};

// A controller without logic, for pages that only embed other views.
class CommonEmptyController : public BaseController {
    Q_OBJECT
public:
    using BaseController::BaseController;

protected:
    void init() override {}
    void close() override {}
};

}  // namespace doro
