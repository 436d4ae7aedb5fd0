/*
 * Builds the account settings page from the user model as a widget tree that is thrown away and
 * rebuilt: an account card, a binding card and, when allowed, a deactivation button below the
 * scroll area. Model changes and typing pass through scheduleRebuild, which folds them into one
 * rebuild on a later event loop turn. What must survive a rebuild, such as the rename draft and
 * the busy flags, lives in members that the build methods read. Taps open dialogs, start
 * coroutines or send unbind requests to the controller. A rename runs from beginEditing through
 * save and saveUsername to a final rebuild and a toast.
 */
#include "shared/modules/account_setting/common_account_setting_widget.h"

#include "shared/base/layout_builder.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/utils/privacy_phone_email.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/device_dialogs.h"
#include "shared/common/widgets/notice_dialogs.h"
#include "shared/common/widgets/personal_info/settings_item.h"
#include "shared/models/manager_config.h"
#include "shared/models/user_model.h"
#include "shared/modules/account_setting/account_password_dialog.h"
#include "shared/modules/account_setting/account_security_dialogs.h"
#include "shared/net/services/user_service.h"
#include "shared/services/error_manager/error_manager.h"
#include "shared/services/logout/base_logout_handler.h"

#include "kit/accessible_face.h"
#include "kit/async.h"
#include "kit/log.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kCommonAccountSettingWidgetTag = QStringLiteral("AccountSetting");
const QString kWidgetSuccessToast = QStringLiteral("account.success.toast");
const QColor kGrey(0x90, 0x93, 0x99);
const QColor kDanger(0xF5, 0x3F, 0x3F);
// Inner side padding of a section card.
constexpr int kCardPadding = 16;

doro::SettingsItemActionStyle greyStyle() { return {kGrey, 14, 400}; }

}  // namespace

// ----- CommonAccountSettingWidget -----

CommonAccountSettingWidget::CommonAccountSettingWidget(AccountSettingServices& services,
                                                       CommonAccountSettingConfig config, QWidget* parent)
    : BaseView(parent), services_(services), config_(config) {
    // Sets up just the lasting frame, with the scroll area taking all spare height. The contents
    // come from rebuild, which needs the controller and so first runs in initState.
    setObjectName(QStringLiteral("account.page"));
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    root_->addWidget(scroll_, 1);
}

CommonAccountSettingWidget::~CommonAccountSettingWidget() = default;

std::shared_ptr<CommonAccountSettingController> CommonAccountSettingWidget::createController() {
    return std::make_shared<CommonAccountSettingController>(services_.user(), services_.users(),
                                                            services_.managerConfig());
}

void CommonAccountSettingWidget::initState() {
    BaseView::initState();
    addUiActionListener(doro::UiActionType::commonShowDialog,
                        [this](const QVariant& d1, const QVariant& d2, const QVariant&) {
                            kit::spawn(handleShowDialog(d1, d2), QStringLiteral("accountShowDialog"));
                        });
    // The context object for the listeners below; disposeState deletes it, so their registration
    // is tied to the mounted time of the page rather than to the widget's life.
    watchContext_ = new QObject(this);
    UserModel& user = controller()->userModel();
    // Generic because the listened values have different types; the new value is ignored, as
    // rebuild reads the model afresh.
    auto again = [this](const auto&) { scheduleRebuild(); };
    user.userName.listen(watchContext_, again);
    user.allowRename.listen(watchContext_, again);
    user.hasPassword.listen(watchContext_, again);
    user.allowUpdatePassword.listen(watchContext_, again);
    user.mfaMethods.listen(watchContext_, again);
    user.mfaEnabled.listen(watchContext_, again);
    user.allowUpdateMfa.listen(watchContext_, again);
    user.allowDelete.listen(watchContext_, again);
    user.appleBound.listen(watchContext_, again);
    user.googleBound.listen(watchContext_, again);
    user.phoneCountryCode.listen(watchContext_, again);
    // The manager config is optional. When present, its login methods are watched too, so the page
    // is rebuilt when they change.
    if (ManagerConfig* config = services_.managerConfig()) config->loginMethods.listen(watchContext_, again);
    rebuild();
}

void CommonAccountSettingWidget::disposeState() {
    // The waiting dialog is closed first, so that it does not stay open after its page is gone.
    closeWaitingDialog();
    delete watchContext_;
    watchContext_ = nullptr;
}

// Three model changes in one event loop turn give one rebuild: the first sets the flag and the
// other two return. Deferring also matters for typing, because rebuild deletes the input field and
// must not do so while that field is still emitting textChanged.
void CommonAccountSettingWidget::scheduleRebuild() {
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change made during it can queue another one. The
        // mounted check covers a page disposed between the request and this turn.
        rebuildQueued_ = false;
        if (mounted()) rebuild();
    });
}

// Joins the country code and number before masking. Code "1" or "+1" with number "5550100" both
// give "+1 5550100", while a number that already starts with a plus keeps its own prefix and
// ignores the code.
QString CommonAccountSettingWidget::displayPhone(const QString& number, const QString& countryCode) {
    const QString n = number.trimmed();
    const QString code = countryCode.trimmed();
    QString text = n;
    if (!code.isEmpty() && !n.startsWith(QLatin1Char('+')))
        text = (code.startsWith(QLatin1Char('+')) ? code : QStringLiteral("+") + code) + QStringLiteral(" ") + n;
    return PrivacyUtils::hidePhoneNumber(text);
}

// Tries the most specific text first: the localized text for the error code, then the slow network
// text for a connection error, then the server message used as a translation key, and last a
// general failure text. An unknown code falls through to the message instead of ending the search.
QString CommonAccountSettingWidget::renameFailureText(const ErrorCodeLocalizer* codes,
                                                      const net::ApiResult<bool>& result) {
    if (result.errorCode && !result.errorCode->isEmpty()) {
        const QString byCode = findErrorMessageByCode(codes, *result.errorCode);
        if (!byCode.isEmpty()) return byCode;
    }
    const QString message = result.message.value_or(QString()).trimmed();
    if (message.contains(QLatin1String("Error connecting"))) return kit::tr(QStringLiteral("networkSlowRetryLater"));
    if (!message.isEmpty()) return kit::tr(message);
    return kit::tr(QStringLiteral("renameFailed"));
}

// Takes the section's object name as the base of its own, so the content must be named before it
// is passed in. The box is parented to body_, which rebuild has to set first.
QWidget* CommonAccountSettingWidget::card(QWidget* content) {
    auto* box = new QWidget(body_);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setObjectName(content->objectName() + QStringLiteral(".card"));
    box->setStyleSheet(QStringLiteral("#%1 { background: #FFFFFF; border-radius: 8px; }").arg(box->objectName()));
    // The card keeps its rows off its rounded edges; the sections' own padding lies around it.
    doro::layout::Column{content}.margins(kCardPadding, 0, kCardPadding, 0).attachTo(box);
    return box;
}

// Replaces the whole body and the deactivation button. Focus and cursor position are read at the
// start, because setWidget deletes the old field along with its body, and are given to the new
// field at the end.
void CommonAccountSettingWidget::rebuild() {
    if (!controller()) return;
    const bool hadFocus = renameField_ && renameField_->hasFocus();
    const int cursor = renameField_ ? renameField_->cursorPosition() : -1;
    // Assigned before the sections are built, since they use body_ as their parent.
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("account.page.body"));
    const int sides = int(config_.sectionHorizontalPadding);
    doro::layout::Column column{card(buildAccountSection())};
    column.margins(sides, 0, sides, 0);
    if (config_.sectionSpacing > 0) column.add(doro::layout::Space{int(config_.sectionSpacing)});
    column.add(card(buildBindingSection()));
    const bool showDelete = controller()->userModel().allowDelete.value();
    if (!showDelete) column.add(doro::layout::Space{37});
    column.add(doro::layout::Stretch{});
    column.attachTo(body_);
    scroll_->setWidget(body_);  // deletes the previous body

    // The button sits in the root layout outside the scroll area, so replacing the body does not
    // remove it. It is hidden at once, while deleteLater keeps the object alive until control is
    // back in the event loop.
    if (deleteButton_) {
        root_->removeWidget(deleteButton_);
        deleteButton_->hide();
        deleteButton_->deleteLater();
    }
    if (showDelete) {
        doro::AppVexaButtonParams del;
        del.text = kit::tr(QStringLiteral("deactivateAccount"));
        del.variant = QStringLiteral("toolbar-buttonSet-copy-copy");
        del.textColor = kDanger;
        del.fontSize = 12;
        del.backgroundColor = QColor(Qt::transparent);
        del.disabled = deactivating_;
        del.semanticIdentifier = QStringLiteral("account.deactivate.entry");
        del.onPressed = [this] {
            // Tested again at the press, because deactivating_ may have changed since this button
            // was built.
            if (!deactivating_) kit::spawn(confirmDeletion(), QStringLiteral("accountDeletion"));
        };
        deleteButton_ = new doro::AppVexaButton(del, this);
        deleteButton_->setContentsMargins(0, 12, 0, 30);
        root_->addWidget(deleteButton_, 0, Qt::AlignHCenter);
    }
    if (renameField_) {
        // The position is -1 when no field existed before, as on the first rebuild of an edit;
        // beginEditing then places the cursor itself.
        if (cursor >= 0) renameField_->setCursorPosition(cursor);
        if (hadFocus) renameField_->setFocus();
    }
}

// Gives one of two rows depending on usernameEditing_: the name as a tappable label, or an input
// with cancel and save buttons beneath it. A running save turns off the tap in the first and the
// input in the second.
QWidget* CommonAccountSettingWidget::buildUsernameRow() {
    UserModel& user = controller()->userModel();
    auto* row = new account_rows::DividedRow(body_);
    row->setObjectName(QStringLiteral("account.username.row"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 14, 0, 14);
    column->setSpacing(10);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    column->addLayout(line);
    QFont f = font();
    f.setPixelSize(14);
    auto* label = new QLabel(kit::tr(QStringLiteral("username")), row);
    label->setTextFormat(Qt::PlainText);
    label->setFont(f);
    line->addWidget(label, 1);

    if (!usernameEditing_) {
        const bool editable = user.allowRename.value() && !usernameSaving_;
        auto* value =
            new account_rows::TapLabel(editable ? std::function<void()>([this] { beginEditing(); }) : nullptr, row);
        value->setObjectName(QStringLiteral("account.username.edit"));
        value->setEnabled(editable);
        value->setCursor(editable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        value->setFont(f);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setStyleSheet(QStringLiteral("color: #909399;"));
        value->setMinimumWidth(0);
        // With the Ignored policy and no minimum width, a long name cannot widen the row; the
        // label takes the width the layout leaves it.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // A hidden child that carries the whole name under its own object name, apart from the
        // visible label, whose text is set through setElidedText.
        auto* text = new QLabel(value);
        text->setObjectName(QStringLiteral("account.username.value"));
        text->hide();
        text->setText(user.userName.value());
        value->setElidedText(user.userName.value());
        line->addWidget(value, 2);
        return row;
    }

    auto* field = new QLineEdit(row);
    field->setObjectName(QStringLiteral("account.username.input"));
    field->setFrame(false);
    field->setAlignment(Qt::AlignRight);
    field->setFont(f);
    // Filled before the signal is connected, so restoring the draft on a rebuild does not count as
    // typing and cannot start an endless chain of rebuilds.
    field->setText(draft_);
    field->setEnabled(!usernameSaving_);
    // Typed or set through the accessibility interface alike.
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text == draft_) return;
        // The draft must be stored before the rebuild, as the next field is filled from it. The
        // rebuild itself is what brings the save button's enabled state up to date.
        draft_ = text;
        scheduleRebuild();
    });
    renameField_ = field;
    line->addWidget(field, 2);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(14);
    buttons->addStretch(1);
    doro::AppVexaButtonParams cancel;
    cancel.text = kit::tr(QStringLiteral("cancel"));
    cancel.variant = QStringLiteral("toolbar-buttonSet-copy");
    cancel.backgroundColor = QColor(Qt::white);
    cancel.textColor = kGrey;
    cancel.borderColor = QColor(0xDC, 0xDF, 0xE6);
    cancel.minWidth = 60;
    cancel.height = 32;
    cancel.semanticIdentifier = QStringLiteral("account.username.cancel");
    cancel.onPressed = [this] { cancelEditing(); };
    auto* cancelButton = new doro::AppVexaButton(cancel, row);
    cancelButton->setFixedSize(60, 32);
    buttons->addWidget(cancelButton);
    doro::AppVexaButtonParams save;
    save.text = kit::tr(QStringLiteral("save"));
    save.variant = QStringLiteral("toolbar-buttonSet-copy");
    save.minWidth = 60;
    save.height = 32;
    save.disabled = !saveEnabled();
    save.semanticIdentifier = QStringLiteral("account.username.save");
    // The explicit this is needed because the local button parameters are also called save and
    // hide the method.
    save.onPressed = [this] { kit::spawn(this->save(), QStringLiteral("accountRename")); };
    auto* saveButton = new doro::AppVexaButton(save, row);
    saveButton->setFixedSize(60, 32);
    saveButton->setEnabled(saveEnabled());
    buttons->addWidget(saveButton);
    column->addLayout(buttons);
    return row;
}

QWidget* CommonAccountSettingWidget::buildAccountSection() {
    UserModel& user = controller()->userModel();
    auto* section = new QWidget(body_);
    section->setObjectName(QStringLiteral("account.section.account"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildUsernameRow());
    // The password row is left out altogether when updates are not allowed. Otherwise the same
    // dialog serves setting and changing, and the state alters just the text, style and
    // identifier.
    if (user.allowUpdatePassword.value()) {
        const bool set = user.hasPassword.value();
        doro::SettingsItemParams p;
        p.label = kit::tr(QStringLiteral("loginPassword"));
        p.actionText = kit::tr(set ? QStringLiteral("configured") : QStringLiteral("notSet"));
        if (set) p.actionTextStyle = greyStyle();
        p.onActionPressed = [this] {
            kit::spawn(AccountPasswordDialog::show(this, services_), QStringLiteral("accountPassword"));
        };
        p.rowSemanticIdentifier =
            set ? QStringLiteral("account.password.change.entry") : QStringLiteral("account.password.set.entry");
        p.actionSemanticIdentifier = QStringLiteral("account.password.status");
        // Reads the identifier assigned just above, so the order matters: a set password gives
        // "account.password.change.entry.action".
        p.actionTapSemanticIdentifier = *p.rowSemanticIdentifier + QStringLiteral(".action");
        column->addWidget(new doro::SettingsItem(p, section));
    }
    return section;
}

QWidget* CommonAccountSettingWidget::buildBindingSection() {
    CommonAccountSettingController* c = controller();
    UserModel& user = c->userModel();
    // Returns a callback that looks up the dialogs at the moment of the tap, so they need not be
    // registered when the page is built. A missing registration is logged and the tap does nothing
    // else.
    auto bindDialog = [this](CommonAccountSettingDialogType type) {
        return [this, type] {
            if (auto* dialogs = services_.dialogs()) dialogs->showBindDialog(this, type);
            else kit::logWarning(kCommonAccountSettingWidgetTag, QStringLiteral("Bind dialogs not registered"));
        };
    };
    QList<doro::SettingsItemParams> rows;
    // Turns one login method into a row whose tap either unbinds or binds, depending on the bound
    // state. For "phone" the tap identifier is "account.phone.unbind.entry" when bound and
    // "account.phone.bind.entry" when not. The loading value is passed by pointer and must outlive
    // the row.
    auto add = [&](const QString& name, const QString& labelKey, bool bound, const QString& boundText,
                   std::function<void()> onUnbind, std::function<void()> onBind, kit::Rx<bool>* loading = nullptr) {
        doro::SettingsItemParams p;
        p.label = kit::tr(labelKey);
        p.actionText = bound ? boundText : kit::tr(QStringLiteral("unbound"));
        if (bound) p.actionTextStyle = greyStyle();
        p.onActionPressed = bound ? std::move(onUnbind) : std::move(onBind);
        p.isLoading = loading;
        p.rowSemanticIdentifier = QStringLiteral("account.%1.row").arg(name);
        p.actionSemanticIdentifier = QStringLiteral("account.%1.value").arg(name);
        p.actionTapSemanticIdentifier = QStringLiteral("account.%1.%2.entry").arg(name, bound ? "unbind" : "bind");
        rows << p;
    };
    if (c->allowsPhoneCode())
        add(
            QStringLiteral("phone"), QStringLiteral("phone"), c->hasPhone(),
            displayPhone(user.mfaMethods.value().phone, user.phoneCountryCode.value()),
            [c] { c->requestUnbindPhone(); }, bindDialog(CommonAccountSettingDialogType::bindPhone));
    if (c->allowsEmailCode())
        add(
            QStringLiteral("email"), QStringLiteral("email"), c->hasEmail(),
            PrivacyUtils::hideEmail(user.mfaMethods.value().email), [c] { c->requestUnbindEmail(); },
            bindDialog(CommonAccountSettingDialogType::bindEmail));
    // The authenticator row is added without an allow check, unlike the other four.
    add(
        QStringLiteral("totp"), QStringLiteral("totp"), c->hasTotp(), kit::tr(QStringLiteral("binded")),
        [c] { c->requestUnbindTotp(); }, bindDialog(CommonAccountSettingDialogType::bindTotp));
    // Apple and Google bind through flows of this page instead of the bind dialog, so they pass a
    // progress value for the row to show as loading.
    if (c->allowsApple())
        add(
            QStringLiteral("apple"), QStringLiteral("apple"), c->hasApple(), kit::tr(QStringLiteral("binded")),
            [c] { c->requestUnbindApple(); },
            [this] { kit::spawn(bindAppleFlow(), QStringLiteral("accountBindApple")); }, &appleBindInProgress);
    if (c->allowsGoogle())
        add(
            QStringLiteral("google"), QStringLiteral("google"), c->hasGoogle(), kit::tr(QStringLiteral("binded")),
            [c] { c->requestUnbindGoogle(); },
            [this] { kit::spawn(bindGoogleFlow(), QStringLiteral("accountBindGoogle")); }, &googleBindInProgress);

    auto* section = new QWidget(body_);
    section->setObjectName(QStringLiteral("account.section.binding"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new doro::PersonalCenter(rows, section));
    column->addWidget(buildMfaRow());
    return section;
}

QWidget* CommonAccountSettingWidget::buildMfaRow() {
    UserModel& user = controller()->userModel();
    auto* row = new QWidget(body_);
    row->setObjectName(QStringLiteral("account.mfa.row"));
    row->setFixedHeight(50);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(kit::tr(QStringLiteral("multiVerify")), row);
    label->setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setPixelSize(14);
    label->setFont(f);
    line->addWidget(label, 1);
    auto* sw = new AccountMfaSwitch(row);
    sw->setChecked(user.mfaEnabled.value());
    const bool locked = !user.allowUpdateMfa.value();
    // A running toggle makes the switch inert as a lock does, but the second argument carries the
    // lock alone, which keeps the two states apart.
    sw->setInert(locked || mfaToggling_, locked);
    connect(sw, &AccountMfaSwitch::tapped, this, [this] { onMfaTap(); });
    line->addWidget(sw);
    return row;
}

// Both names are compared trimmed, so with the name "Ann" a draft of "Ann " or of spaces alone
// keeps save disabled.
bool CommonAccountSettingWidget::saveEnabled() const {
    const QString draft = draft_.trimmed();
    return !usernameSaving_ && !draft.isEmpty() && draft != controller()->userModel().userName.value().trimmed();
}

void CommonAccountSettingWidget::beginEditing() {
    if (usernameEditing_ || usernameSaving_) return;
    usernameEditing_ = true;
    draft_ = controller()->userModel().userName.value();
    // Runs directly instead of through scheduleRebuild, so the input exists by the time the queued
    // step below looks for it.
    rebuild();
    // Focus waits for the next event loop turn, after the tap has been handled. The page or the
    // field may be gone by then, hence the check.
    QTimer::singleShot(0, this, [this] {
        if (!mounted() || !renameField_) return;
        renameField_->setCursorPosition(int(renameField_->text().size()));
        renameField_->setFocus();
    });
}

void CommonAccountSettingWidget::cancelEditing() {
    usernameEditing_ = false;
    usernameSaving_ = false;
    // The state is reset before the rebuild, because buildUsernameRow chooses its form from it.
    draft_.clear();
    rebuild();
    if (renameField_) renameField_->clearFocus();
}

QCoro::Task<> CommonAccountSettingWidget::save() {
    QPointer<CommonAccountSettingWidget> self(this);
    // Both names are copied before the wait, so later typing or a model update cannot change what
    // this save compares and sends.
    const QString current = controller()->userModel().userName.value().trimmed();
    const QString draft = draft_.trimmed();
    const bool ok = co_await saveUsername(current, draft);
    // The page is tested before the field, since renameField_ is a member and may be read only
    // while the page still exists.
    if (ok && self && self->mounted() && renameField_) renameField_->clearFocus();
}

QCoro::Task<bool> CommonAccountSettingWidget::saveUsername(QString current, QString draft) {
    // Repeats the conditions of saveEnabled for calls that do not come from the button. It does
    // not trim, so the caller has to pass trimmed names.
    if (usernameSaving_ || draft.isEmpty() || draft == current) co_return false;
    QPointer<CommonAccountSettingWidget> self(this);
    // Set before the rebuild so that the new row comes up with its input and save button disabled.
    usernameSaving_ = true;
    rebuild();
    doro::LoadingOverlay::show();
    net::ApiResult<bool> result;
    try {
        result = co_await controller()->renameUsernameWithResult(draft);
    } catch (...) {
        // An exception becomes an ordinary failure, so the overlay is still hidden and the busy
        // flag still cleared below.
        result = net::ApiResult<bool>::failure(QString());
    }
    // Comes before the check on the page, because the overlay is not part of it and would
    // otherwise stay up after the page has closed.
    doro::LoadingOverlay::hide();
    if (!self || !self->mounted()) co_return false;
    usernameSaving_ = false;
    // Editing ends on success alone; after a failure the rebuilt input still holds the draft for
    // another try.
    if (result.isSuccess) usernameEditing_ = false;
    rebuild();
    if (result.isSuccess) toastLater(kit::tr(QStringLiteral("renameSuccess")), false);
    else toastLater(renameFailureText(services_.errorCodes(), result), true);
    co_return result.isSuccess;
}

// Queued behind the current work, so the toast comes after the rebuild has finished. With the page
// as the timer's context, the toast is dropped if the page is destroyed first.
void CommonAccountSettingWidget::toastLater(const QString& text, bool error) {
    QTimer::singleShot(
        0, this, [this, text, error] { toast(text, error, error ? account_rows::kErrorToast : kWidgetSuccessToast); });
}
