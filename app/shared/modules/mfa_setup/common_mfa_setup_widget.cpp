/*
 * Draws the MFA setup and turns user input into controller calls. CommonMfaSetupWidget creates the
 * controller, listens to its step and puts one of two views into a scrolling body:
 * MfaSetupMainView with tabs, QR image or account field, or MfaSetupCodeView with the cells for a
 * code that was sent. The views start controller coroutines and do not wait for them; results
 * return through observable fields, whose listeners redraw just the affected part. Countdowns
 * belong to the controller and outlive the views, so each view cancels its subscriptions to them
 * when it goes away. A view is built anew at each step change and keeps no typed text across it.
 */
#include "shared/modules/mfa_setup/common_mfa_setup_widget.h"

#include "shared/common/auth/countdown_timer_manager.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/utils/get_reg_exp.h"
#include "shared/common/utils/privacy_phone_email.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/app_text_inputs.h"
#include "shared/common/widgets/kvr_pinput.h"
#include "shared/models/user_model.h"
#include "shared/modules/mfa_forced/forced_mfa_logout_button.h"
#include "shared/modules/mfa_verify/mfa_view_parts.h"
#include "shared/net/services/login_service.h"

#include "vexa_components/vexa/core/text_editing_controller.h"
#include "vexa_export/components/m_code_input/m_code_input_vexa.h"
#include "vexa_export/theme/vexa_semantic_theme.h"

#include "kit/async.h"
#include "kit/deps.h"
#include "kit/translations.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace doro {

namespace {

// Must equal the key under which the controller's confirm stores its length error, or that error
// would not reach the cells.
const QString kCodeInput = QStringLiteral("code");
const QString kAccount = QStringLiteral("account");

// The layout is handed back through the second argument so that callers can add to it without
// casting QWidget::layout().
QWidget* hbox(QWidget* parent, QHBoxLayout** layout) {
    auto* w = new QWidget(parent);
    *layout = new QHBoxLayout(w);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    return w;
}

// Gives null unless the widget's layout is a vertical box. Callers use the result unchecked, so
// pass only widgets made by vholder.
QVBoxLayout* vboxOf(QWidget* w) { return dynamic_cast<QVBoxLayout*>(w->layout()); }

// A holder keeps a fixed place in the column, so its content can be cleared and replaced without
// moving or rebuilding the neighbours.
QWidget* vholder(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return w;
}

void setId(QWidget* w, const QString& id) {
    w->setObjectName(id);
    w->setAccessibleName(id);
}

vexa::MCodeInputLive cellsLive(vexa::TextEditingController* text, std::function<void(const QString&)> changed,
                               std::function<void(const QString&)> completed) {
    vexa::MCodeInputLive live;
    live.controller = text;
    live.onChanged = std::move(changed);
    live.onCompleted = std::move(completed);
    return live;
}

// Shows `text` under cells and their error look.
void showCodeError(KVRPinput* cells, QLabel* label, const QString& text, const vexa::MCodeInputLive& live,
                   const QStringList& hints) {
    // Both pointers are checked because the main view's error listener is registered before any
    // cells exist and also runs for the phone and e-mail tabs, which have none.
    if (label) {
        label->setText(text);
        label->setVisible(!text.isEmpty());
    }
    if (cells) {
        KVRPinputParams p;
        p.hasError = !text.isEmpty();
        p.autofillHints = hints;
        cells->input()->update(kvrPinputProps(p), live);
    }
}

}  // namespace

// ----- MfaSetupMainView -----

MfaSetupMainView::MfaSetupMainView(CommonMfaSetupController& controller, const CommonMfaSetupConfig& config,
                                   QWidget* parent)
    : QWidget(parent), c_(controller), config_(config) {
    setObjectName(QStringLiteral("mfa.setup.main"));
    // The text controllers belong to the view, not to the input fields, so typed text survives
    // when a field is rebuilt, for instance after the country changes.
    accountText_ = new vexa::TextEditingController(QString(), this);
    totpText_ = new vexa::TextEditingController(QString(), this);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // A tab change rebuilds the whole view. The listeners below each redraw one part, which leaves
    // the rest, and what is being typed there, undisturbed.
    c_.tabIndex.listen(this, [this](const int&) { build(); });
    c_.qrImage.listen(this, [this](const QByteArray&) { refreshQr(); });
    c_.isSendingCode.listen(this, [this](const bool&) { refreshGetCode(); });
    c_.isCountryLoading.listen(this, [this](const bool&) { rebuildAccountField(); });
    c_.countryCodes.listen(this, [this](const QList<CountryCodeEntity>&) { rebuildAccountField(); });
    c_.selectedCountry.listen(this, [this](const std::optional<CountryCodeEntity>&) { rebuildAccountField(); });
    c_.errorManager.getError(kCodeInput).listen(this, [this](const QString&) { refreshCodeError(); });
    // Validating makes the field call validateAccount, which returns the stored error first. An
    // emptied error is ignored: it is cleared while the user types, and validating then would
    // complain about a half-typed address.
    c_.errorManager.getError(kAccount).listen(this, [this](const QString& text) {
        if (account_ && !text.isEmpty()) account_->validate();
    });
    build();
}

// The countdowns live on in the controller, and their callbacks capture this view.
MfaSetupMainView::~MfaSetupMainView() { subs_.cancelAll(); }

void MfaSetupMainView::build() {
    clearLayout(column_);
    // Drops the countdown subscriptions of the previous tab. Without this they would pile up with
    // each tab change, and another method's countdown would keep redrawing the button.
    subs_.cancelAll();
    column_->addWidget(mfaTitleLabel(kit::tr(QStringLiteral("MFABind")), this));
    const QString desc = kit::tr(QStringLiteral("MFABindDesc"));
    // The description and the space above it are left out when its translation is empty.
    if (!desc.isEmpty()) {
        column_->addSpacing(8);
        column_->addWidget(mfaBodyLabel(desc, this));
    }
    column_->addSpacing(14);
    // With a single factor there is nothing to choose, so the tab row is omitted.
    if (c_.factors.size() >= 2) {
        QList<MfaTabRow::Tab> tabs;
        for (MfaMethod m : c_.factors) {
            const QString part = mfaTabIdPart(m);
            tabs.append(
                {kit::tr(mfaTabTitleKey(m)), part.isEmpty() ? QString() : QStringLiteral("mfa.setup.tab.") + part});
        }
        column_->addWidget(new MfaTabRow(
            tabs, c_.tabIndex(),
            [this](int index) {
                // A tap on the open tab must stop here: changeTab would ignore it, but the typed
                // text would already be gone.
                if (index == c_.tabIndex()) return;
                // The phone and e-mail tabs share one text controller, so a typed number would
                // otherwise turn up in the e-mail field. Clearing comes before changeTab, which
                // triggers the rebuild.
                accountText_->clear();
                totpText_->clear();
                c_.changeTab(index);
            },
            this));
        column_->addSpacing(14);
    }
    const auto factor = c_.currentFactor();
    // When the flow offers no usable method, the view shows a message instead of an input.
    if (!factor) {
        column_->addSpacing(2);
        QLabel* empty = mfaBodyLabel(kit::tr(QStringLiteral("mfaNoAvailableMethod")), this);
        setId(empty, QStringLiteral("mfa.setup.empty"));
        column_->addWidget(empty);
    } else if (*factor == MfaMethod::totp) {
        buildTotp(column_);
    } else {
        buildAccount(column_);
    }
    column_->addStretch(1);
}

void MfaSetupMainView::buildTotp(QVBoxLayout* column) {
    column->addWidget(mfaBodyLabel(kit::tr(QStringLiteral("scanQrCode")), this));
    column->addSpacing(16);
    qrHolder_ = vholder(this);
    qrHolder_->setFixedSize(120, 120);
    column->addWidget(qrHolder_, 0, Qt::AlignHCenter);
    // Called directly as well as from the listener, since an image may already be there when the
    // tab is built.
    refreshQr();
    column->addSpacing(16);
    KVRPinputParams p;
    p.controller = totpText_;
    // Six cells of 48 and five gaps of 8 make 6 * 48 + 5 * 8 = 328, the maximum width set below.
    p.cellSize = 48;
    p.cellGap = 8;
    p.hasError = !c_.errorManager.getError(kCodeInput)().isEmpty();
    p.onChanged = [this](const QString&) {
        // The first edit after an error removes it, so the error look does not stay on a code that
        // is being corrected.
        if (!c_.errorManager.getError(kCodeInput)().isEmpty()) c_.errorManager.clearError(kCodeInput);
    };
    // There is no confirm button: filling the last cell submits the code. The controller ignores a
    // second call while one is running.
    p.onCompleted = [this](const QString& text) { kit::spawn(c_.confirm(text), QStringLiteral("mfaSetupConfirm")); };
    totpCells_ = new KVRPinput(p, this);
    setId(totpCells_, QStringLiteral("mfa.setup.totp.code.input"));
    // 328 at most: the cells scale down in a narrower column (the 310-wide sign-in screen).
    totpCells_->setFixedHeight(48);
    totpCells_->setMaximumWidth(328);
    column->addWidget(totpCells_, 0, Qt::AlignLeft);
    column->addSpacing(6);
    codeError_ = mfaErrorLabel(QStringLiteral("mfa.setup.code.error"), this);
    column->addWidget(codeError_);
    // Applies an error that was stored before the label existed; the listener handles later ones.
    refreshCodeError();
    // In forced mode the main step has no back button, which leaves signing out as the way to
    // leave it. The account tabs offer the same button beside "get code".
    if (config_.forced) {
        column->addSpacing(30);
        column->addWidget(new ForcedMfaLogoutButton(config_.logout, this));
    }
}

// Replaces the content of the QR holder. An empty array, as during a refresh, and data that QImage
// cannot decode both show the loading box.
void MfaSetupMainView::refreshQr() {
    if (!qrHolder_) return;
    QVBoxLayout* layout = vboxOf(qrHolder_);
    clearLayout(layout);
    const QImage image = QImage::fromData(c_.qrImage());
    if (c_.qrImage().isEmpty() || image.isNull()) {
        auto* box = new QWidget(qrHolder_);
        setId(box, QStringLiteral("mfa.setup.totp.loading"));
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(new LoadingWidget(24, 0, box), 0, Qt::AlignCenter);
        layout->addWidget(box);
        return;
    }
    auto* qr = new QLabel(qrHolder_);
    setId(qr, QStringLiteral("mfa.setup.totp.qr"));
    qr->setFixedSize(120, 120);
    // The label paints its own background so that transparent parts of the image show against a
    // fixed plate colour rather than whatever lies behind.
    qr->setAutoFillBackground(true);
    QPalette pal = qr->palette();
    pal.setColor(QPalette::Window, vexa::VexaTheme::colorFg().inverse());
    qr->setPalette(pal);
    // Scaling without smoothing keeps the edges of the QR modules hard, which helps a camera read
    // them.
    qr->setPixmap(QPixmap::fromImage(image.scaled(120, 120, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    layout->addWidget(qr);
}

void MfaSetupMainView::refreshCodeError() {
    showCodeError(totpCells_, codeError_, c_.errorManager.getError(kCodeInput)(),
                  cellsLive(
                      totpText_,
                      [this](const QString&) {
                          if (!c_.errorManager.getError(kCodeInput)().isEmpty()) c_.errorManager.clearError(kCodeInput);
                      },
                      [this](const QString& text) { kit::spawn(c_.confirm(text), QStringLiteral("mfaSetupConfirm")); }),
                  {});
}

// Returns the message to show, or nothing if the input is acceptable. Because a stored error wins
// over the checks, the field's change handler has to clear it; otherwise a corrected address would
// still be refused.
std::optional<QString> MfaSetupMainView::validateAccount(const QString& raw) const {
    // A stored field error (from the manager) is reported first.
    const QString stored = c_.errorManager.getError(kAccount)();
    if (!stored.isEmpty()) return stored;
    const QString text = raw.trimmed();
    const bool phone = c_.currentIsPhone();
    if (text.isEmpty()) return kit::tr(phone ? QStringLiteral("enterPhoneNumber") : QStringLiteral("enterEmail"));
    // A number is judged by the rules of the current ISO code, so the same digits can pass for one
    // country and fail for another.
    if (phone && !GetRegExp::isPhone(text, c_.isoCode)) return kit::tr(QStringLiteral("enterCorrectPhone"));
    if (!phone && !GetRegExp::isEmail(text)) return kit::tr(QStringLiteral("enterCorrectEmail"));
    return std::nullopt;
}

void MfaSetupMainView::buildAccount(QVBoxLayout* column) {
    column->addSpacing(14);
    accountHolder_ = vholder(this);
    column->addWidget(accountHolder_);
    rebuildAccountField();
    column->addSpacing(30);

    QHBoxLayout* rowLayout = nullptr;
    QWidget* row = hbox(this, &rowLayout);
    rowLayout->setSpacing(24);
    // Both widgets have stretch 1 and so share the row evenly. Outside forced mode the button for
    // the code is alone and takes the full width.
    if (config_.forced) rowLayout->addWidget(new ForcedMfaLogoutButton(config_.logout, row), 1);
    getCodeHolder_ = vholder(row);
    rowLayout->addWidget(getCodeHolder_, 1);
    column->addWidget(row);

    // This is the countdown of the method on the current tab. The subscriptions go into subs_
    // instead of being tied to the view, because the next build has to replace them.
    CountDownTimerManager& countdown = c_.currentCountdown();
    subs_ += countdown.isCounting.listen([this](const bool&) { refreshGetCode(); });
    subs_ += countdown.remainingSeconds.listen([this](const int&) { refreshGetCode(); });
    // Fills the empty holder now; the listeners act only on later changes.
    refreshGetCode();
}

// Builds the phone or e-mail field for the current tab. It runs again when the country list, the
// loading flag or the selected country changes; the text stays, as it is held by accountText_.
void MfaSetupMainView::rebuildAccountField() {
    if (!accountHolder_) return;
    clearLayout(vboxOf(accountHolder_));
    const bool phone = c_.currentIsPhone();
    const auto onChanged = [this](const QString&) {
        if (!c_.errorManager.getError(kAccount)().isEmpty()) c_.errorManager.clearError(kAccount);
    };
    const auto validator = [this](const QString& text) { return validateAccount(text); };
    const QColor fill = vexa::VexaTheme::colorBg().secondaryBrand();
    if (phone) {
        AppVexaPhoneInputParams p;
        p.hintText = kit::tr(QStringLiteral("phoneNumber"));
        p.controller = accountText_;
        p.validator = validator;
        p.onChanged = onChanged;
        p.countryCodes = c_.countryCodes();
        p.selectedCountryCode = c_.selectedCountry();
        // A country reported by the field itself updates only the dial and ISO codes.
        p.onCountryChanged = [this](const CountryCodeEntity& e) { c_.syncCountryCode(e, false, false); };
        // A pick by the user also sets userSelectedCountry, which keeps applyLocaleDefault from
        // overriding it, and stores the entry for the next rebuild.
        p.onCountrySelected = [this](const CountryCodeEntity& e) { c_.syncCountryCode(e, true, true); };
        p.pickerKey = kit::Translations::instance().locale().value_or(QLocale()).name();
        p.pickerSemanticIdentifier = QStringLiteral("mfa.setup.account.countrycode");
        // The spinner takes the prefix place only while there is no list at all; a reload with
        // countries already present keeps showing them.
        if (c_.isCountryLoading() && c_.countryCodes.isEmpty()) {
            auto* box = new QWidget;
            box->setFixedSize(48, 44);
            auto* l = new QVBoxLayout(box);
            l->setContentsMargins(0, 0, 0, 0);
            l->addWidget(new LoadingWidget(14, 0, box), 0, Qt::AlignCenter);
            p.prefix = box;
        }
        p.fillColor = fill;
        p.borderWidth = 0;
        p.height = 44;
        p.errorSemanticIdentifier = QStringLiteral("mfa.setup.account.error");
        account_ = new AppVexaPhoneInput(p, accountHolder_);
    } else {
        AppVexaTextInputParams p;
        p.hintText = kit::tr(QStringLiteral("emailAddress"));
        p.controller = accountText_;
        p.validator = validator;
        p.onChanged = onChanged;
        p.fillColor = fill;
        p.borderWidth = 0;
        p.height = 44;
        p.errorSemanticIdentifier = QStringLiteral("mfa.setup.account.error");
        account_ = new AppVexaTextInput(p, accountHolder_);
    }
    // Both kinds of field share one id and one pointer, so onGetCode can validate without knowing
    // which is shown.
    setId(account_, QStringLiteral("mfa.setup.account.input"));
    vboxOf(accountHolder_)->addWidget(account_);
}

// Replaces the button at every countdown tick and whenever the sending flag changes, so its label
// and state are always computed from current values.
void MfaSetupMainView::refreshGetCode() {
    if (!getCodeHolder_) return;
    clearLayout(vboxOf(getCodeHolder_));
    CountDownTimerManager& countdown = c_.currentCountdown();
    const bool counting = countdown.isCounting();
    AppVexaButtonParams p;
    // While counting with 42 seconds left, the label is the resend text followed by 42 in
    // full-width brackets. If the countdown asks not to show seconds, the normal label stays, but
    // the button is still disabled.
    p.text = counting && countdown.shouldShowSeconds()
                 ? kit::tr(QStringLiteral("resendShort")) + QStringLiteral("（") +
                       QString::number(countdown.remainingSeconds()) + QStringLiteral("）")
                 : kit::tr(QStringLiteral("getCode"));
    p.variant = QStringLiteral("toolbar-buttonSet-copy");
    p.loading = c_.isSendingCode();
    p.disabled = c_.isSendingCode() || counting;
    p.semanticIdentifier = QStringLiteral("mfa.setup.code.get");
    p.onPressed = [this] { onGetCode(); };
    vboxOf(getCodeHolder_)->addWidget(new AppVexaButton(p, getCodeHolder_));
}

void MfaSetupMainView::onGetCode() {
    if (c_.isSendingCode() || c_.currentCountdown().isCounting()) return;
    // Validating also displays the message at the field, so a refused input needs no further
    // report here.
    if (!account_ || !account_->validate()) return;
    kit::spawn(c_.sendBindCode(accountText_->text().trimmed()), QStringLiteral("mfaSetupSendBindCode"));
}

// ----- MfaSetupCodeView -----

MfaSetupCodeView::MfaSetupCodeView(CommonMfaSetupController& controller, const CommonMfaSetupConfig& config,
                                   QWidget* parent)
    : QWidget(parent), c_(controller), config_(config) {
    setObjectName(QStringLiteral("mfa.setup.codeStep"));
    codeText_ = new vexa::TextEditingController(QString(), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(mfaTitleLabel(kit::tr(QStringLiteral("enterSixCode")), this));
    column->addSpacing(6);
    // The pending values describe the code just sent. They are set before the step changes, so
    // they are valid when this constructor runs.
    const bool sms = c_.pendingMethod == MfaMethod::sms;
    column->addWidget(
        mfaBodyLabel(kit::tr(sms ? QStringLiteral("codeBeenSentPhone") : QStringLiteral("codeBeenSentEmail")), this));
    // The target is shown masked. A dial code "86" and a number "5550100" are joined to "+86
    // 5550100" before masking, as the dial code is stored without a plus.
    QLabel* target = mfaBodyLabel(sms ? PrivacyUtils::hidePhoneNumber(QStringLiteral("+") + c_.pendingDialCode +
                                                                      QLatin1Char(' ') + c_.pendingTarget)
                                      : PrivacyUtils::hideEmail(c_.pendingTarget),
                                  this);
    setId(target, QStringLiteral("mfa.setup.confirm.target"));
    column->addWidget(target);
    column->addSpacing(24);
    cellsHolder_ = vholder(this);
    column->addWidget(cellsHolder_, 0, Qt::AlignLeft);
    column->addSpacing(6);
    error_ = mfaErrorLabel(QStringLiteral("mfa.setup.confirm.code.error"), this);
    column->addWidget(error_);
    column->addSpacing(32);
    resendHolder_ = vholder(this);
    column->addWidget(resendHolder_);
    if (config_.forced) {
        column->addSpacing(config_.size == CommonLoginWidgetSize::small ? 24 : 30);
        column->addWidget(new ForcedMfaLogoutButton(config_.logout, this));
    }
    column->addStretch(1);

    // The pending method does not change while this view exists, so one subscription for its
    // lifetime is enough. The countdown was started before the view was built, which is why the
    // link is drawn once below without waiting for a tick.
    CountDownTimerManager& countdown = c_.pendingCountdown();
    subs_ += countdown.isCounting.listen([this](const bool&) { refreshResend(); });
    subs_ += countdown.remainingSeconds.listen([this](const int&) { refreshResend(); });
    c_.isSendingCode.listen(this, [this](const bool&) { refreshResend(); });
    c_.errorManager.getError(kCodeInput).listen(this, [this](const QString&) { refreshError(); });
    rebuildCells();
    refreshResend();
}

MfaSetupCodeView::~MfaSetupCodeView() { subs_.cancelAll(); }

// Width left for each of six cells after five gaps of 8, capped at 48. A width of 328 gives (328 -
// 40) / 6 = 48, 310 gives 45, and 500 is held at 48.
double MfaSetupCodeView::cellSizeFor(double width) { return std::min(48.0, (width - 5 * 8) / 6); }

void MfaSetupCodeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rebuildCells();
}

void MfaSetupCodeView::rebuildCells() {
    // Before the first layout the width may be 0, and 328 stands in for it. The lower bound of 1
    // keeps the size positive in a column of 40 or less, where the formula yields zero or a
    // negative number.
    const double size = std::max(1.0, cellSizeFor(width() > 0 ? width() : 328));
    // Resizing from 400 to 500 leaves the size at 48, so the existing cells are kept. Replacing
    // them on each resize event would take the input focus away during typing.
    if (cells_ && std::abs(size - cellSize_) < 0.01) return;
    cellSize_ = size;
    clearLayout(vboxOf(cellsHolder_));
    KVRPinputParams p;
    // The digits entered so far are in codeText_, which outlives the cells, so a change of size
    // does not lose them.
    p.controller = codeText_;
    p.cellSize = size;
    p.cellGap = 8;
    p.hasError = !c_.errorManager.getError(kCodeInput)().isEmpty();
    p.autofillHints = {QStringLiteral("oneTimeCode")};
    p.onChanged = [this](const QString&) {
        if (!c_.errorManager.getError(kCodeInput)().isEmpty()) c_.errorManager.clearError(kCodeInput);
    };
    p.onCompleted = [this](const QString& text) { kit::spawn(c_.confirm(text), QStringLiteral("mfaSetupConfirm")); };
    cells_ = new KVRPinput(p, cellsHolder_);
    setId(cells_, QStringLiteral("mfa.setup.confirm.code.input"));
    // Six cells plus the five gaps, 40 in all: size 45 gives 310 by 45. Rounding the width down
    // keeps it within the column, and rounding the height up avoids cutting off the cells.
    cells_->setFixedSize(int(std::floor(6 * size + 40)), int(std::ceil(size)));
    vboxOf(cellsHolder_)->addWidget(cells_);
}

void MfaSetupCodeView::refreshError() {
    showCodeError(cells_, error_, c_.errorManager.getError(kCodeInput)(),
                  cellsLive(
                      codeText_,
                      [this](const QString&) {
                          if (!c_.errorManager.getError(kCodeInput)().isEmpty()) c_.errorManager.clearError(kCodeInput);
                      },
                      [this](const QString& text) { kit::spawn(c_.confirm(text), QStringLiteral("mfaSetupConfirm")); }),
                  {QStringLiteral("oneTimeCode")});
}

// The link is replaced at each tick because it receives the remaining seconds as plain values. A
// tap goes to resendCode, which does nothing while a send or the countdown is running.
void MfaSetupCodeView::refreshResend() {
    if (!resendHolder_) return;
    clearLayout(vboxOf(resendHolder_));
    CountDownTimerManager& countdown = c_.pendingCountdown();
    auto* link = new MfaResendLink(
        countdown.isCounting(), countdown.remainingSeconds(), c_.isSendingCode(),
        [this] { kit::spawn(c_.resendCode(), QStringLiteral("mfaSetupResend")); }, resendHolder_);
    setId(link, QStringLiteral("mfa.setup.confirm.resend"));
    vboxOf(resendHolder_)->addWidget(link);
}

// ----- CommonMfaSetupWidget -----

CommonMfaSetupWidget::CommonMfaSetupWidget(QString flowToken, AuthFlowResult flowResult, CommonMfaSetupConfig config,
                                           MfaResultCallback onResult, MfaCancelCallback onCancel,
                                           ControllerCallback onControllerCreated,
                                           ControllerCallback onControllerDisposed, QWidget* parent)
    : BaseView(parent),
      flowToken_(std::move(flowToken)),
      flowResult_(std::move(flowResult)),
      config_(config),
      onResult_(std::move(onResult)),
      onCancel_(std::move(onCancel)) {
    setId(this, QStringLiteral("mfa.setup.module"));
    setOnControllerCreated(std::move(onControllerCreated));
    setOnControllerDisposed(std::move(onControllerDisposed));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The back button has its own area above the scrolling body, so it stays visible when the
    // content is scrolled.
    backArea_ = new QVBoxLayout;
    backArea_->setContentsMargins(0, 0, 0, 0);
    backArea_->setSpacing(0);
    root->addLayout(backArea_);
    body_ = new MfaScrollBody(config_.maxWidth, this);
    root->addWidget(body_, 1);
}

CommonMfaSetupWidget::~CommonMfaSetupWidget() = default;

// The controller keeps references to the login service and the user model, so both must outlive
// it. A missing one is reported by an exception here, before it could be dereferenced.
std::shared_ptr<CommonMfaSetupController> CommonMfaSetupWidget::createController() {
    if (!config_.login || !config_.user) throw kit::DepsError("the MFA setup was given no login service or user model");
    return std::make_shared<CommonMfaSetupController>(*config_.login, *config_.user, flowToken_, flowResult_, onResult_,
                                                      onCancel_, config_.codes);
}

void CommonMfaSetupWidget::initState() {
    BaseView::initState();
    // The controller must exist by now, as it is used unchecked. The rebuild that follows draws
    // the first step; later ones come from the listener.
    subs_ += controller()->step.listen([this](const MfaSetupStep&) { rebuild(); });
    rebuild();
}

// Ends the step subscription so that no rebuild runs after the state has been disposed.
void CommonMfaSetupWidget::disposeState() { subs_.cancelAll(); }

void CommonMfaSetupWidget::rebuild() {
    CommonMfaSetupController* c = controller();
    if (!c) return;
    const bool codeStep = c->step() == MfaSetupStep::code;
    clearLayout(backArea_);
    // Outside forced mode both steps have a back button. In forced mode only the code step has
    // one, leading to the main step, since the setup itself cannot be cancelled from here.
    if (!config_.forced || codeStep) {
        if (!config_.forced) backArea_->addSpacing(24);
        auto* back = new CommonBackButton([this] { onBack(); }, kit::tr(QStringLiteral("back")), this);
        setId(back, QStringLiteral("mfa.setup.back"));
        backArea_->addWidget(back, 0, Qt::AlignLeft);
        backArea_->addSpacing(24);
    }
    // The old view goes before the new one is made. Its text controllers go with it, so returning
    // to the main step starts with empty fields.
    clearLayout(body_->column());
    if (codeStep) view_ = new MfaSetupCodeView(*c, config_, body_->content());
    else view_ = new MfaSetupMainView(*c, config_, body_->content());
    body_->column()->addWidget(view_);
}

void CommonMfaSetupWidget::onBack() {
    CommonMfaSetupController* c = controller();
    if (!c) return;
    // From the code step this returns to the main step; from the main step it cancels the setup,
    // and the embedder's callback receives no error code.
    if (c->canGoBack()) c->goBack();
    else c->cancel();
}

}  // namespace doro
