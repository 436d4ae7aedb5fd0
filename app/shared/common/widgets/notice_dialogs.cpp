/*
 * Builds three modal dialogs: a warning, an acknowledgement and an account deletion whose confirm
 * button unlocks after a countdown. Each static show fills the parameters, puts a new dialog on
 * the route stack and waits until it closes; the warning and the deletion then turn the route's
 * result into an optional flag. Buttons report by popping the route with true or false, and a
 * confirm action runs only after that pop. Callbacks hold the dialog weakly because it may be gone
 * by the time they run.
 */
#include "shared/common/widgets/notice_dialogs.h"

#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/common_assets.h"
#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/dialog_route.h"

#include "vexa_export/components/m_modal/m_modal_vexa.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/clock.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace doro {
namespace {

const QString kNoticeMedium = QStringLiteral("weight.semantic.type.medium");

// The title icon: the picture at `size` centred in a `box` square.
QWidget* titleIcon(const QString& file, std::optional<QColor> tint, int size, int box) {
    auto* holder = new QWidget;
    holder->setFixedSize(box, box);
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* icon = new CommonIconAsset(file, size, size, tint, holder);
    icon->setObjectName(QStringLiteral("dialog.title.icon"));
    grid->addWidget(icon, 0, 0, Qt::AlignCenter);
    return holder;
}

}  // namespace

// Checks the exact type because QVariant would also convert numbers and strings to a bool. Closing
// without a bool result gives an empty optional, which callers can tell apart from an explicit
// false.
std::optional<bool> routeFlag(const QVariant& result) {
    if (result.typeId() != QMetaType::Bool) return std::nullopt;
    return result.toBool();
}

WarningDialog::WarningDialog(WarningDialogParams params, QWidget* parent)
    : DialogFrame(parent), params_(std::move(params)) {
    setObjectName(params_.semanticIdentifier.value_or(QStringLiteral("warning.dialog")));
    const bool error = params_.type == WarningType::error;
    const QString confirm = kit::tr(error ? QStringLiteral("know") : QStringLiteral("confirm"));
    const QString cancel = kit::tr(QStringLiteral("cancel"));
    const vexa::VariantConfig variant = overrideModal(
        standardModalVariant(),
        {{QStringLiteral("iconSize"), 24}, {QStringLiteral("bodyGap"), 7}, {QStringLiteral("footerGap"), 12}},
        {{QStringLiteral("contentPadding"), QStringLiteral("24px 24px 20px")},
         {QStringLiteral("footerMarginTop"), 25},
         {QStringLiteral("titleFontSize"), 16},
         {QStringLiteral("titleFontWeight"), kNoticeMedium}},
        {{QStringLiteral("color"), QStringLiteral("color.semantic.type_fg.secondary")}});
    QVariantMap props{{QStringLiteral("title"), params_.title.text()},
                      {QStringLiteral("body"), params_.message.text()},
                      {QStringLiteral("confirmText"), confirm},
                      {QStringLiteral("cancelText"), cancel}};
    // The key is added only when an identifier was given, so the modal never receives an empty one
    // from here.
    if (params_.messageSemanticIdentifier)
        props.insert(QStringLiteral("bodySemanticIdentifier"), *params_.messageSemanticIdentifier);

    // Weak, since both the modal and its footer buttons keep the callbacks built on it.
    QPointer<WarningDialog> self(this);
    auto onConfirm = [self]() {
        if (!self) return;
        // Copied out first: the pop may destroy the dialog and its parameters with it. The action
        // runs last, so it can open another dialog without this one still being on top.
        auto action = self->params_.onConfirm;
        popRoute(self, true);
        if (action) action();
    };
    auto onCancel = [self]() {
        // Doesn't call the caller's onCancel itself; the pop leads to onPopped, which does.
        // Calling it here too would run it twice.
        if (self) popRoute(self, false);
    };
    QWidget* footer = nullptr;
    if (error) {
        AppVexaButtonParams bp;
        bp.text = confirm;
        bp.onPressed = onConfirm;
        bp.variant = QStringLiteral("toolbar-buttonSet");
        bp.minWidth = 60;
        bp.horizontalPadding = 16;
        bp.height = 44;
        bp.semanticIdentifier = params_.confirmSemanticIdentifier.value_or(QStringLiteral("warning.dialog.confirm"));
        // An error has nothing to decide, so it gets a single button, which still takes the
        // confirm path and pops true.
        footer = fixedWidthBox(new AppVexaButton(bp), 272);
    } else {
        AppVexaButtonPairParams pp;
        pp.cancelText = cancel;
        pp.confirmText = confirm;
        pp.onCancel = onCancel;
        pp.onConfirm = onConfirm;
        pp.variant = QStringLiteral("danger-buttonSet");
        pp.expand = true;
        pp.freezeCancelInteraction = true;
        pp.cancelSemanticIdentifier =
            params_.cancelSemanticIdentifier.value_or(QStringLiteral("warning.dialog.cancel"));
        pp.confirmSemanticIdentifier =
            params_.confirmSemanticIdentifier.value_or(QStringLiteral("warning.dialog.confirm"));
        footer = new AppVexaButtonPair(pp);
    }
    QWidget* icon = error ? titleIcon(QStringLiteral("error.png"), std::nullopt, 24, 24)
                          : titleIcon(QStringLiteral("warning.png"), vexa::VexaTheme::colorFg().warning(), 24, 24);
    // Passes the same two callbacks that the footer buttons use, so a confirm or cancel raised by
    // the modal itself ends the same way.
    setCard(new vexa::MModalVexa(variant, props, onConfirm, onCancel, icon, nullptr, QList<QWidget*>{footer}));
}

void WarningDialog::onPopped(const QVariant& result) {
    // Anything but an explicit true counts as cancelled: the cancel button's false as well as a
    // close with no result. A confirmed dialog skips this, so only one of the two callbacks runs.
    const bool confirmed = result.typeId() == QMetaType::Bool && result.toBool();
    if (!confirmed && params_.onCancel) params_.onCancel();
}

QCoro::Task<std::optional<bool>> WarningDialog::show(QWidget* context, DialogText message, DialogText title,
                                                     WarningDialogParams params, bool barrierDismissible) {
    // The separate arguments replace any message or title already set in params.
    params.message = std::move(message);
    params.title = std::move(title);
    if (!params.onConfirm) params.onConfirm = [] {};
    const QVariant result = co_await showDialogRoute(context, new WarningDialog(std::move(params)), barrierDismissible);
    co_return routeFlag(result);
}

KnowDialog::KnowDialog(KnowDialogParams params, QWidget* parent) : DialogFrame(parent), params_(std::move(params)) {
    setObjectName(QStringLiteral("know.dialog"));
    const QVariantMap props{{QStringLiteral("showTitle"), false},
                            {QStringLiteral("scrollable"), true},
                            {QStringLiteral("keyboardAvoiding"), true}};
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The info line and the gap below it are added together, so without a text the content starts
    // at the top.
    if (params_.info && !params_.info->isEmpty()) {
        QLabel* info =
            makeTextLabel(params_.info->text(), tokenNumber(QStringLiteral("font_size.semantic.type.caption"), 12), 400,
                          translucentBlack(), true, body);
        info->setObjectName(QStringLiteral("know.dialog.info"));
        column->addWidget(info);
        column->addSpacing(5);
    }
    // Adding it to the column makes the body its parent, so the caller's widget is destroyed with
    // the body and must not be deleted or reused elsewhere.
    if (params_.content) column->addWidget(params_.content);
    AppVexaButtonParams bp;
    bp.text = kit::tr(QStringLiteral("know"));
    // Copies the callback, so the button needs no pointer to the dialog. The button closes nothing
    // by itself; closing is up to the callback, which show supplies.
    auto onKnow = params_.onKnow;
    bp.onPressed = [onKnow]() {
        if (onKnow) onKnow();
    };
    bp.variant = QStringLiteral("toolbar-buttonSet");
    bp.minWidth = 60;
    bp.horizontalPadding = 16;
    bp.height = 32;
    bp.semanticIdentifier = QStringLiteral("know.dialog.know");
    setCard(new vexa::MModalVexa(standardModalVariant(), props, {}, {}, nullptr, body,
                                 QList<QWidget*>{fixedWidthBox(new AppVexaButton(bp), 272)}));
}

QCoro::Task<> KnowDialog::show(QWidget* context, std::optional<DialogText> info, QWidget* content,
                               bool barrierDismissible) {
    KnowDialogParams params;
    params.info = std::move(info);
    params.content = content;
    // The caller's widget may be destroyed while the dialog is open, and the button's callback
    // would otherwise keep a dangling pointer.
    QPointer<QWidget> guard(context);
    // "know" closes the topmost route of the caller's layer with true.
    params.onKnow = [guard]() { popTopRoute(guard, true); };
    co_await showDialogRoute(context, new KnowDialog(std::move(params)), barrierDismissible);
}

// Maps 10 seconds onto the numbers 10 to 0, rounded to the nearest: 0 ms gives 10, 600 ms gives
// 9.4 and so 9, 9400 ms gives 1 and 9600 ms gives 0. Zero is thus reached about half a second
// before the full 10 seconds. The clamp keeps it at 10 if the clock steps back and at 0 however
// late the call comes.
int deleteAccountCountdownAt(qint64 elapsedMs) {
    const double value = 10.0 * (1.0 - double(std::clamp<qint64>(elapsedMs, 0, 10000)) / 10000.0);
    return int(std::lround(value));
}

// Sets the lead-in up to the first colon, ASCII or full-width, in medium weight. "Note: a<b"
// becomes a span holding "Note:" followed by " a&lt;b"; later colons change nothing, and a text
// without one is only escaped.
QString deleteAccountWarningHtml(const QString& text) {
    int cut = -1;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char(':') || text[i] == QChar(0xFF1A)) {
            cut = i;
            break;
        }
    }
    if (cut < 0) return text.toHtmlEscaped();
    // Both halves are escaped separately after the cut, so the span is the only markup and
    // characters of the text can't be read as tags.
    return QStringLiteral("<span style=\"font-weight:500\">") + text.left(cut + 1).toHtmlEscaped() +
           QStringLiteral("</span>") + text.mid(cut + 1).toHtmlEscaped();
}

DeleteAccountDialog::DeleteAccountDialog(DeleteAccountDialogParams params, QWidget* parent)
    : DialogFrame(parent), params_(std::move(params)) {
    setObjectName(params_.semanticIdentifier.value_or(QStringLiteral("delete.account.dialog")));
    const bool error = params_.type == DeleteAccountType::error;
    const vexa::VariantConfig variant =
        overrideModal(standardModalVariant(),
                      {{QStringLiteral("iconSize"), 24},
                       {QStringLiteral("iconGap"), 8},
                       {QStringLiteral("bodyGap"), 12},
                       {QStringLiteral("footerGap"), 12}},
                      {{QStringLiteral("borderRadius"), 12},
                       {QStringLiteral("contentPadding"), QStringLiteral("20px")},
                       {QStringLiteral("footerMarginTop"), 0},
                       {QStringLiteral("titleFontSize"), 16},
                       {QStringLiteral("titleFontWeight"), kNoticeMedium}},
                      {{QStringLiteral("color"), QStringLiteral("color.semantic.type_fg.default")}});
    const QVariantMap props{{QStringLiteral("title"), params_.title.text()},
                            {QStringLiteral("showFooter"), false},
                            {QStringLiteral("scrollable"), true}};
    const double body = vexa::VexaTheme::fontSize().bodyText();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (params_.warningInfo && !params_.warningInfo->isEmpty()) {
        QLabel* warning =
            makeTextLabel(QString(), body, 400,
                          tokenColor(QStringLiteral("color.semantic.type_bg.danger"), QColor(0xF5222D)), true, content);
        // Set explicitly because a text without a colon has no tag, only entities such as &amp;,
        // and Qt's automatic detection could show those literally.
        warning->setTextFormat(Qt::RichText);
        warning->setText(deleteAccountWarningHtml(params_.warningInfo->text()));
        warning->setObjectName(QStringLiteral("delete.account.warning"));
        column->addWidget(warning);
        column->addSpacing(12);
    }
    if (params_.info && !params_.info->isEmpty()) {
        QLabel* info =
            makeTextLabel(params_.info->text(), body, 400, vexa::VexaTheme::colorFg().defaultValue(), true, content);
        info->setObjectName(QStringLiteral("delete.account.info"));
        column->addWidget(info);
        column->addSpacing(20);
    }
    QPointer<DeleteAccountDialog> self(this);
    auto onConfirm = [self]() {
        if (!self) return;
        // Same order as in the warning dialog: copy the action, pop, then run it, as the pop may
        // take the parameters away.
        auto action = self->params_.onConfirm;
        popRoute(self, true);
        if (action) action();
    };
    auto* row = new QHBoxLayout;
    // Pushes the buttons to the right edge.
    row->addStretch(1);
    // The error form has no countdown: its single button works at once, and neither the button
    // pair nor the timer is created.
    if (error) {
        AppVexaButtonParams bp;
        bp.text = kit::tr(QStringLiteral("know"));
        bp.onPressed = onConfirm;
        bp.variant = QStringLiteral("toolbar-buttonSet");
        bp.minWidth = 60;
        bp.horizontalPadding = 16;
        bp.height = 32;
        bp.semanticIdentifier =
            params_.confirmSemanticIdentifier.value_or(QStringLiteral("delete.account.dialog.confirm"));
        auto* button = new AppVexaButton(bp);
        row->addWidget(button);
    } else {
        AppVexaButtonPairParams pp;
        pp.cancelText = kit::tr(QStringLiteral("cancel"));
        pp.confirmText = confirmLabel();
        pp.onCancel = [self]() {
            if (self) popRoute(self, false);
        };
        pp.onConfirm = onConfirm;
        // Starts locked; only tick() unlocks it, once the countdown reaches zero.
        pp.confirmEnabled = false;
        pp.variant = QStringLiteral("danger-buttonSet");
        pp.expand = false;
        pp.horizontalPadding = 16;
        pp.freezeCancelInteraction = true;
        pp.confirmDisabledTextColor = vexa::VexaTheme::colorFg().disabled();
        pp.cancelSemanticIdentifier =
            params_.cancelSemanticIdentifier.value_or(QStringLiteral("delete.account.dialog.cancel"));
        pp.confirmSemanticIdentifier =
            params_.confirmSemanticIdentifier.value_or(QStringLiteral("delete.account.dialog.confirm"));
        pair_ = new AppVexaButtonPair(pp);
        row->addWidget(pair_);
        // Must be set before the timer starts, since tick() measures the elapsed time from here.
        startMs_ = kit::Clock::instance().nowMs();
        auto* timer = new kit::Timer(this);
        connect(timer, &kit::Timer::timeout, this, &DeleteAccountDialog::tick);
        // Ticks far more often than the number changes, so each new second appears within about 50
        // ms. Elapsed time is read from the clock, not counted in ticks, so late ticks don't
        // lengthen the wait.
        timer->start(50);
        ticker_ = timer;
    }
    column->addLayout(row);
    QWidget* icon = error ? titleIcon(QStringLiteral("error.png"), std::nullopt, 20, 24)
                          : titleIcon(QStringLiteral("warning.png"), vexa::VexaTheme::colorFg().warning(), 20, 24);
    setCard(new vexa::MModalVexa(variant, props, {}, {}, icon, content, std::nullopt));
}

QString DeleteAccountDialog::confirmLabel() const {
    const QString base = kit::tr(QStringLiteral("confirmDeactivation"));
    // While counting, the seconds are appended directly, as in "10s" after the translated text; at
    // zero the text stands alone.
    return countdown_ != 0 ? base + QString::number(countdown_) + QStringLiteral("s") : base;
}

void DeleteAccountDialog::tick() {
    const int value = deleteAccountCountdownAt(kit::Clock::instance().nowMs() - startMs_);
    // Several ticks fall on the same number, so the button is touched only when the number
    // changes. The change to 0 renews the label and enables the button in one call.
    if (value != countdown_) {
        countdown_ = value;
        if (pair_) pair_->setConfirm(confirmLabel(), countdown_ < 1);
    }
    // Zero is final, because elapsed time past the end is clamped, so further ticks would do
    // nothing.
    if (countdown_ == 0 && ticker_) dynamic_cast<kit::Timer*>(ticker_)->stop();
}

QCoro::Task<std::optional<bool>> DeleteAccountDialog::show(QWidget* context, std::optional<DialogText> info,
                                                           DialogText title, DeleteAccountDialogParams params,
                                                           bool barrierDismissible) {
    params.info = std::move(info);
    params.title = std::move(title);
    if (!params.onConfirm) params.onConfirm = [] {};
    const QVariant result =
        co_await showDialogRoute(context, new DeleteAccountDialog(std::move(params)), barrierDismissible);
    // True means confirmed, false cancelled, and empty that the dialog closed without either
    // answer.
    co_return routeFlag(result);
}

}  // namespace doro
