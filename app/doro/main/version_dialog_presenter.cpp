/*
 * Shows the version dialog and links it to the VersionDialogActions that decide what its buttons
 * do. The actions get a raw pointer to a handle through which they can close the dialog, while the
 * dialog's callbacks share ownership of that handle and of the actions. Each way the dialog can
 * end therefore has to reset the actions' pointer with setDialog(nullptr) before the last callback
 * is gone.
 */
#include "doro/main/version_dialog_presenter.h"

#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/common_dialog.h"
#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/services/app_version/version_checker.h"

#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/deps.h"

#include <QPointer>

namespace doro {
namespace {

// The shown version dialog as the actions see it.
class VersionHandle final : public VersionDialogHandle {
public:
    // The QPointer turns null once the widget is deleted, and `closed` covers the time between the
    // request to close and that deletion.
    bool isOpen() const override { return dialog && !closed; }
    void close(bool confirmed) override {
        if (!isOpen()) return;
        // Both flags are set before the route is popped, so a cancel callback running during the
        // pop already sees a close made by the actions, and a second close() does nothing.
        closed = true;
        closedByButton = true;
        popRoute(dialog, confirmed ? QVariant(true) : QVariant(false));
    }
    QPointer<QWidget> dialog;
    bool closed = false;
    bool closedByButton = false;
};

}  // namespace

void VersionDialogPresenterImpl::present(std::shared_ptr<VersionDialogActions> actions) {
    auto handle = std::make_shared<VersionHandle>();
    // Read once and used for both canPop and the route below, so back navigation and a tap outside
    // follow the same answer.
    const bool dismissible = actions->dismissible();
    AppVexaButtonPairParams pp;
    pp.cancelText = kit::tr(actions->firstButtonKey());
    pp.confirmText = kit::tr(actions->secondButtonKey());
    pp.onCancel = [actions]() { kit::spawn(actions->handleCancel(), QStringLiteral("versionDialog.cancel")); };
    pp.onConfirm = [actions]() { actions->openVersionActionPage(); };
    pp.variant = QStringLiteral("primary-buttonSet");
    pp.height = 44;
    pp.cancelSemanticIdentifier = QStringLiteral("version.dialog.cancel");
    pp.confirmSemanticIdentifier = QStringLiteral("version.dialog.website");

    CommonDialogParams params;
    params.title = actions->titleKey();
    params.content = makeTextLabel(kit::tr(actions->messageKey()), vexa::VexaTheme::fontSize().bodyText(), 400,
                                   vexa::VexaTheme::colorFg().defaultValue(), true);
    params.onConfirm = [] {};
    // Tells a dismissal by the user from a close() call: onDismissed() runs only for the former.
    // The pointer is reset first, so the actions no longer hold the handle while they react.
    params.onCancel = [actions, handle]() {
        actions->setDialog(nullptr);
        if (!handle->closedByButton) actions->onDismissed();
    };
    params.confirmText = QString();
    params.showClose = false;
    params.showFooter = true;
    params.footer = new AppVexaButtonPair(pp);
    params.showCancel = true;
    params.canPop = dismissible;
    auto* dialog = new CommonDialog(std::move(params));
    dialog->setObjectName(QStringLiteral("version.dialog"));
    handle->dialog = dialog;
    // Set before the route is shown, so the actions can close the dialog from the start.
    actions->setDialog(handle.get());
    // Covers a dialog deleted without its cancel callback, for example together with its parent.
    // The captured handle stays alive at least until this has run.
    QObject::connect(dialog, &QObject::destroyed, [actions, handle]() {
        handle->closed = true;
        actions->setDialog(nullptr);
    });
    kit::spawn(showDialogRoute(nullptr, dialog, dismissible), QStringLiteral("versionDialog"));
}

void installVersionDialogPresenter(kit::Deps& deps) {
    deps.put<VersionDialogPresenter>(std::make_shared<VersionDialogPresenterImpl>(), {}, true);
}

}  // namespace doro
