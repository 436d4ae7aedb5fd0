/*
 * Holds one process-wide presenter and gives the operations base bodies: the show calls log a
 * warning naming what was left out, and hideLoading() stays silent. instance() and install() both
 * go through slot(), so they work on the same object.
 */
#include "shared/base/common_ui.h"

#include "kit/log.h"

namespace doro {
namespace {
// A function-local static is created on first use, whatever the order in which other globals are
// initialised.
std::unique_ptr<CommonUi>& slot() {
    static std::unique_ptr<CommonUi> ui = std::make_unique<CommonUi>();
    return ui;
}
void missing(const char* what) {
    kit::log(kit::LogLevel::Warning, QStringLiteral("CommonUi"),
             QStringLiteral("No presenter installed for ") + QLatin1String(what));
}
}  // namespace

CommonUi& CommonUi::instance() { return *slot(); }

// Null puts the logging base back, so the slot is not left empty. The assignment destroys the
// former presenter, which ends references obtained from instance() earlier.
void CommonUi::install(std::unique_ptr<CommonUi> ui) { slot() = ui ? std::move(ui) : std::make_unique<CommonUi>(); }

void CommonUi::showKnowDialog(QWidget*, const std::optional<QString>&, const QString&, bool) { missing("KnowDialog"); }
void CommonUi::showWarningDialog(QWidget*, const QString&, const QString&, const std::optional<QString>&,
                                 const std::optional<QString>&, CommonDialogKind, bool) {
    missing("WarningDialog");
}
void CommonUi::showConfirmUnbindDialog(QWidget*, const QString&, const QString&, bool) {
    missing("ConfirmUnbindDialog");
}
void CommonUi::showDeleteAccountDialog(QWidget*, const std::optional<QString>&, const QString&,
                                       const std::optional<QString>&, CommonDialogKind, bool) {
    missing("DeleteAccountDialog");
}
void CommonUi::showLoading(std::function<void()>) { missing("LoadingOverlay"); }
void CommonUi::hideLoading() {}
void CommonUi::showNormalToast(const QString&, const std::optional<QString>&) { missing("normal toast"); }
void CommonUi::showErrorToast(const QString&, const std::optional<QString>&) { missing("error toast"); }

}  // namespace doro
