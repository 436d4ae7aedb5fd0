/*
 * Shows the sign-out button of the forced-MFA screens and runs its confirmation as a coroutine. A
 * press spawns showLogoutConfirm(), which waits for the dialog's answer and then calls the logout
 * service or simply ends. confirming_ is set for the length of that wait, so that further presses
 * do not stack a second dialog.
 */
#include "shared/modules/mfa_forced/forced_mfa_logout_button.h"

#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/notice_dialogs.h"
#include "shared/services/logout/logout_service.h"

#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QPointer>
#include <QVBoxLayout>

namespace doro {

ForcedMfaLogoutButton::ForcedMfaLogoutButton(LogoutService* logout, QWidget* parent)
    : QWidget(parent), logout_(logout) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    AppVexaButtonParams p;
    p.text = kit::tr(QStringLiteral("logout"));
    p.variant = QStringLiteral("toolbar-buttonSet-copy");
    p.height = 44;
    p.backgroundColor = QColor(Qt::white);
    p.textColor = vexa::VexaTheme::colorFg().defaultValue();
    p.borderColor = QColor(0xDC, 0xDF, 0xE6);
    p.semanticIdentifier = QStringLiteral("mfa.forced.logout");
    p.onPressed = [this] { kit::spawn(showLogoutConfirm(), QStringLiteral("forcedMfaLogout")); };
    button_ = new AppVexaButton(p, this);
    layout->addWidget(button_);
}

QCoro::Task<> ForcedMfaLogoutButton::showLogoutConfirm() {
    if (confirming_) co_return;
    confirming_ = true;
    // Needed because the button can be destroyed while the dialog is open; its members may be
    // touched after the wait only through this pointer.
    QPointer<ForcedMfaLogoutButton> self(this);
    // The sign-out goes on when the button is gone by the time the dialog is answered.
    LogoutService* service = logout_;
    WarningDialogParams params;
    params.type = WarningType::warning;
    params.semanticIdentifier = QStringLiteral("mfa.forced.logout.dialog");
    params.cancelSemanticIdentifier = QStringLiteral("mfa.forced.logout.dialog.cancel");
    params.confirmSemanticIdentifier = QStringLiteral("mfa.forced.logout.dialog.confirm");
    // Stays empty when the dialog throws, and an empty choice counts as a no below.
    std::optional<bool> choice;
    try {
        auto dialog = WarningDialog::show(this, DialogText(QStringLiteral("logoutWarning")),
                                          DialogText(QStringLiteral("logout")), params);
        choice = co_await std::move(dialog);
    } catch (const std::exception& e) {
        kit::logError(QStringLiteral("ForcedMfa"),
                      QStringLiteral("logout confirm failed: ") + QString::fromUtf8(e.what()));
    }
    // This is reached after an exception as well. Otherwise one failed dialog would leave the flag
    // set and the button would ignore every later press.
    if (self) self->confirming_ = false;
    // Only an explicit yes signs out.
    if (choice != std::optional<bool>(true)) co_return;
    if (!service) {
        kit::logError(QStringLiteral("ForcedMfa"), QStringLiteral("logout skipped: global handler missing"));
        co_return;
    }
    auto logout = service->logout(std::nullopt, LogoutType::normal);
    co_await std::move(logout);
}

}  // namespace doro
