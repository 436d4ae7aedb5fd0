/*
 * Builds the confirmation, form, warning and code dialogs and ties their buttons to the route they
 * are shown in. The three framed ones start from standardModalVariant, override parts of it, build
 * a footer and hand the finished modal to setCard. ConfirmUnbindDialog answers by closing its own
 * route with a bool, which show awaits. The common and warning dialogs run the caller's onConfirm
 * and stay open, while their cancel pops the topmost route. TestCodeDialog skips the frame and
 * paints its own box.
 */
#include "shared/common/widgets/device_dialogs.h"

#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/common_assets.h"
#include "shared/common/widgets/dialog_parts.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/notice_dialogs.h"

#include "vexa_export/components/m_modal/m_modal_vexa.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace doro {
namespace {

// A token path, not a number; the confirmation and the warning share it so that their titles have
// the same weight.
const QString kMedium = QStringLiteral("weight.semantic.type.medium");

// The icon has no parent here; both callers pass it straight to the modal they build.
QWidget* iconBox(const QString& file, const QColor& tint, int size) {
    auto* icon = new CommonIconAsset(file, size, size, tint);
    icon->setObjectName(QStringLiteral("dialog.title.icon"));
    return icon;
}

// A text button that closes the topmost route.
class TextButton : public QLabel {
public:
    TextButton(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
        setCursor(Qt::PointingHandCursor);
        setContentsMargins(12, 8, 12, 8);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, vexa::VexaTheme::colorBg().brand());
        setPalette(pal);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The label itself is the context, so the layer is found from where the button sits. No
        // result is given, so the route completes with a null value.
        if (rect().contains(event->position().toPoint())) popTopRoute(this);
    }
};

}  // namespace

// Reads all it needs from the parameters while building and keeps none of them; the buttons'
// answer leaves through popRoute.
ConfirmUnbindDialog::ConfirmUnbindDialog(ConfirmUnbindDialogParams p, QWidget* parent) : DialogFrame(parent) {
    setObjectName(p.semanticIdentifier.value_or(QStringLiteral("confirm.unbind.dialog")));
    // The layout map names no width, so the 320 px of the standard variant stays in force.
    const vexa::VariantConfig variant =
        overrideModal(standardModalVariant(),
                      {{QStringLiteral("iconSize"), 24},
                       {QStringLiteral("iconGap"), 12},
                       {QStringLiteral("bodyGap"), 8},
                       {QStringLiteral("footerGap"), 12}},
                      {{QStringLiteral("borderRadius"), 10},
                       {QStringLiteral("contentPadding"), QStringLiteral("24px")},
                       {QStringLiteral("footerMarginTop"), 24},
                       {QStringLiteral("titleFontSize"), 16},
                       {QStringLiteral("titleFontWeight"), kMedium}},
                      {{QStringLiteral("color"), QStringLiteral("color.semantic.type_fg.default")}});
    QVariantMap props{{QStringLiteral("title"), p.title.text()}, {QStringLiteral("body"), p.message.text()}};
    // The key is added only when an id was given, so the modal sees it as absent and not as empty.
    if (p.messageSemanticIdentifier)
        props.insert(QStringLiteral("bodySemanticIdentifier"), *p.messageSemanticIdentifier);
    const QString confirm = p.confirmText.value_or(kit::tr(QStringLiteral("confirm")));
    // The callbacks go to the footer and to the modal; the guarded pointer turns null when the
    // dialog is deleted, so a late call does nothing.
    QPointer<ConfirmUnbindDialog> self(this);
    auto onConfirm = [self]() {
        // popRoute names the route holding this dialog, where popTopRoute would close whichever
        // lies on top.
        if (self) popRoute(self, true);
    };
    auto onCancel = [self]() {
        if (self) popRoute(self, false);
    };
    QWidget* footer = nullptr;
    if (p.showCancel) {
        AppVexaButtonPairParams pp;
        pp.cancelText = kit::tr(QStringLiteral("cancel"));
        pp.confirmText = confirm;
        pp.onCancel = onCancel;
        pp.onConfirm = onConfirm;
        pp.variant = QStringLiteral("danger-buttonSet");
        pp.freezeCancelInteraction = true;
        pp.cancelSemanticIdentifier = p.cancelSemanticIdentifier.value_or(QStringLiteral("confirm.unbind.cancel"));
        pp.confirmSemanticIdentifier = p.confirmSemanticIdentifier.value_or(QStringLiteral("confirm.unbind.confirm"));
        footer = new AppVexaButtonPair(pp);
    } else {
        // Without cancel the footer has one button, which still closes with true; the cancel id is
        // not used in this form.
        AppVexaButtonParams bp;
        bp.text = confirm;
        bp.onPressed = onConfirm;
        bp.variant = QStringLiteral("toolbar-buttonSet");
        bp.minWidth = 60;
        bp.horizontalPadding = 16;
        bp.height = 44;
        bp.semanticIdentifier = p.confirmSemanticIdentifier.value_or(QStringLiteral("confirm.unbind.confirm"));
        // 272 is the card width of 320 less the 24 px padding on both sides, so the button spans
        // the content.
        footer = fixedWidthBox(new AppVexaButton(bp), 272);
    }
    QWidget* icon = nullptr;
    // Without a picture the icon stays null and iconColor has no effect. The 24 px match iconSize
    // in the variant above.
    if (p.icon) icon = iconBox(*p.icon, p.iconColor.value_or(vexa::VexaTheme::colorBg().warning()), 24);
    // The modal receives the same two callbacks as the buttons, so a confirm or cancel raised by
    // the modal gives the same true or false.
    setCard(new vexa::MModalVexa(variant, props, onConfirm, onCancel, icon, nullptr, QList<QWidget*>{footer}));
}

// The message and title arguments replace those inside params, so a caller filling params need not
// set them there. A route closed without an answer completes with a null value, which is why the
// result is optional and not a plain bool; callers must handle that third case.
QCoro::Task<std::optional<bool>> ConfirmUnbindDialog::show(QWidget* context, DialogText message, DialogText title,
                                                           ConfirmUnbindDialogParams params, bool barrierDismissible) {
    params.message = std::move(message);
    params.title = std::move(title);
    const QVariant result =
        co_await showDialogRoute(context, new ConfirmUnbindDialog(std::move(params)), barrierDismissible);
    co_return routeFlag(result);
}

// The parameters are moved into params_ first because the callbacks run long after construction;
// from here on only params_ may be read.
DeviceCommonDialog::DeviceCommonDialog(DeviceCommonDialogParams params, QWidget* parent)
    : DialogFrame(parent), params_(std::move(params)) {
    setObjectName(QStringLiteral("device.common.dialog"));
    const vexa::VariantConfig variant =
        overrideModal(standardModalVariant(), {},
                      {{QStringLiteral("borderRadius"), 12},
                       {QStringLiteral("contentPadding"), QStringLiteral("24px 30px 30px")},
                       {QStringLiteral("footerMarginTop"), 20}});
    // The modal's own title is switched off because title and description are built as labels
    // inside the body, where they share one column with the content.
    const QVariantMap props{{QStringLiteral("showTitle"), false}, {QStringLiteral("scrollable"), true}};
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel* title =
        makeTextLabel(params_.title.text(), tokenNumber(QStringLiteral("font_size.semantic.type.pageTitle"), 20), 700,
                      vexa::VexaTheme::colorFg().defaultValue(), true, body);
    title->setObjectName(QStringLiteral("device.common.dialog.title"));
    column->addWidget(title);
    column->addSpacing(10);
    QLabel* description =
        makeTextLabel(params_.description.text(), tokenNumber(QStringLiteral("font_size.semantic.type.caption"), 12),
                      400, translucentBlack(), true, body);
    column->addWidget(description);
    column->addSpacing(15);
    // Adding it to the column makes body its parent, so the content is destroyed together with the
    // dialog. A null content is skipped.
    if (params_.content) column->addWidget(params_.content);
    AppVexaButtonPairParams pp;
    pp.cancelText = kit::tr(QStringLiteral("cancel"));
    pp.confirmText = kit::tr(QStringLiteral("confirm"));
    QPointer<DeviceCommonDialog> self(this);
    pp.onCancel = [self]() {
        // Closes the topmost route of this dialog's layer, which is this dialog as long as nothing
        // was opened above it.
        if (self) popTopRoute(self);
    };
    pp.onConfirm = [self]() {
        // Confirm does not close the dialog: the callback decides, for instance keeping it open
        // when the input is not accepted. An empty callback makes the button do nothing.
        if (self && self->params_.onConfirm) self->params_.onConfirm();
    };
    pp.variant = QStringLiteral("primary-buttonSet");
    pp.height = 44;
    pp.freezeCancelInteraction = true;
    pp.cancelSemanticIdentifier = QStringLiteral("device.common.dialog.cancel");
    pp.confirmSemanticIdentifier = QStringLiteral("device.common.dialog.confirm");
    // 260 is the 320 px card less the 30 px side padding twice. The modal's confirm and cancel
    // callbacks stay empty, so the footer pair carries both actions.
    setCard(new vexa::MModalVexa(variant, props, {}, {}, nullptr, body,
                                 QList<QWidget*>{fixedWidthBox(new AppVexaButtonPair(pp), 260)}));
}

// The result is dropped, so onPop cannot tell a cancel from another kind of close.
void DeviceCommonDialog::onPopped(const QVariant&) {
    if (params_.onPop) params_.onPop();
}

// Builds both forms from one variant; the type decides the footer and the icon's tint. As in the
// common dialog, params_ must outlive construction for the callbacks.
DeviceWarningDialog::DeviceWarningDialog(DeviceWarningDialogParams params, QWidget* parent)
    : DialogFrame(parent), params_(std::move(params)) {
    // The match is exact: an absent type and "warning" give the warning form, while "Warning" or
    // an empty text gives the error form.
    const bool warning = params_.type.value_or(QStringLiteral("warning")) == QStringLiteral("warning");
    const std::optional<QString>& base = params_.semanticIdentifier;
    // With the base "x", id(".cancel") gives "x.cancel"; without a base it gives no value, so the
    // buttons get no id.
    auto id = [&base](const char* suffix) -> std::optional<QString> {
        if (!base) return std::nullopt;
        return *base + QLatin1String(suffix);
    };
    if (base) setObjectName(*base + QStringLiteral(".dialog"));
    const vexa::VariantConfig variant =
        overrideModal(standardModalVariant(),
                      {{QStringLiteral("iconSize"), 22},
                       {QStringLiteral("iconGap"), 12},
                       {QStringLiteral("bodyGap"), 7},
                       {QStringLiteral("footerGap"), 12}},
                      {{QStringLiteral("contentPadding"), QStringLiteral("15px")},
                       {QStringLiteral("footerMarginTop"), 38},
                       {QStringLiteral("titleFontSize"), 16},
                       {QStringLiteral("titleFontWeight"), kMedium}},
                      {{QStringLiteral("color"), QStringLiteral("color.semantic.type_fg.secondary")}});
    const QVariantMap props{{QStringLiteral("title"), params_.title.text()},
                            {QStringLiteral("body"), params_.message.text()}};
    QPointer<DeviceWarningDialog> self(this);
    // Used by both forms and by the modal itself; it only runs the caller's function and leaves
    // the route open.
    auto onConfirm = [self]() {
        if (self && self->params_.onConfirm) self->params_.onConfirm();
    };
    QWidget* footer = nullptr;
    if (warning) {
        AppVexaButtonPairParams pp;
        pp.cancelText = kit::tr(QStringLiteral("cancel"));
        pp.confirmText = kit::tr(QStringLiteral("confirm"));
        pp.onCancel = [self]() {
            if (self) popTopRoute(self);
        };
        pp.onConfirm = onConfirm;
        pp.variant = QStringLiteral("danger-buttonSet");
        pp.freezeCancelInteraction = true;
        pp.cancelSemanticIdentifier = id(".cancel");
        pp.confirmSemanticIdentifier = id(".confirm");
        footer = new AppVexaButtonPair(pp);
    } else {
        // With no cancel here and a confirm that does not pop, onConfirm has to close the route,
        // or the dialog stays until something else closes it.
        AppVexaButtonParams bp;
        bp.text = kit::tr(QStringLiteral("confirm"));
        bp.onPressed = onConfirm;
        bp.variant = QStringLiteral("toolbar-buttonSet");
        bp.minWidth = 60;
        bp.horizontalPadding = 16;
        bp.height = 32;
        bp.semanticIdentifier = id(".confirm");
        footer = new AppVexaButton(bp);
    }
    // Both forms use the same picture, so the tint is what sets their icons apart.
    const QColor tint = warning ? vexa::VexaTheme::colorFg().warning() : vexa::VexaTheme::colorBg().danger();
    setCard(new vexa::MModalVexa(variant, props, onConfirm, {}, iconBox(QStringLiteral("warning.png"), tint, 20),
                                 nullptr, QList<QWidget*>{footer}));
}

// Reached for a cancel as well as for a close made by the caller; the result is not passed on.
void DeviceWarningDialog::onPopped(const QVariant&) {
    if (params_.onPop) params_.onPop();
}

TestCodeDialog::TestCodeDialog(const QString& code, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("login.code.returned.dialog"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the box would be transparent.
    setAttribute(Qt::WA_StyledBackground);
    // The dots of the object name are escaped because a bare dot starts a class selector.
    // Selecting by id keeps the background and radius off the child labels.
    setStyleSheet(QStringLiteral("#login\\.code\\.returned\\.dialog { background: white; border-radius: 12px; }"));
    setFixedWidth(280);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 16, 12);
    QLabel* value = makeTextLabel(QString::fromUtf8("验证码: ") + code,
                                  tokenNumber(QStringLiteral("font_size.semantic.type.pageTitle"), 20), 700,
                                  vexa::VexaTheme::colorFg().defaultValue(), true, this);
    value->setObjectName(QStringLiteral("login.code.returned.value"));
    // The accessible name is the code alone, without the prefix shown in the label.
    value->setAccessibleName(code);
    column->addWidget(value);
    column->addSpacing(16);
    auto* ok = new TextButton(QString::fromUtf8("确定"), this);
    ok->setObjectName(QStringLiteral("login.code.returned.confirm"));
    ok->setAccessibleName(QString::fromUtf8("确定"));
    column->addWidget(ok, 0, Qt::AlignRight);
}

// The null context makes overlayFor go straight to the app's layer. Without a layer
// showDialogRoute deletes the dialog and nothing appears. The task is handed to spawn because no
// caller waits for it, and its result is unused.
void TestCodeDialog::show(const QString& code) {
    kit::spawn(showDialogRoute(nullptr, new TestCodeDialog(code), true), QStringLiteral("TestCodeDialog"));
}

}  // namespace doro
