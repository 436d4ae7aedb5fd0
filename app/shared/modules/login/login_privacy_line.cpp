/*
 * Builds the consent parts of the sign-in area: a line with a checkbox and two links, and a dialog
 * that asks for the same consent. The line only mirrors the slice it was built from; checkbox
 * changes leave through onToggle. The dialog is a coroutine that puts a card on an overlay layer,
 * suspends until a result arrives and reduces it to a bool. Its buttons don't resume the coroutine
 * themselves but ask the layer to close the card with true or false.
 */
#include "shared/modules/login/login_privacy_line.h"

#include "shared/base/external_url.h"
#include "shared/base/layout_builder.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/modules/login/login_pieces.h"
#include "shared/modules/login/login_screen_rules.h"
#include "vexa_export/components/m_policy_row/m_policy_row_vexa.h"
#include "vexa_export/components/m_policy_row/variants.h"

#include "kit/overlay.h"
#include "kit/translations.h"

#include <QLabel>
#include <QPointer>
#include <QUrl>

namespace doro {

LoginPrivacyLine::LoginPrivacyLine(LoginPrivacySlice s, QWidget* parent) : QWidget(parent) {
    QLabel* tip = layout::label({.text = kit::tr(QStringLiteral("automaticallyCreateAccount")),
                                 .id = QStringLiteral("login.autocreate.tip"),
                                 .pixelSize = 12,
                                 .color = loginAuxiliaryColor(),
                                 .alignment = Qt::AlignCenter},
                                this);
    // A hidden tip still takes up its height, so the agreement row sits at the same place with and
    // without it.
    QSizePolicy keep = tip->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    tip->setSizePolicy(keep);
    tip->setVisible(s.showAutoCreateTip);

    const bool english = agreement_text::isEnglishLocale();
    // agreement_text::line() ends with this same string, so both entries of policyTexts occur
    // letter for letter in the text.
    const QString privacy = agreement_text::privacyLinkText();
    const QVariantMap props{
        {QStringLiteral("text"), agreement_text::line(english, s.agreementText)},
        {QStringLiteral("policyTexts"), QVariantList{s.agreementText, privacy}},
        {QStringLiteral("checked"), s.agreed},
        {QStringLiteral("checkboxSemanticIdentifier"), QStringLiteral("login.agreement.checkbox")},
        {QStringLiteral("fontSize"), 12},
    };
    auto* row = new vexa::MPolicyRowVexa(
        vexa::policy_row_variants::getVexaVariant(), props, s.onToggle,
        [agreementUrl = s.agreementUrl, privacyUrl = s.privacyUrl](int index) {
            // Index 0 is the agreement, the first entry of policyTexts; any other index opens the
            // privacy policy. Keep the two orders in step.
            openExternalUrl(QUrl(index == 0 ? agreementUrl : privacyUrl));
        },
        this);
    row->setObjectName(QStringLiteral("login.agreement"));
    layout::Column{tip, layout::Space{2}, row}.attachTo(this);
}

QCoro::Task<bool> showLoginPrivacyDialog(kit::OverlayLayer* on, QString agreementText, QString agreementUrl,
                                         QString privacyUrl) {
    // The QPointer turns null if the layer is destroyed, which may happen while the coroutine is
    // suspended. A null layer at the start counts as no consent, before any card is created.
    QPointer<kit::OverlayLayer> layer(on);
    if (!layer) co_return false;
    auto* card = new LoginDialogCard(320);
    card->setObjectName(QStringLiteral("login.privacy.dialog"));
    card->setAccessibleName(card->objectName());
    const QString brand = loginBrandColor().name();
    // The multi-argument arg() fills all places in one pass, so a "%1" inside a text is not
    // expanded again. Trimming keeps a link text's own leading space out of the link; the spaces
    // between the parts are added below.
    auto link = [&brand](const QString& href, const QString& text) {
        return QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
            .arg(href, brand, text.trimmed().toHtmlEscaped());
    };
    // Rich text for the two links; every text in it is escaped.
    const QString html = QStringLiteral("<span style=\"line-height:150%\">") +
                         kit::tr(QStringLiteral("readFirst")).toHtmlEscaped() + QLatin1Char(' ') +
                         link(QStringLiteral("agreement"), agreementText) + QLatin1Char(' ') +
                         kit::tr(QStringLiteral("and")).toHtmlEscaped() + QLatin1Char(' ') +
                         link(QStringLiteral("privacy"), kit::tr(QStringLiteral("privacyPolicy"))) + QLatin1Char(' ') +
                         kit::tr(QStringLiteral("agreeLogin")).toHtmlEscaped() + QStringLiteral("</span>");
    auto* text = new QLabel(card);
    text->setObjectName(QStringLiteral("login.privacy.text"));
    text->setTextFormat(Qt::RichText);
    text->setText(html);
    text->setWordWrap(true);
    QFont bf = text->font();
    bf.setPixelSize(14);
    text->setFont(bf);
    text->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The hrefs are keywords rather than addresses: "agreement" selects the first address,
    // anything else the second.
    QObject::connect(text, &QLabel::linkActivated, text, [agreementUrl, privacyUrl](const QString& href) {
        openExternalUrl(QUrl(href == QLatin1String("agreement") ? agreementUrl : privacyUrl));
    });
    // The button callbacks check this and the layer, so a press after either is gone does nothing.
    QPointer<QWidget> guard(card);
    AppVexaButtonPairParams pp;
    pp.cancelText = kit::tr(QStringLiteral("refuse"));
    pp.confirmText = kit::tr(QStringLiteral("agree"));
    pp.cancelSemanticIdentifier = QStringLiteral("login.privacy.refuse");
    pp.confirmSemanticIdentifier = QStringLiteral("login.privacy.agree");
    pp.height = 40;
    pp.onCancel = [guard, layer] {
        if (guard && layer) layer->closeDialog(guard, false);
    };
    pp.onConfirm = [guard, layer] {
        if (guard && layer) layer->closeDialog(guard, true);
    };
    layout::Column{layout::Text{.text = kit::tr(QStringLiteral("agreeProviceTitle")),
                                .pixelSize = 16,
                                .color = loginTextColor(),
                                .weight = QFont::Medium,
                                .alignment = Qt::AlignCenter},
                   text, new AppVexaButtonPair(pp)}
        .spacing(16)
        .margins(20, 20, 20, 20)
        .attachTo(card);

    kit::DialogOptions options;
    options.barrierDismissible = true;
    auto shown = layer->showDialog(card, options);
    const QVariant result = co_await std::move(shown);
    // Only a real bool true is consent. An empty QVariant gives false, and so does an int 1, which
    // toBool() alone would accept.
    co_return result.typeId() == QMetaType::Bool&& result.toBool();
}

}  // namespace doro
