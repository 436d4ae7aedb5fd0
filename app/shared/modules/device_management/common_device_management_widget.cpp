/*
 * Builds the device page as a stack of four views and chooses between them in rebuild(). Changes
 * of the device list and of the controller's flags arrive through subscriptions made in
 * initState(), and each leads to rebuild(). In the other direction the cards' actions start
 * controller coroutines, whose results come back as UI actions for toasts and for closing dialogs.
 * The delete confirmation is tracked by a QPointer, which keeps it to one at a time and lets a
 * finished delete find it.
 */
#include "shared/modules/device_management/common_device_management_widget.h"

#include "shared/common/loading/loading_overlay.h"
#include "shared/common/widgets/device_card/device_info_card.h"
#include "shared/common/widgets/device_card/state_block.h"
#include "shared/common/widgets/device_dialogs.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/models/user_model.h"
#include "shared/net/services/device_service.h"

#include "kit/async.h"
#include "kit/overlay.h"

#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace doro {

CommonDeviceManagementWidget::CommonDeviceManagementWidget(UserModel& model, net::DeviceService& service,
                                                           CommonDeviceManagementConfig config, QWidget* parent)
    : BaseView(parent), model_(model), service_(service), config_(config) {
    setObjectName(QStringLiteral("device.module"));
    stack_ = new QStackedLayout(this);

    listArea_ = new QScrollArea(this);
    listArea_->setObjectName(QStringLiteral("device.list"));
    // The list body follows the viewport's width, which suits the horizontal scroll bar being off.
    listArea_->setWidgetResizable(true);
    listArea_->setFrameShape(QFrame::NoFrame);
    listArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listBody_ = new QWidget(listArea_);
    listLayout_ = new QVBoxLayout(listBody_);
    listLayout_->setContentsMargins(12, 12, 12, 12);
    listLayout_->setSpacing(12);
    listArea_->setWidget(listBody_);
    stack_->addWidget(listArea_);

    loadingView_ = new QWidget(this);
    auto* loadingLayout = new QVBoxLayout(loadingView_);
    loadingLayout->addWidget(new LoadingWidget(24, 0, loadingView_), 0, Qt::AlignCenter);
    stack_->addWidget(loadingView_);

    errorView_ = AppStateBlock::error(
        [this] {
            // Serves as the retry of the error view; it does nothing when there is no controller.
            if (controller()) kit::spawn(controller()->refreshDeviceList(), QStringLiteral("refreshDeviceList"));
        },
        this);
    stack_->addWidget(errorView_);

    emptyView_ = AppStateBlock::empty(QStringLiteral("noBindDevice"), QStringLiteral("device.list.empty"), this);
    stack_->addWidget(emptyView_);
}

std::shared_ptr<CommonDeviceManagementController> CommonDeviceManagementWidget::createController() {
    return std::make_shared<CommonDeviceManagementController>(model_, service_);
}

void CommonDeviceManagementWidget::initState() {
    BaseView::initState();
    addUiActionListener(UiActionType::deviceManagementShowResult,
                        [this](const QVariant& d1, const QVariant&, const QVariant&) {
                            if (!d1.canConvert<CommonDeviceManagementUiResult>()) return;
                            const auto result = d1.value<CommonDeviceManagementUiResult>();
                            // Runs on a later turn of the event loop. With this widget as context
                            // the call is dropped if the widget is destroyed first, and mounted()
                            // covers a page that is still allocated but no longer in use.
                            QTimer::singleShot(0, this, [this, result] {
                                if (mounted()) toast(result.message, !result.success, result.semanticIdentifier);
                            });
                        });
    addUiActionListener(UiActionType::deviceManagementCloseDialog,
                        [this](const QVariant&, const QVariant&, const QVariant&) {
                            QTimer::singleShot(0, this, [this] {
                                // Closes whichever dialog is on top of this widget's layer, and
                                // does nothing when none is open.
                                if (kit::OverlayLayer* layer = overlayFor(this); layer && layer->isDialogOpen())
                                    layer->closeTopDialog();
                            });
                        });
    subs_ += model_.deviceModel.deviceList.listen([this](const QList<DeviceInfo>&) { rebuild(); });
    CommonDeviceManagementController* c = controller();
    subs_ += c->loading.listen([this](const bool&) { rebuild(); });
    subs_ += c->loadError.listen([this](const bool&) { rebuild(); });
    // Draws the state that is already there, before any change is reported.
    rebuild();
}

void CommonDeviceManagementWidget::disposeState() {
    // Without this a later change of the model would still call rebuild() on a disposed page. The
    // overlay is hidden as well because a request may still be running.
    subs_.cancelAll();
    LoadingOverlay::hide();
}

QList<DeviceInfoCard*> CommonDeviceManagementWidget::cards() const {
    // Direct children come back in the order they were added, which buildList() relies on when it
    // compares cards with devices by index.
    return listBody_->findChildren<DeviceInfoCard*>(Qt::FindDirectChildrenOnly);
}

void CommonDeviceManagementWidget::rebuild() {
    CommonDeviceManagementController* c = controller();
    if (!c) return;
    buildList();
    // Devices take precedence: with two of them the list stays up during a reload or after a
    // failed one. The other views are chosen only for an empty list, in the order loading, error,
    // empty.
    if (!model_.deviceModel.deviceList.isEmpty()) stack_->setCurrentWidget(listArea_);
    else if (c->loading()) stack_->setCurrentWidget(loadingView_);
    else if (c->loadError()) stack_->setCurrentWidget(errorView_);
    else stack_->setCurrentWidget(emptyView_);
}

void CommonDeviceManagementWidget::retranslate() {
    // Emptying the layout first leaves buildList() no cards to keep, so it must make new ones with
    // the new texts.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    rebuild();
}

void CommonDeviceManagementWidget::buildList() {
    const QList<DeviceInfo>& devices = model_.deviceModel.deviceList();
    // Same devices as shown: keep the cards (and a rename in progress).
    const QList<DeviceInfoCard*> shown = cards();
    bool same = shown.size() == devices.size();
    // Cards are compared position by position, so a changed order rebuilds the list just as a
    // changed device does.
    for (int i = 0; same && i < shown.size(); ++i) same = shown[i]->device() == devices[i];
    if (same && !shown.isEmpty()) return;

    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Leaving the parent takes the card out of cards() at once, while deleteLater() keeps
            // the object alive until control is back in the event loop.
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands over the item, and deleting it does not delete its widget. The stretch at
        // the end is an item without a widget, hence the test above.
        delete item;
    }
    for (const DeviceInfo& d : devices) {
        DeviceInfoCard::Actions actions;
        // Copied because the card's action outlives this loop, and the model's list may be
        // replaced in the meantime.
        const QString id = d.id;
        const QString serial = d.serialNumber;
        actions.rename = [this](const QString& deviceId, const QString& name) {
            if (controller()) kit::spawn(controller()->renameDevice(deviceId, name), QStringLiteral("renameDevice"));
        };
        actions.remove = [this, id, serial] { confirmDelete(id, serial); };
        listLayout_->addWidget(new DeviceInfoCard(d, std::move(actions), listBody_));
    }
    // Takes up the spare height so that a few cards stay at the top instead of spreading out.
    listLayout_->addStretch(1);
}

QCoro::Task<> CommonDeviceManagementWidget::deleteAndClose(QString deviceId, QString serialNumber) {
    // Both the page and the dialog may go away during the request, so each is tested before the
    // route is popped. The ids are taken by value because the coroutine outlives the call that
    // started it.
    QPointer<CommonDeviceManagementWidget> self(this);
    const bool ok = co_await controller()->unbindDevice(deviceId, serialNumber);
    if (ok && self && self->deleteDialog_) popRoute(self->deleteDialog_, true);
}

void CommonDeviceManagementWidget::confirmDelete(const QString& deviceId, const QString& serialNumber) {
    // A second request while a confirmation is open is ignored. The QPointer clears itself when
    // the dialog is destroyed, so nothing has to reset it.
    if (deleteDialog_) return;
    DeviceWarningDialogParams p;
    p.title = DialogText(QStringLiteral("deleteDevice"));
    p.message = DialogText(QStringLiteral("confirmDeleteDevice"));
    p.type = QStringLiteral("warning");
    p.semanticIdentifier = QStringLiteral("device.delete");
    QPointer<CommonDeviceManagementWidget> self(this);
    // The callback belongs to the dialog, so it holds the page weakly and does nothing once the
    // page or its controller is gone.
    p.onConfirm = [self, deviceId, serialNumber] {
        if (!self || !self->controller()) return;
        kit::spawn(self->deleteAndClose(deviceId, serialNumber), QStringLiteral("unbindDevice"));
    };
    auto* dialog = new DeviceWarningDialog(p);
    deleteDialog_ = dialog;
    kit::spawn(showDialogRoute(this, dialog, false), QStringLiteral("deleteDeviceDialog"));
}

}  // namespace doro
