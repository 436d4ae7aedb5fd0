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

namespace {

constexpr int kMaxWidth = 340;

QColor token(const char* path, const QColor& fallback) {
    return vexa::semantic_theme::color(QString::fromLatin1(path), fallback);
}
QColor textDefault() { return token("color.semantic.type_text.text-default", QColor(0x1d, 0x21, 0x29)); }
QColor textAuxiliary() { return token("color.semantic.type_text.text-auxiliary", QColor(0x86, 0x90, 0x9c)); }
QColor textDanger() { return token("color.semantic.type_text.text-danger", QColor(0xf5, 0x3f, 0x3f)); }
QColor textSuccess() { return token("color.semantic.type_text.text-success", QColor(0x00, 0xb4, 0x2a)); }
QColor textLink() { return token("color.semantic.type_text.text-brand", QColor(0x16, 0x5d, 0xff)); }

QLabel* label(const QString& text, double size, const QColor& color, QWidget* parent,
              QFont::Weight weight = QFont::Normal, Qt::Alignment align = Qt::AlignLeft) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(align | Qt::AlignVCenter);
    QFont f = l->font();
    f.setPixelSize(int(size));
    f.setWeight(weight);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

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
    if (barId) tabs->setObjectName(*barId);
    return tabs;
}

// The resend text link: the send label, greyed and inert while disabled.
class ResendLink : public QLabel {
public:
    ResendLink(const QString& text, bool enabled, std::function<void()> onTap, QWidget* parent)
        : QLabel(text, parent), onTap_(std::move(onTap)) {
        setTextFormat(Qt::PlainText);
        setEnabled(enabled);
        QFont f = font();
        f.setPixelSize(14);
        setFont(f);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, enabled ? textLink() : textAuxiliary());
        setPalette(p);
        if (enabled) setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && isEnabled() && rect().contains(e->position().toPoint()) && onTap_)
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

template <class Task>
void run(Task&& task, const char* what) {
    kit::spawn(std::forward<Task>(task), QString::fromLatin1(what));
}

}  // namespace

// ----- shared blocks -----

QWidget* buildForgotHeaderBlock(const QString& title, double titleSize, const QString& hintLine1,
                                const QString& hintLine2, bool titleLeftAligned, QWidget* parent) {
    if (title.isEmpty() && hintLine1.isEmpty() && hintLine2.isEmpty()) return nullptr;
    auto* block = new QWidget(parent);
    auto* v = column(block);
    if (!title.isEmpty()) {
        auto* t = label(title, titleSize, textDefault(), block, QFont::Medium,
                        titleLeftAligned ? Qt::AlignLeft : Qt::AlignHCenter);
        t->setObjectName(QStringLiteral("forgot.title"));
        v->addWidget(t);
    }
    if (!hintLine1.isEmpty() || !hintLine2.isEmpty()) {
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
        if (!title.isEmpty()) v->addSpacing(4);
        else if (above) v->addSpacing(8);
        auto* d = label(description, 13, textAuxiliary(), block);
        d->setObjectName(QStringLiteral("forgot.description"));
        v->addWidget(d);
    }
    return block;
}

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

void ForgotSlot::set(QWidget* child) {
    if (child_) {
        layout_->removeWidget(child_);
        child_->hide();
        child_->deleteLater();
    }
    child_ = child;
    if (child_) {
        child_->setParent(this);
        layout_->addWidget(child_);
        child_->show();
    }
}

// ----- identifier -----

ForgotPasswordMainView::ForgotPasswordMainView(CommonForgotPasswordController& controller,
                                               const CommonForgotPasswordConfig& config, QWidget* parent)
    : QWidget(parent),
      c_(controller),
      config_(config),
      text_(new vexa::TextEditingController(controller.account, this)) {
    setObjectName(QStringLiteral("forgot.main"));
    setMaximumWidth(kMaxWidth);
    auto* v = column(this);
    QWidget* header = buildForgotHeaderBlock(kit::tr(QStringLiteral("retrievePassword")), config_.small() ? 20 : 24, {},
                                             {}, false, this);
    tabs_ = new ForgotSlot(this);
    v->addWidget(composeForgotHeaderAndSection(header, buildForgotSectionBlock(tabs_, {}, {}, this), this));
    v->addSpacing(16);
    fieldSlot_ = new ForgotSlot(this);
    v->addWidget(fieldSlot_);
    v->addSpacing(config_.small() ? 24 : 32);
    button_ = new ForgotSlot(this);
    v->addWidget(button_);
    v->addStretch(1);

    subs_ += c_.identifierTabIndex.listen([this](const int&) {
        rebuildTabs();
        rebuildField();
        rebuildButton();
    });
    subs_ += c_.submitting.listen([this](const bool&) { rebuildButton(); });
    subs_ += c_.countryCodesLoading.listen([this](const bool&) {
        if (c_.identifierType() == ForgotIdentifierType::phone) rebuildField();
    });
    subs_ += c_.selectedCountry.listen([this](const auto&) {
        if (c_.identifierType() == ForgotIdentifierType::phone) rebuildField();
    });
    rebuildTabs();
    rebuildField();
    rebuildButton();
}

void ForgotPasswordMainView::rebuildTabs() {
    QPointer<ForgotPasswordMainView> self(this);
    tabs_->set(tabBar(
        {kit::tr(QStringLiteral("email")), kit::tr(QStringLiteral("phone")), kit::tr(QStringLiteral("username"))},
        c_.identifierTabIndex(),
        {QStringLiteral("forgot.tab.email"), QStringLiteral("forgot.tab.phone"), QStringLiteral("forgot.tab.username")},
        QStringLiteral("forgot.tabs"),
        [self](int index) {
            if (!self) return;
            // The bar is replaced by the change: leave its handler first.
            QTimer::singleShot(0, self, [self, index] {
                if (!self || index == self->c_.identifierTabIndex()) return;
                self->text_->clear();
                self->c_.changeIdentifierTab(index);
            });
        },
        tabs_));
}

std::optional<QString> ForgotPasswordMainView::validate(const QString& value) {
    const QString stored = c_.errors().getError(QStringLiteral("account"))();
    if (!stored.isEmpty()) return stored;
    const QString text = value.trimmed();
    switch (c_.identifierType()) {
        case ForgotIdentifierType::phone:
            if (text.isEmpty()) return kit::tr(QStringLiteral("enterPhoneNumber"));
            if (!GetRegExp::isPhone(text, c_.isoCode)) return kit::tr(QStringLiteral("enterCorrectPhone"));
            return std::nullopt;
        case ForgotIdentifierType::email:
            if (text.isEmpty()) return kit::tr(QStringLiteral("enterEmail"));
            if (!GetRegExp::isEmail(text)) return kit::tr(QStringLiteral("enterCorrectEmail"));
            return std::nullopt;
        case ForgotIdentifierType::username:
            if (text.isEmpty()) return kit::tr(QStringLiteral("enterUsername"));
            return std::nullopt;
    }
    return std::nullopt;
}

void ForgotPasswordMainView::rebuildField() {
    const double height = config_.small() && !config_.embedded ? 36 : 44;
    auto onChanged = [this](const QString& text) {
        c_.account = text;
        c_.errors().clearError(QStringLiteral("account"));
    };
    auto validator = [this](const QString& value) { return validate(value); };
    if (c_.identifierType() == ForgotIdentifierType::phone) {
        AppVexaPhoneInputParams p;
        p.hintText = kit::tr(QStringLiteral("phoneNumber"));
        p.controller = text_;
        p.validator = validator;
        p.onChanged = onChanged;
        p.height = height;
        p.countryCodes = c_.countryCodes();
        p.selectedCountryCode = c_.selectedCountry();
        p.onCountryChanged = [this](const CountryCodeEntity& e) { c_.syncCountryCode(e, false, false); };
        p.onCountrySelected = [this](const CountryCodeEntity& e) { c_.syncCountryCode(e, true); };
        const auto locale = kit::Translations::instance().locale();
        p.pickerKey = locale ? kit::Translations::localeName(*locale) : QString();
        p.pickerSemanticIdentifier = QStringLiteral("forgot.country");
        if (c_.countryCodesLoading() && c_.countryCodes.isEmpty()) {
            auto* slot = new QWidget;
            slot->setFixedWidth(48);
            auto* h = new QHBoxLayout(slot);
            h->setContentsMargins(0, 0, 0, 0);
            h->addWidget(new LoadingWidget(14, 0, slot), 0, Qt::AlignCenter);
            p.prefix = slot;
        }
        field_ = new AppVexaPhoneInput(p);
    } else {
        AppVexaTextInputParams p;
        p.controller = text_;
        p.hintText = kit::tr(c_.identifierType() == ForgotIdentifierType::email ? QStringLiteral("emailAddress")
                                                                                : QStringLiteral("usernameHint"));
        p.height = height;
        p.validator = validator;
        p.onChanged = onChanged;
        field_ = new AppVexaTextInput(p);
    }
    field_->setObjectName(QStringLiteral("forgot.identifier.input"));
    fieldSlot_->set(field_);
}

void ForgotPasswordMainView::rebuildButton() {
    AppVexaButtonParams p;
    p.text = kit::tr(c_.identifierType() == ForgotIdentifierType::username ? QStringLiteral("nextStep")
                                                                           : QStringLiteral("getCode"));
    p.variant = QStringLiteral("toolbar-buttonSet-copy");
    p.height = config_.small() && !config_.embedded ? 36 : 44;
    p.loading = c_.submitting();
    p.disabled = c_.submitting();
    p.semanticIdentifier = QStringLiteral("forgot.identifier.submit");
    p.onPressed = [this] { press(); };
    auto* b = new AppVexaButton(p);
    b->setObjectName(QStringLiteral("forgot.identifier.submit"));
    button_->set(b);
}

void ForgotPasswordMainView::press() {
    if (c_.submitting() || !field_ || !field_->validate()) return;
    auto task = c_.submitIdentifier(text_->text().trimmed());
    run(std::move(task), "forgotPassword.submitIdentifier");
}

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

    subs_ += c_.channelIndex.listen([this](const int&) {
        code_->clear();
        listenToCountdown();
        rebuildHeader();
        rebuildActions();
    });
    subs_ += c_.submitting.listen([this](const bool&) {
        rebuildHeader();
        rebuildActions();
    });
    subs_ += c_.methods.listen([this](const auto&) {
        listenToCountdown();
        rebuildHeader();
        rebuildActions();
    });
    subs_ += c_.errors().getError(QStringLiteral("code")).listen([this](const QString&) { updateError(); });
    listenToCountdown();
    rebuildHeader();
    rebuildCells();
    updateError();
    rebuildActions();
}

QString ForgotPasswordCodeView::id(const char* suffix) const {
    const QString base = config_.semanticIdPrefix.value_or(QStringLiteral("forgot"));
    return base + QLatin1Char('.') + QString::fromLatin1(suffix);
}

QString ForgotPasswordCodeView::displayTarget() const {
    const auto channel = c_.currentChannel();
    if (!channel) return QString();
    if (channel->method == kPasswordFlowSms && !channel->countryCode.isEmpty())
        return QLatin1Char('+') + channel->countryCode + QLatin1Char(' ') + channel->maskedTarget;
    return channel->maskedTarget;
}

QString ForgotPasswordCodeView::sendLabel() const {
    CountDownTimerManager& cd = const_cast<CommonForgotPasswordController&>(c_).countdown();
    if (cd.isCounting() && cd.shouldShowSeconds())
        return kit::tr(QStringLiteral("resendShort")) + QStringLiteral("（") + QString::number(cd.remainingSeconds()) +
               QStringLiteral("）");
    return kit::tr(QStringLiteral("getCode"));
}

void ForgotPasswordCodeView::listenToCountdown() {
    countdownSubs_.cancelAll();
    CountDownTimerManager& cd = c_.countdown();
    countdownSubs_ += cd.isCounting.listen([this](const bool&) { rebuildActions(); });
    countdownSubs_ += cd.remainingSeconds.listen([this](const int&) { rebuildActions(); });
}

void ForgotPasswordCodeView::rebuildHeader() {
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
                QTimer::singleShot(0, self, [self, index] {
                    if (self) self->c_.changeCodeChannel(index);
                });
            },
            box);
        QString description =
            kit::tr(phone ? QStringLiteral("forgotCodeHintPhone") : QStringLiteral("forgotCodeHintEmail"));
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
    p.hasError = cellsInError_;
    p.autofillHints = {QStringLiteral("oneTimeCode")};
    QPointer<ForgotPasswordCodeView> self(this);
    p.onChanged = [self](const QString& text) {
        if (self) self->onCodeChanged(text);
    };
    p.onCompleted = [self](const QString& text) {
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
    if (!text.isEmpty() && !c_.codeSent()) {
        QPointer<ForgotPasswordCodeView> self(this);
        // The cells are emptied after their own change has been handled.
        QTimer::singleShot(0, this, [self] {
            if (self) self->code_->clear();
        });
        c_.setFieldError(QStringLiteral("code"), "sendCodeBeforeVerify");
        return;
    }
    if (!c_.errors().getError(QStringLiteral("code"))().isEmpty()) c_.errors().clearError(QStringLiteral("code"));
}

void ForgotPasswordCodeView::restore(const QString& code) { code_->setText(code); }

void ForgotPasswordCodeView::updateError() {
    const QString text = c_.errors().getError(QStringLiteral("code"))();
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
    const bool inError = !text.isEmpty();
    if (inError != cellsInError_) {
        cellsInError_ = inError;
        QPointer<ForgotPasswordCodeView> self(this);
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
    const bool choice = c_.needsChannelChoice;
    CountDownTimerManager& cd = c_.countdown();
    const bool counting = cd.isCounting();
    const bool busy = c_.submitting();
    QPointer<ForgotPasswordCodeView> self(this);
    auto onSend = [self] {
        if (self) self->send();
    };
    auto onCancel = [self] {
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
        p.confirmEnabled = !counting && !busy;
        p.confirmLoading = busy;
        p.variant = QStringLiteral("primary-buttonSet");
        p.height = 44;
        p.cancelSemanticIdentifier = id("code.cancel");
        p.confirmSemanticIdentifier = id("code.send");
        auto* pair = new AppVexaButtonPair(p, box);
        pair->setObjectName(id("code.send"));
        v->addWidget(pair);
    }
    actions_->set(box);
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
    const double titleSize = embedded() ? 24 : (config_.small() ? 20 : 24);
    v->addWidget(
        buildForgotHeaderBlock(kit::tr(QStringLiteral("setNewPassword")), titleSize, {}, {}, embedded(), this));
    v->addSpacing(embedded() ? 24 : 16);
    const double height = config_.small() && config_.loginLayout ? 36 : 44;

    QPointer<ForgotPasswordNewPasswordView> self(this);
    auto makeField = [&](vexa::TextEditingController* text, const char* hint, const QString& id,
                         vexa::FieldValidator validator, AppVexaPasswordInput** out) {
        AppVexaPasswordInputParams p;
        p.hintText = kit::tr(QString::fromLatin1(hint));
        p.controller = text;
        p.height = height;
        p.validator = std::move(validator);
        p.toggleSemanticIdentifier = id + QStringLiteral(".toggle");
        p.onToggleObscure = [self, out] {
            if (self && *out) (*out)->setObscureText(!(*out)->obscureText());
        };
        p.onChanged = [self](const QString&) {
            if (!self) return;
            self->c_.errors().clearError(QStringLiteral("password"));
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
            if (self && value != self->password_->text()) return kit::tr(QStringLiteral("confirmPasswordError"));
            return std::nullopt;
        },
        &repeatField_);
    v->addSpacing(embedded() || config_.small() ? 24 : 32);
    actions_ = new ForgotSlot(this);
    v->addWidget(actions_);
    v->addStretch(1);
    subs_ += c_.verifying.listen([this](const bool&) { rebuildActions(); });
    rebuildActions();
}

bool ForgotPasswordNewPasswordView::embedded() const { return !config_.loginLayout; }

ForgotPasswordNewPasswordView::Typed ForgotPasswordNewPasswordView::typed() const {
    const auto shown = [](AppVexaPasswordInput* f) { return f && f->input()->input()->fieldState()->hasError(); };
    return {password_->text(), repeat_->text(), shown(passwordField_) || shown(repeatField_)};
}

void ForgotPasswordNewPasswordView::restore(const Typed& typed) {
    password_->setText(typed.password);
    repeat_->setText(typed.repeat);
    if (typed.shownErrors) {
        passwordField_->input()->input()->fieldState()->validate();
        repeatField_->input()->input()->fieldState()->validate();
    }
    if (embedded()) rebuildActions();
}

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
        p.disabled = c_.verifying();
        p.onPressed = onConfirm;
        p.semanticIdentifier = QStringLiteral("forgot.password.confirm");
        auto* b = new AppVexaButton(p);
        b->setObjectName(QStringLiteral("forgot.password.confirm"));
        actions_->set(b);
        return;
    }
    const bool filled = !password_->text().isEmpty() && !repeat_->text().isEmpty();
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

void ForgotPasswordNewPasswordView::confirm() {
    if (c_.verifying()) return;
    const bool first = passwordField_->input()->input()->fieldState()->validate();
    const bool second = repeatField_->input()->input()->fieldState()->validate();
    if (!first || !second) return;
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
    auto show = [this](const int& n) {
        QString text = kit::tr(QStringLiteral("autoBackToLoginSeconds"));
        seconds_->setText(text.replace(QStringLiteral("@seconds"), QString::number(n)));
    };
    subs_ += controller.successCountdown.listen(show);
    show(controller.successCountdown());
}

}  // namespace doro
