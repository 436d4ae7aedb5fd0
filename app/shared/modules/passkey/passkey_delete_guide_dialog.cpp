/*
 * Builds a modal card with a title, two paragraphs and a close button, and shows it as a dialog
 * route. The static show creates the dialog and waits on that route, which the close button ends
 * through popTopRoute.
 */
#include "shared/modules/passkey/passkey_delete_guide_dialog.h"

#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/dialog_route.h"
#include "vexa_export/components/m_modal/m_modal_vexa.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/translations.h"

#include <QPointer>
#include <QVBoxLayout>

namespace doro {

PasskeyDeleteGuideDialog::PasskeyDeleteGuideDialog(QWidget* parent) : DialogFrame(parent) {
    setObjectName(QStringLiteral("passkey.delete.guide.dialog"));
    const QColor text =
        vexa::semantic_theme::color(QStringLiteral("color.semantic.type_text.text-default"), QColor(0x1d, 0x21, 0x29));
    // Made without a parent, since it is handed to the card at the end, which shows it as its
    // content.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeTextLabel(kit::tr(QStringLiteral("passkeyDeleteGuideTitle")), 20, 500, text, true, body));
    column->addSpacing(24);
    column->addWidget(makeTextLabel(kit::tr(QStringLiteral("passkeyDeleteGuideContent1")), 14, 400, text, true, body));
    column->addSpacing(14);
    column->addWidget(makeTextLabel(kit::tr(QStringLiteral("passkeyDeleteGuideContent2")), 14, 400, text, true, body));
    AppVexaButtonParams close;
    close.text = kit::tr(QStringLiteral("feedbackPreviewClose"));
    close.variant = QStringLiteral("toolbar-buttonSet");
    close.height = 32;
    close.semanticIdentifier = QStringLiteral("passkey.delete.guide.close");
    // The guard makes a press do nothing if the dialog has already been destroyed.
    QPointer<QWidget> self(this);
    close.onPressed = [self] {
        if (self) popTopRoute(self, true);
    };
    // The card's own title is off because the first label in the body serves as the title.
    const QVariantMap props{{QStringLiteral("showTitle"), false}, {QStringLiteral("scrollable"), true}};
    setCard(new vexa::MModalVexa(standardModalVariant(), props, {}, {}, nullptr, body,
                                 QList<QWidget*>{fixedWidthBox(new AppVexaButton(close), 272)}));
}

QCoro::Task<> PasskeyDeleteGuideDialog::show(QWidget* context) {
    // The caller stays suspended until the route ends, so code after awaiting show runs once the
    // guide is closed.
    co_await showDialogRoute(context, new PasskeyDeleteGuideDialog, true);
}

}  // namespace doro
