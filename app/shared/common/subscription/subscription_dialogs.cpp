/*
 * Shows the dialogs around a subscription and leads the user to the place where it is managed. The
 * pay dialog is started without waiting and closes itself from its own button, while the store
 * notice is awaited until it is done. goToStoreManager chooses by subscription method: one branch
 * fetches a portal address under a loading overlay and opens it if the payment allow-list accepts
 * it, the two store branches show the notice with fixed device and store names.
 */
#include "shared/common/subscription/subscription_dialogs.h"

#include "shared/base/external_url.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/subscription/subscription_type.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/dialog_text.h"
#include "shared/common/widgets/notice_dialogs.h"
#include "shared/modules/connection/access_control_model.h"
#include "shared/net/services/user_service.h"

#include "vexa_export/components/m_modal/m_modal_vexa.h"

#include "kit/async.h"
#include "kit/log.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QLabel>
#include <QPointer>

namespace doro {
namespace {
const QString kSubscriptionDialogsTag = QStringLiteral("Subscription");
}  // namespace

SubscriptionPayDialog::SubscriptionPayDialog(QWidget* content, const QString& buttonText,
                                             std::function<void()> onConfirm, QWidget* parent)
    : DialogFrame(parent) {
    setObjectName(QStringLiteral("subscription.pay.dialog"));
    // Starts from the standard modal look and replaces just these four values; the rest follows
    // the shared variant.
    const vexa::VariantConfig variant =
        overrideModal(standardModalVariant(), {{QStringLiteral("width"), QStringLiteral("320.0px")},
                                               {QStringLiteral("borderRadius"), 12},
                                               {QStringLiteral("contentPadding"), QStringLiteral("32px 24px")},
                                               {QStringLiteral("footerMarginTop"), 38}});
    const QVariantMap props{{QStringLiteral("showTitle"), false},
                            {QStringLiteral("scrollable"), true},
                            {QStringLiteral("keyboardAvoiding"), true}};
    AppVexaButtonParams bp;
    bp.text = buttonText;
    bp.variant = QStringLiteral("toolbar-buttonSet-copy");
    bp.minWidth = 60;
    bp.horizontalPadding = 16;
    bp.height = 32;
    bp.semanticIdentifier = QStringLiteral("subscription.pay.confirm");
    bp.onPressed = std::move(onConfirm);
    // The button width of 272 is the 320 px modal less 24 px of side padding twice, so a change to
    // the width or the padding above needs a new value here.
    setCard(new vexa::MModalVexa(variant, props, {}, {}, nullptr, content,
                                 QList<QWidget*>{fixedWidthBox(new AppVexaButton(bp), 272)}));
}

// The two translations are joined with nothing between them, so a space or line break has to come
// from the translated texts. Mind the order: devices is the first parameter, but the store fills
// the first sentence.
QString SubscriptionDialog::text(const QString& devices, const QString& store) {
    return kit::trArgs(QStringLiteral("currentlySubscribed"), {store}) +
           kit::trArgs(QStringLiteral("manageYourSubscription"), {devices});
}

// The strings are taken by value because a coroutine keeps its parameters in its own frame;
// references could outlive the caller's strings once it suspends.
QCoro::Task<> SubscriptionDialog::show(QWidget* context, QString devices, QString store) {
    co_await KnowDialog::show(context, DialogText::ready(text(devices, store)), nullptr, true);
}

void SubscriptionManager::showPayDialog(QWidget* context, std::function<void()> onConfirm) {
    auto* content = makeTextLabel(kit::tr(QStringLiteral("stripePoint")), 14, 400, translucentBlack(), true);
    content->setObjectName(QStringLiteral("subscription.pay.text"));
    content->setAlignment(Qt::AlignCenter);
    // The button's action needs the dialog, but the dialog's constructor needs the action first.
    // The shared holder breaks this circle: the lambda captures it empty and it is filled right
    // after construction. QPointer turns null when the dialog is destroyed.
    auto holder = std::make_shared<QPointer<QWidget>>();
    auto* dialog = new SubscriptionPayDialog(content, kit::tr(QStringLiteral("know")), [holder, onConfirm] {
        if (onConfirm) onConfirm();
        // Tested after onConfirm has run, since that callback may already have destroyed the
        // dialog; then there is nothing left to close.
        if (*holder) popRoute(*holder, true);
    });
    *holder = dialog;
    // This function is no coroutine, so the route runs as a spawned task and the caller gets
    // control back while the dialog is still open.
    kit::spawn(showDialogRoute(context, dialog, false), QStringLiteral("payDialog"));
}

QCoro::Task<> SubscriptionManager::goToStoreManager(QWidget* context, AccessControlModel& access,
                                                    net::UserService* users) {
    // Trimmed and lowered so that " AppStore " matches "appstore". `access` is read only here,
    // before the first suspension.
    const QString method = access.subscriptionMethod().trimmed().toLower();
    if (method == QLatin1String("stripe")) {
        // Has to come before the overlay is shown, as this return would otherwise leave it on
        // screen.
        if (!users) co_return;
        LoadingOverlay::show();
        const QString answer = (co_await users->getStripePortal()).trimmed();
        const QUrl url(answer, QUrl::StrictMode);
        // A blank or "error" answer opens nothing and logs nothing; the warning is kept for an
        // address that came back but was refused.
        if (!answer.isEmpty() && answer != QLatin1String("error")) {
            if (isAllowedPaymentUrl(url)) openExternalUrl(url);
            else
                kit::log(kit::LogLevel::Warning, kSubscriptionDialogsTag,
                         QStringLiteral("Billing portal refused host=%1").arg(url.host()));
        }
        // Reached after an opened, a refused and a failed answer alike, because none of those
        // paths returns early. A new co_return above would have to hide the overlay itself.
        LoadingOverlay::hide();
    } else if (method == QLatin1String("appstore")) {
        co_await SubscriptionDialog::show(context, QStringLiteral("iPhone|iPad|MacOS"), QStringLiteral("App Store"));
    } else if (method == QLatin1String("googleplay")) {
        co_await SubscriptionDialog::show(context, QStringLiteral("Android"), QStringLiteral("Google Play"));
    }
}

}  // namespace doro
