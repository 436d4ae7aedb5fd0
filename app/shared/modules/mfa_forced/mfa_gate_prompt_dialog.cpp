/*
 * Builds the prompt that announces the forced-MFA gate and offers two ways on: continue or sign
 * out. The mode picks the title, the body and the label of the continue button; the texts go to a
 * themed modal card as properties, the icon and the footer as finished widgets. Neither button
 * closes the dialog by itself: one runs the caller's callback, the other spawns a task on the
 * logout service. show() puts the dialog on a route and finishes when that route does.
 */
#include "shared/modules/mfa_forced/mfa_gate_prompt_dialog.h"

#include "shared/common/widgets/common_assets.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/services/logout/logout_service.h"

#include "vexa_export/components/m_modal/m_modal_vexa.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/log.h"
#include "kit/translations.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace doro {

namespace {

// Works from the service pointer alone, so the sign-out does not depend on the dialog staying
// open. Without a service it logs and ends.
QCoro::Task<> logoutFromPrompt(LogoutService* service) {
    if (!service) {
        kit::logError(QStringLiteral("MfaGate"), QStringLiteral("logout skipped: global handler missing"));
        co_return;
    }
    auto logout = service->logout(std::nullopt, LogoutType::normal);
    co_await std::move(logout);
}

}  // namespace

MfaPromptButton::MfaPromptButton(const QString& text, const QColor& textColor, const QColor& fill, const QColor& border,
                                 std::function<void()> onTap, const QString& id, QWidget* parent)
    : QAbstractButton(parent), textColor_(textColor), fill_(fill), border_(border) {
    setText(text);
    setObjectName(id);
    setAccessibleName(id);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(14);
    setFont(f);
    setFixedHeight(32);
    // The callback moves into the connection and lives as long as the button does. An empty one
    // makes the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap) onTap();
    });
}

// The text width plus 15 pixels on each side, at the fixed height: a text 40 wide gives 70 by 32.
QSize MfaPromptButton::sizeHint() const { return {QFontMetrics(font()).horizontalAdvance(text()) + 30, 32}; }

void MfaPromptButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen 1 pixel wide is centred on its path, so the half-pixel inset puts the border on whole
    // pixels inside the widget. For a button of 100 by 32 the box runs from 0.5 to 99.5 and from
    // 0.5 to 31.5; without the inset, half of the line would be cut off at the edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    p.fillPath(path, fill_);
    // A fully transparent border means none, which is how the continue button is drawn. The border
    // comes after the fill so that it stays on top.
    if (border_.alpha() > 0) {
        p.setPen(QPen(border_, 1));
        p.drawPath(path);
    }
    p.setPen(textColor_);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

MfaGatePromptDialog::MfaGatePromptDialog(ForcedMfaMode mode, std::function<void()> onContinue, LogoutService* logout,
                                         QWidget* parent)
    : DialogFrame(parent), mode_(mode) {
    setObjectName(QStringLiteral("account.mfa.gate.dialog"));
    setAccessibleName(objectName());
    const bool verify = mode == ForcedMfaMode::verify;
    const vexa::VariantConfig variant =
        overrideModal(standardModalVariant(), {{QStringLiteral("iconSize"), 24}, {QStringLiteral("bodyGap"), 7}},
                      {{QStringLiteral("contentPadding"), QStringLiteral("24px 24px 20px")},
                       {QStringLiteral("footerMarginTop"), 25},
                       {QStringLiteral("titleFontSize"), 16}});
    const QVariantMap props{
        {QStringLiteral("title"),
         kit::tr(verify ? QStringLiteral("mfaForceVerifyTitle") : QStringLiteral("mfaForceBindTitle"))},
        {QStringLiteral("body"),
         kit::tr(verify ? QStringLiteral("mfaForceVerifyDesc") : QStringLiteral("mfaForceBindDesc"))},
        {QStringLiteral("titleSemanticIdentifier"), QStringLiteral("account.mfa.gate.dialog.title")},
        {QStringLiteral("bodySemanticIdentifier"), QStringLiteral("account.mfa.gate.dialog.message")}};

    auto* icon = new QWidget;
    icon->setFixedSize(24, 24);
    auto* grid = new QGridLayout(icon);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(
        new CommonIconAsset(QStringLiteral("error.png"), 24, 24, vexa::VexaTheme::colorBg().warning(), icon), 0, 0,
        Qt::AlignCenter);

    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Takes up the spare width, which pushes both buttons to the right edge.
    row->addStretch(1);
    // The click handler captures the service pointer and not the dialog, so the spawned task holds
    // nothing that goes away with it.
    row->addWidget(new MfaPromptButton(
        kit::tr(QStringLiteral("logout")), vexa::VexaTheme::colorFg().defaultValue(), QColor(Qt::white),
        vexa::VexaTheme::colorBorder().assist(),
        [logout] { kit::spawn(logoutFromPrompt(logout), QStringLiteral("mfaGateLogout")); },
        QStringLiteral("account.mfa.gate.logout"), footer));
    row->addWidget(new MfaPromptButton(kit::tr(verify ? QStringLiteral("goVerify") : QStringLiteral("goBind")),
                                       vexa::VexaTheme::colorFg().inverse(), vexa::VexaTheme::colorBg().brand(),
                                       QColor(Qt::transparent), std::move(onContinue),
                                       QStringLiteral("account.mfa.gate.continue"), footer));
    setCard(new vexa::MModalVexa(variant, props, {}, {}, icon, nullptr, QList<QWidget*>{footer}));
}

// The caller waits until the route ends but is not told which button was pressed; continuing is
// reported through onContinue alone.
QCoro::Task<> MfaGatePromptDialog::show(QWidget* context, ForcedMfaMode mode, std::function<void()> onContinue,
                                        LogoutService* logout) {
    auto route = showDialogRoute(context, new MfaGatePromptDialog(mode, std::move(onContinue), logout), false);
    co_await std::move(route);
}

}  // namespace doro
