/*
 * Supplies the shared drawing helpers and the replaceable slot, and builds the new-password and
 * success steps from them. Fixed parts are laid out once in the constructors, while the password
 * step's buttons sit in a slot that is refreshed when verification starts or ends and, in the
 * embedded layout, on edits. The passwords live in two text controllers owned by the view, which
 * typed() reads and restore() fills when the view is built again. Confirming validates both fields
 * before the controller's submit task is spawned.
 */
#include "shared/modules/forgot_password/forgot_password_views.h"

#include "shared/common/auth/countdown_timer_manager.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/utils/get_reg_exp.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/app_text_inputs.h"
#include "shared/common/widgets/common_assets.h"
#include "shared/common/widgets/kvr_pinput.h"
#include "shared/modules/forgot_password/common_forgot_password_controller.h"
#include "shared/modules/forgot_password/common_forgot_password_widget.h"
#include "shared/modules/forgot_password/forgot_password_view_parts.h"
#include "shared/services/error_manager/error_manager.h"
#include "vexa_components/components/m_account_input/m_account_input.h"
#include "vexa_components/components/m_tabs/m_tabs.h"
#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_export/components/m_account_input/m_account_input_vexa.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace doro {

using namespace forgot_parts;

namespace forgot_parts {

QColor token(const char* path, const QColor& fallback) {
    return vexa::semantic_theme::color(QString::fromLatin1(path), fallback);
}
QColor textDefault() { return token("color.semantic.type_text.text-default", QColor(0x1d, 0x21, 0x29)); }
QColor textAuxiliary() { return token("color.semantic.type_text.text-auxiliary", QColor(0x86, 0x90, 0x9c)); }
QColor textDanger() { return token("color.semantic.type_text.text-danger", QColor(0xf5, 0x3f, 0x3f)); }
QColor textSuccess() { return token("color.semantic.type_text.text-success", QColor(0x00, 0xb4, 0x2a)); }
QColor textLink() { return token("color.semantic.type_text.text-brand", QColor(0x16, 0x5d, 0xff)); }

// Plain text format keeps markup characters in a translation visible as typed instead of being
// rendered. The caller's alignment is horizontal; vertical centring is added here.
QLabel* label(const QString& text, double size, const QColor& color, QWidget* parent, QFont::Weight weight,
              Qt::Alignment align) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(align | Qt::AlignVCenter);
    QFont f = l->font();
    // The size is cut to whole pixels, not rounded: 13.9 would give 13.
    f.setPixelSize(int(size));
    f.setWeight(weight);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

// Installs the layout on `w`, which must not have one yet. With margins and spacing at zero, the
// gaps come from the callers' explicit addSpacing() calls.
QVBoxLayout* column(QWidget* w) {
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    return v;
}

vexa::MTabs* tabBar(const QStringList& labels, int active, QList<std::optional<QString>> ids,
                    std::optional<QString> barId, std::function<void(int)> onChanged, QWidget* parent) {
    vexa::MTabsInputs in;
    in.labels = labels;
    in.activeIndex = active;
    in.tabIdentifiers = std::move(ids);
    in.rightPanelText = QString();
    in.onTabChanged = std::move(onChanged);
    auto* tabs = new vexa::MTabs(vexa::MTabsVariantConfig{}, std::move(in), parent);
    // Without a bar id the object name is left as it is.
    if (barId) tabs->setObjectName(*barId);
    return tabs;
}

}  // namespace forgot_parts

// ----- shared blocks -----

QWidget* buildForgotHeaderBlock(const QString& title, double titleSize, const QString& hintLine1,
                                const QString& hintLine2, bool titleLeftAligned, QWidget* parent) {
    // Callers must allow for null; composeForgotHeaderAndSection() then drops the header together
    // with the gap below it.
    if (title.isEmpty() && hintLine1.isEmpty() && hintLine2.isEmpty()) return nullptr;
    auto* block = new QWidget(parent);
    auto* v = column(block);
    if (!title.isEmpty()) {
        // The alignment flag moves the title only; the hint lines stay centred.
        auto* t = label(title, titleSize, textDefault(), block, QFont::Medium,
                        titleLeftAligned ? Qt::AlignLeft : Qt::AlignHCenter);
        t->setObjectName(QStringLiteral("forgot.title"));
        v->addWidget(t);
    }
    if (!hintLine1.isEmpty() || !hintLine2.isEmpty()) {
        // The gap belongs to the title, so hints without a title start at the top edge.
        if (!title.isEmpty()) v->addSpacing(8);
        if (!hintLine1.isEmpty())
            v->addWidget(label(hintLine1, 12, textAuxiliary(), block, QFont::Normal, Qt::AlignHCenter));
        if (!hintLine2.isEmpty())
            v->addWidget(label(hintLine2, 14, textAuxiliary(), block, QFont::Normal, Qt::AlignHCenter));
    }
    return block;
}

QWidget* buildForgotSectionBlock(QWidget* top, const QString& title, const QString& description, QWidget* parent) {
    if (!top && title.isEmpty() && description.isEmpty()) return nullptr;
    auto* block = new QWidget(parent);
    auto* v = column(block);
    // Remembers whether something already stands above, so that the block never starts with a gap.
    bool above = false;
    if (top) {
        v->addWidget(top);
        above = true;
    }
    if (!title.isEmpty()) {
        if (above) v->addSpacing(8);
        v->addWidget(label(title, 16, textDefault(), block));
    }
    if (!description.isEmpty()) {
        // The gap depends on what comes before: 4 after a title, 8 directly after `top`, none when
        // the description stands alone. With all three parts the order is top, 8, title, 4,
        // description.
        if (!title.isEmpty()) v->addSpacing(4);
        else if (above) v->addSpacing(8);
        auto* d = label(description, 13, textAuxiliary(), block);
        d->setObjectName(QStringLiteral("forgot.description"));
        v->addWidget(d);
    }
    return block;
}

// Unlike the two builders, this never returns null: with neither part it gives an empty block.
QWidget* composeForgotHeaderAndSection(QWidget* header, QWidget* section, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* v = column(block);
    if (header) v->addWidget(header);
    if (section) {
        if (header) v->addSpacing(16);
        v->addWidget(section);
    }
    return block;
}

ForgotSlot::ForgotSlot(QWidget* parent) : QWidget(parent), layout_(column(this)) {}

// Takes over `child` and retires the current one. Deletion waits for the event loop, so a button
// may cause its own replacement from inside its press handler. Don't pass the widget already held,
// since it would be scheduled for deletion.
void ForgotSlot::set(QWidget* child) {
    if (child_) {
        layout_->removeWidget(child_);
        // The old widget stays a child of the slot until it is deleted, so it has to be hidden or
        // it could still be drawn beside the new one.
        child_->hide();
        child_->deleteLater();
    }
    child_ = child;
    if (child_) {
        child_->setParent(this);
        layout_->addWidget(child_);
        // setParent() leaves a widget hidden, so it must be shown explicitly.
        child_->show();
    }
}

// ----- new password -----

ForgotPasswordNewPasswordView::ForgotPasswordNewPasswordView(CommonForgotPasswordController& controller,
                                                             const CommonForgotPasswordConfig& config, QWidget* parent)
    : QWidget(parent),
      c_(controller),
      config_(config),
      password_(new vexa::TextEditingController(QString(), this)),
      repeat_(new vexa::TextEditingController(QString(), this)) {
    setObjectName(QStringLiteral("forgot.newPassword"));
    setMaximumWidth(kMaxWidth);
    auto* v = column(this);
    // Only the small login layout gets the 20 px title; an embedded view keeps 24 even when small.
    const double titleSize = embedded() ? 24 : (config_.small() ? 20 : 24);
    v->addWidget(
        buildForgotHeaderBlock(kit::tr(QStringLiteral("setNewPassword")), titleSize, {}, {}, embedded(), this));
    v->addSpacing(embedded() ? 24 : 16);
    const double height = config_.small() && config_.loginLayout ? 36 : 44;

    QPointer<ForgotPasswordNewPasswordView> self(this);
    // Builds one password input and stores it through `out`. The helper captures locals by
    // reference and is therefore used only during construction. The callbacks it installs outlive
    // it, so they copy `self` and `out`; `out` points at a member of the view and may be followed
    // only after `self` has been checked.
    auto makeField = [&](vexa::TextEditingController* text, const char* hint, const QString& id,
                         vexa::FieldValidator validator, AppVexaPasswordInput** out) {
        AppVexaPasswordInputParams p;
        p.hintText = kit::tr(QString::fromLatin1(hint));
        p.controller = text;
        p.height = height;
        p.validator = std::move(validator);
        p.toggleSemanticIdentifier = id + QStringLiteral(".toggle");
        p.onToggleObscure = [self, out] {
            // The input does not exist yet when this callback is created, so it is looked up
            // through `out` at click time. Each toggle flips its own field and leaves the other as
            // it was.
            if (self && *out) (*out)->setObscureText(!(*out)->obscureText());
        };
        p.onChanged = [self](const QString&) {
            if (!self) return;
            self->c_.errors().clearError(QStringLiteral("password"));
            // Only the embedded pair enables its confirm button by content, so the login layout
            // needs no refresh while typing.
            if (self->embedded()) self->rebuildActions();
        };
        *out = new AppVexaPasswordInput(p, this);
        (*out)->setObjectName(id);
        v->addWidget(*out);
    };
    makeField(
        password_, "newPassword", QStringLiteral("forgot.password.input"),
        [](const QString& value) -> std::optional<QString> {
            if (value.isEmpty()) return kit::tr(QStringLiteral("enterPassword"));
            if (!GetRegExp::isPassword(value)) return kit::tr(QStringLiteral("passwordError"));
            return std::nullopt;
        },
        &passwordField_);
    v->addSpacing(16);
    makeField(
        repeat_, "enterNewPasswordAgain", QStringLiteral("forgot.password.repeat"),
        [self](const QString& value) -> std::optional<QString> {
            if (value.isEmpty()) return kit::tr(QStringLiteral("enterNewPasswordAgain"));
            // Compared with the first field as it is at that moment, so "abc12" against "abc123"
            // is refused, and a later edit of the first field counts at the next validation.
            if (self && value != self->password_->text()) return kit::tr(QStringLiteral("confirmPasswordError"));
            return std::nullopt;
        },
        &repeatField_);
    v->addSpacing(embedded() || config_.small() ? 24 : 32);
    actions_ = new ForgotSlot(this);
    v->addWidget(actions_);
    v->addStretch(1);
    subs_ += c_.verifying.listen([this](const bool&) { rebuildActions(); });
    // Comes last because it needs the slot and reads both text controllers.
    rebuildActions();
}

// Derived from loginLayout, not from the config's own `embedded` flag, which the identifier step
// reads.
bool ForgotPasswordNewPasswordView::embedded() const { return !config_.loginLayout; }

// Takes a snapshot for restore(). The flag is set if either field currently shows an error, and a
// field that is not there counts as having none.
ForgotPasswordNewPasswordView::Typed ForgotPasswordNewPasswordView::typed() const {
    const auto shown = [](AppVexaPasswordInput* f) { return f && f->input()->input()->fieldState()->hasError(); };
    return {password_->text(), repeat_->text(), shown(passwordField_) || shown(repeatField_)};
}

// The texts go in first so that validation judges the restored values. One flag stands for both
// fields, so both are validated even if only one had shown an error.
void ForgotPasswordNewPasswordView::restore(const Typed& typed) {
    password_->setText(typed.password);
    repeat_->setText(typed.repeat);
    if (typed.shownErrors) {
        passwordField_->input()->input()->fieldState()->validate();
        repeatField_->input()->input()->fieldState()->validate();
    }
    // Whether confirm is enabled depends on the texts just set.
    if (embedded()) rebuildActions();
}

// Shows a single confirm button in the login layout and a cancel/confirm pair otherwise. The
// single button is replaced on each call, while the pair is kept where possible because this also
// runs on every edit.
void ForgotPasswordNewPasswordView::rebuildActions() {
    QPointer<ForgotPasswordNewPasswordView> self(this);
    auto onConfirm = [self] {
        if (self) self->confirm();
    };
    if (!embedded()) {
        AppVexaButtonParams p;
        p.text = kit::tr(QStringLiteral("confirm"));
        p.variant = QStringLiteral("toolbar-buttonSet-copy");
        p.height = config_.small() ? 36 : 44;
        p.loading = c_.verifying();
        // Empty fields don't disable this button; confirm() runs the validators, which report
        // them.
        p.disabled = c_.verifying();
        p.onPressed = onConfirm;
        p.semanticIdentifier = QStringLiteral("forgot.password.confirm");
        auto* b = new AppVexaButton(p);
        b->setObjectName(QStringLiteral("forgot.password.confirm"));
        actions_->set(b);
        return;
    }
    const bool filled = !password_->text().isEmpty() && !repeat_->text().isEmpty();
    // While the loading state is unchanged the existing pair stays and only its enabled flag is
    // adjusted. With "abc" in the first field, the first character in the second turns `filled`
    // true, and the same pair gets setConfirmEnabled(true). When verifying flips, the test fails
    // and a new pair is built below.
    if (auto* pair = qobject_cast<AppVexaButtonPair*>(actions_->child());
        pair && pair->params().confirmLoading == c_.verifying()) {
        if (pair->params().confirmEnabled != (filled && !c_.verifying()))
            pair->setConfirmEnabled(filled && !c_.verifying());
        return;
    }
    AppVexaButtonPairParams p;
    p.cancelText = kit::tr(QStringLiteral("cancel"));
    p.confirmText = kit::tr(QStringLiteral("confirm"));
    p.onCancel = [self] {
        // The close callback may be unset; cancel then does nothing.
        if (self && self->c_.inputs().onClosed) self->c_.inputs().onClosed();
    };
    p.onConfirm = onConfirm;
    p.confirmEnabled = filled && !c_.verifying();
    p.confirmLoading = c_.verifying();
    p.variant = QStringLiteral("primary-buttonSet");
    p.height = 44;
    p.cancelSemanticIdentifier = QStringLiteral("forgot.password.cancel");
    p.confirmSemanticIdentifier = QStringLiteral("forgot.password.confirm");
    auto* pair = new AppVexaButtonPair(p);
    pair->setObjectName(QStringLiteral("forgot.password.confirm"));
    actions_->set(pair);
}

// Does nothing while a verification is running, so repeated presses start one task.
void ForgotPasswordNewPasswordView::confirm() {
    if (c_.verifying()) return;
    // Both results are taken before they are tested; joining the calls with && would skip the
    // second field and hide its error whenever the first one fails.
    const bool first = passwordField_->input()->input()->fieldState()->validate();
    const bool second = repeatField_->input()->input()->fieldState()->validate();
    if (!first || !second) return;
    // Sent exactly as typed: spaces at either end are part of the password, whereas the identifier
    // step trims its value.
    auto task = c_.submitNewPassword(password_->text());
    run(std::move(task), "forgotPassword.submitNewPassword");
}

// ----- success -----

ForgotPasswordSuccessView::ForgotPasswordSuccessView(CommonForgotPasswordController& controller, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("forgot.success"));
    setMaximumWidth(kMaxWidth);
    auto* v = column(this);
    auto* picture = new CommonIconAsset(QStringLiteral("icon_password_success.png"), 88, 88, std::nullopt, this);
    picture->setFixedSize(88, 88);
    v->addWidget(picture, 0, Qt::AlignHCenter);
    v->addSpacing(24);
    v->addWidget(label(kit::tr(QStringLiteral("passwordResetSuccess")), 20, textSuccess(), this, QFont::Medium,
                       Qt::AlignHCenter));
    v->addSpacing(4);
    seconds_ = label(QString(), 16, QColor(0xb8, 0xbe, 0xc6), this, QFont::Normal, Qt::AlignHCenter);
    seconds_->setObjectName(QStringLiteral("forgot.success.seconds"));
    v->addWidget(seconds_);
    // Fetches the translated text afresh each time because replace() alters the string in place:
    // with n = 5, "@seconds" becomes "5" and the placeholder is gone. The view only displays the
    // number; the count itself is kept by the controller.
    auto show = [this](const int& n) {
        QString text = kit::tr(QStringLiteral("autoBackToLoginSeconds"));
        seconds_->setText(text.replace(QStringLiteral("@seconds"), QString::number(n)));
    };
    subs_ += controller.successCountdown.listen(show);
    // Fills in the current value at once, so the label does not stay blank until the next change.
    show(controller.successCountdown());
}

}  // namespace doro
