/*
 * Shows a message dialog on the overlay layer and tells registered callbacks when the application
 * becomes active again. The state handler set up in the constructor keeps the flags that ready()
 * reads.
 */
#include "doro/channel/overlay_disconnect_dialog_host.h"

#include "shared/common/widgets/confirm_dialog.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/dialog_text.h"

#include "kit/overlay.h"

#include <QGuiApplication>

OverlayDisconnectDialogHost::OverlayDisconnectDialogHost(QObject* parent) : QObject(parent) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        stateReported_ = true;
        const bool wasActive = active_;
        active_ = state == Qt::ApplicationActive;
        // active_ starts true, so a first report of the active state calls nobody; going inactive
        // and then active calls each callback once.
        if (active_ && !wasActive)
            for (const auto& fn : onResumed_) fn();
    });
}

bool OverlayDisconnectDialogHost::ready() const {
    return kit::OverlayLayer::instance() != nullptr && (!stateReported_ || active_);
}

QCoro::Task<> OverlayDisconnectDialogHost::show(const QString& message, const QString& buttonLabel) {
    auto* layer = kit::OverlayLayer::instance();
    // The layer can be gone since ready() was asked; the call then ends without a dialog.
    if (!layer) co_return;
    QWidget* dialog = doro::singleMessageDialog(doro::DialogText::ready(message), doro::DialogText::ready(buttonLabel));
    co_await doro::showDialogRoute(layer, dialog, false);
}

void OverlayDisconnectDialogHost::observeResume(std::function<void()> onResumed) {
    onResumed_.push_back(std::move(onResumed));
}
