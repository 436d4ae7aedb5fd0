/*
 * Runs the code step: it shows where the code goes, takes the six digits and offers sending again.
 * The view is split into header, cells and actions slots plus an error label, and each part is
 * rebuilt whole and swapped in when a value it depends on changes. User actions go to the
 * controller, whose channel, method list, submitting flag, errors and countdown are listened to
 * here and drive the redraw. The text lives in code_, outside the slots, so replacing the cells
 * doesn't lose it. Parts that may be replaced from within their own callbacks are changed on the
 * next event loop turn.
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

namespace {

// The resend text link: the send label, greyed and inert while disabled.
class ResendLink : public QLabel {
public:
    // The enabled state is fixed for the link's lifetime; rebuildActions makes a new link when it
    // changes.
    ResendLink(const QString& text, bool enabled, std::function<void()> onTap, QWidget* parent)
        : QLabel(text, parent), onTap_(std::move(onTap)) {
        setTextFormat(Qt::PlainText);
        setEnabled(enabled);
        QFont f = font();
        f.setPixelSize(14);
        setFont(f);
        QPalette p = palette();
        // Setting the colour without naming a group covers the disabled group as well, so a
        // disabled link shows this grey and not the style's own.
        p.setColor(QPalette::WindowText, enabled ? textLink() : textAuxiliary());
        setPalette(p);
        if (enabled) setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A release outside the link's bounds doesn't count, so dragging off cancels the tap. The
        // callback comes last because it can lead to rebuildActions replacing this very link.
        if (e->button() == Qt::LeftButton && isEnabled() && rect().contains(e->position().toPoint()) && onTap_)
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

}  // namespace

// ----- code -----

ForgotPasswordCodeView::ForgotPasswordCodeView(CommonForgotPasswordController& controller,
                                               const CommonForgotPasswordConfig& config, QWidget* parent)
    : QWidget(parent), c_(controller), config_(config), code_(new vexa::TextEditingController(QString(), this)) {
    setObjectName(QStringLiteral("forgot.code"));
    setMaximumWidth(kMaxWidth);
    auto* v = column(this);
    header_ = new ForgotSlot(this);
    v->addWidget(header_);
    v->addSpacing(16);
    cells_ = new ForgotSlot(this);
    v->addWidget(cells_, 0, Qt::AlignLeft);
    v->addSpacing(6);
    error_ = label(QString(), 12, textDanger(), this);
    error_->setObjectName(id("code.error"));
    v->addWidget(error_);
    v->addSpacing(config_.small() ? 24 : 32);
    actions_ = new ForgotSlot(this);
    v->addWidget(actions_);
    v->addStretch(1);

    // Digits typed for one channel don't apply to another, so they are dropped. The countdown
    // subscription moves to the new channel before the actions are drawn from it.
    subs_ += c_.channelIndex.listen([this](const int&) {
        code_->clear();
        listenToCountdown();
        rebuildHeader();
        rebuildActions();
    });
    // The set of channels already sent to is a plain QSet that notifies nobody, so the header's
    // wording about a sent code is refreshed here, along with the send control.
    subs_ += c_.submitting.listen([this](const bool&) {
        rebuildHeader();
        rebuildActions();
    });
    // A new method list can change which channel is current, and with it the target shown and the
    // countdown to follow.
    subs_ += c_.methods.listen([this](const auto&) {
        listenToCountdown();
        rebuildHeader();
        rebuildActions();
    });
    subs_ += c_.errors().getError(QStringLiteral("code")).listen([this](const QString&) { updateError(); });
    // First fill of every part by hand, as the listeners above serve later changes. If an error is
    // already set, updateError also queues a second build of the cells in their error look.
    listenToCountdown();
    rebuildHeader();
    rebuildCells();
    updateError();
    rebuildActions();
}

QString ForgotPasswordCodeView::id(const char* suffix) const {
    // With no prefix, "code.send" becomes "forgot.code.send"; with the prefix "account.recovery"
    // it becomes "account.recovery.code.send".
    const QString base = config_.semanticIdPrefix.value_or(QStringLiteral("forgot"));
    return base + QLatin1Char('.') + QString::fromLatin1(suffix);
}

QString ForgotPasswordCodeView::displayTarget() const {
    const auto channel = c_.currentChannel();
    if (!channel) return QString();
    // An SMS channel with country code "86" and target "138****0000" reads "+86 138****0000".
    // Without a country code, or for another method, the masked target stands alone.
    if (channel->method == kPasswordFlowSms && !channel->countryCode.isEmpty())
        return QLatin1Char('+') + channel->countryCode + QLatin1Char(' ') + channel->maskedTarget;
    return channel->maskedTarget;
}

QString ForgotPasswordCodeView::sendLabel() const {
    CountDownTimerManager& cd = const_cast<CommonForgotPasswordController&>(c_).countdown();
    // With 42 seconds left the label is the resend text followed by （42）. A countdown that isn't
    // to show its seconds keeps the plain send text, although rebuildActions still disables the
    // control.
    if (cd.isCounting() && cd.shouldShowSeconds())
        return kit::tr(QStringLiteral("resendShort")) + QStringLiteral("（") + QString::number(cd.remainingSeconds()) +
               QStringLiteral("）");
    return kit::tr(QStringLiteral("getCode"));
}

void ForgotPasswordCodeView::listenToCountdown() {
    // Each channel has its own countdown, so the previous one's subscriptions go first; otherwise
    // its ticks would keep redrawing the actions of a channel no longer shown.
    countdownSubs_.cancelAll();
    CountDownTimerManager& cd = c_.countdown();
    countdownSubs_ += cd.isCounting.listen([this](const bool&) { rebuildActions(); });
    countdownSubs_ += cd.remainingSeconds.listen([this](const int&) { rebuildActions(); });
}

void ForgotPasswordCodeView::rebuildHeader() {
    // There are three forms: tabs with a description when a channel can be chosen, in either look;
    // hints within the header for the sign-in look without a choice; and a titled section for the
    // embedded look without a choice.
    const bool choice = c_.needsChannelChoice;
    const bool phone = c_.currentChannelIsPhone();
    const QString target = displayTarget();
    const double size = config_.loginLayout ? (config_.small() ? 20 : 24) : 24;
    QString hint1, hint2;
    if (config_.loginLayout && !choice) {
        hint1 = kit::tr(phone ? QStringLiteral("codeBeenSentPhone") : QStringLiteral("codeBeenSentEmail"));
        hint2 = target;
    }
    auto* box = new QWidget;
    QWidget* header = buildForgotHeaderBlock(kit::tr(QStringLiteral("retrievePassword")), size, hint1, hint2,
                                             !config_.loginLayout, box);
    QWidget* section = nullptr;
    if (choice) {
        QStringList labels;
        QList<std::optional<QString>> ids;
        // Labels and identifiers are appended together in codeChannels() order, so a tab's
        // position is the index passed to changeCodeChannel.
        for (const PasswordFlowMethod& m : c_.codeChannels()) {
            const bool sms = m.method == kPasswordFlowSms;
            labels << kit::tr(sms ? QStringLiteral("phone") : QStringLiteral("email"));
            ids << id(sms ? "method.phone" : "method.email");
        }
        QPointer<ForgotPasswordCodeView> self(this);
        auto* tabs = tabBar(
            labels, c_.channelIndex(), ids, id("method.module"),
            [self](int index) {
                if (!self) return;
                // Changing the channel triggers rebuildHeader, which replaces these tabs. Waiting
                // one event loop turn lets the tab bar's own callback return first.
                QTimer::singleShot(0, self, [self, index] {
                    if (self) self->c_.changeCodeChannel(index);
                });
            },
            box);
        QString description =
            kit::tr(phone ? QStringLiteral("forgotCodeHintPhone") : QStringLiteral("forgotCodeHintEmail"));
        // The target is filled in after translation, so each language can put it where its
        // sentence needs it.
        description.replace(QStringLiteral("@target"), target);
        section = buildForgotSectionBlock(tabs, {}, description, box);
    } else if (!config_.loginLayout) {
        const QString title =
            kit::tr(phone ? QStringLiteral("phoneRetrievePassword") : QStringLiteral("emailRetrievePassword"));
        const QString sent =
            c_.codeSent() ? kit::tr(phone ? QStringLiteral("codeBeenSentPhone") : QStringLiteral("codeBeenSentEmail"))
                          : kit::tr(phone ? QStringLiteral("codeWillSendPhone") : QStringLiteral("codeWillSendEmail"));
        section = buildForgotSectionBlock(nullptr, title, sent + QLatin1Char(' ') + target, box);
    }
    auto* v = column(box);
    v->addWidget(composeForgotHeaderAndSection(header, section, box));
    header_->set(box);
}

void ForgotPasswordCodeView::rebuildCells() {
    KVRPinputParams p;
    p.controller = code_;
    p.cellSize = config_.small() ? 42 : 48;
    p.cellGap = config_.small() ? 4 : 8;
    // The error look is passed in at construction, which is why a change of cellsInError_ means
    // building new cells. They share code_ with the old ones, so the digits stay.
    p.hasError = cellsInError_;
    p.autofillHints = {QStringLiteral("oneTimeCode")};
    QPointer<ForgotPasswordCodeView> self(this);
    p.onChanged = [self](const QString& text) {
        if (self) self->onCodeChanged(text);
    };
    p.onCompleted = [self](const QString& text) {
        // A full code is submitted without a button press, but only when all six characters are
        // there and a code has been sent on this channel.
        if (!self || text.size() != 6 || !self->c_.codeSent()) return;
        auto task = self->c_.submitCode(text);
        run(std::move(task), "forgotPassword.submitCode");
    };
    auto* cells = new KVRPinput(p);
    cells->setObjectName(id("code.input"));
    // At most the row's natural width; the cells scale down in a narrower column.
    const int rowWidth = int(*p.cellSize * 6 + p.cellGap * 5);
    cells->setMaximumWidth(rowWidth);
    cells_->set(cells);
    error_->setMaximumWidth(rowWidth);
}

void ForgotPasswordCodeView::onCodeChanged(const QString& text) {
    // Typing before a code was sent is refused with a message. Empty text is let through, so
    // clearing the cells doesn't raise that message itself.
    if (!text.isEmpty() && !c_.codeSent()) {
        QPointer<ForgotPasswordCodeView> self(this);
        // The cells are emptied after their own change has been handled.
        QTimer::singleShot(0, this, [self] {
            if (self) self->code_->clear();
        });
        c_.setFieldError(QStringLiteral("code"), "sendCodeBeforeVerify");
        return;
    }
    // Editing after a failed attempt removes the old message. The test avoids clearing an error
    // that isn't there on each keystroke.
    if (!c_.errors().getError(QStringLiteral("code"))().isEmpty()) c_.errors().clearError(QStringLiteral("code"));
}

void ForgotPasswordCodeView::restore(const QString& code) { code_->setText(code); }

void ForgotPasswordCodeView::updateError() {
    const QString text = c_.errors().getError(QStringLiteral("code"))();
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
    const bool inError = !text.isEmpty();
    // Going from one message to another only changes the label; the cells are rebuilt when an
    // error appears or goes away.
    if (inError != cellsInError_) {
        cellsInError_ = inError;
        QPointer<ForgotPasswordCodeView> self(this);
        // This can run inside the cells' own change handler, by way of onCodeChanged and
        // setFieldError, so the cells aren't replaced until that handler is done. The flag is
        // already updated, so a late rebuild uses the newest state.
        QTimer::singleShot(0, this, [self] {
            if (self) self->rebuildCells();
        });
    }
}

void ForgotPasswordCodeView::send() {
    auto task = c_.sendCodeForCurrentChannel();
    run(std::move(task), "forgotPassword.sendCode");
}

void ForgotPasswordCodeView::rebuildActions() {
    // The look and the channel choice together select one of four layouts. In each, sending is
    // possible only while no countdown runs and no request is being submitted.
    const bool choice = c_.needsChannelChoice;
    CountDownTimerManager& cd = c_.countdown();
    const bool counting = cd.isCounting();
    const bool busy = c_.submitting();
    QPointer<ForgotPasswordCodeView> self(this);
    auto onSend = [self] {
        if (self) self->send();
    };
    auto onCancel = [self] {
        // Cancelling hands over to the surface's close callback and does nothing if none was
        // given, since calling an empty std::function throws.
        if (self && self->c_.inputs().onClosed) self->c_.inputs().onClosed();
    };
    auto* box = new QWidget;
    auto* v = column(box);
    if (config_.loginLayout && !choice) {
        auto* link = new ResendLink(sendLabel(), !counting && !busy, onSend, box);
        link->setObjectName(id("code.send"));
        v->addWidget(link, 0, Qt::AlignLeft);
    } else if (config_.loginLayout) {
        AppVexaButtonParams p;
        p.text = sendLabel();
        p.variant = QStringLiteral("toolbar-buttonSet-copy");
        p.height = config_.small() ? 36 : 44;
        // The spinner stands for a running request alone; during a countdown the button is
        // disabled without it.
        p.loading = busy;
        p.disabled = busy || counting;
        p.onPressed = onSend;
        p.semanticIdentifier = id("code.send");
        auto* b = new AppVexaButton(p, box);
        b->setObjectName(id("code.send"));
        v->addWidget(b);
    } else if (!choice) {
        auto* link = new ResendLink(sendLabel(), !counting && !busy, onSend, box);
        link->setObjectName(id("code.send"));
        v->addWidget(link, 0, Qt::AlignLeft);
        v->addSpacing(24);
        AppVexaButtonParams p;
        p.text = kit::tr(QStringLiteral("cancel"));
        p.variant = QStringLiteral("toolbar-buttonSet-copy");
        p.height = 44;
        p.backgroundColor = QColor(Qt::white);
        p.textColor = textDefault();
        p.borderColor = token("color.semantic.type_border_color.assist", QColor(0xe5, 0xe6, 0xeb));
        p.onPressed = onCancel;
        p.semanticIdentifier = id("code.cancel");
        auto* b = new AppVexaButton(p, box);
        b->setObjectName(id("code.cancel"));
        v->addWidget(b);
    } else {
        AppVexaButtonPairParams p;
        p.cancelText = kit::tr(QStringLiteral("cancel"));
        p.confirmText = sendLabel();
        p.onCancel = onCancel;
        p.onConfirm = onSend;
        // These conditions govern the send half; cancel gets no such limit and stays usable during
        // a request or countdown.
        p.confirmEnabled = !counting && !busy;
        p.confirmLoading = busy;
        p.variant = QStringLiteral("primary-buttonSet");
        p.height = 44;
        p.cancelSemanticIdentifier = id("code.cancel");
        p.confirmSemanticIdentifier = id("code.send");
        auto* pair = new AppVexaButtonPair(p, box);
        // The pair as a whole carries the send name used in the other layouts, while its two
        // buttons are told apart by their semantic identifiers.
        pair->setObjectName(id("code.send"));
        v->addWidget(pair);
    }
    actions_->set(box);
}

}  // namespace doro
