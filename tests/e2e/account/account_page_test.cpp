/*
 * Drives the account-security page and its dialogs by mouse and keyboard over the demo account,
 * and checks what the manager receives, what the model holds and what the user reads. Most tests
 * open the page through the fixture, click controls by object name and pump the event loop until a
 * request and its effect are both visible. Time limits and animations run on the fake clock, while
 * delayed replies take real time. Smaller tests call the helpers behind the page directly: token
 * inspection, password rules, text cutting and the authenticator link. Pictures of the page and
 * dialogs are saved along the way in Chinese and English.
 */
#include "account_page_fixture.h"

#include "demo_account.h"

#include "shared/base/external_url.h"
#include "shared/common/i18n/languages.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/app_text_inputs.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/common/widgets/personal_info/settings_item.h"
#include "shared/common/widgets/ui/app_common_ui.h"
#include "shared/models/manager_config.h"
#include "shared/modules/account_setting/account_password_dialog.h"
#include "shared/modules/account_setting/common_account_setting_dialog.h"
#include "shared/modules/account_setting/common_account_setting_widget.h"
#include "shared/net/services/login_service.h"
#include "shared/services/logout/base_logout_handler.h"

#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>

using namespace accounttest;

namespace {

class AccountPageTest : public AccountPageFixture {
protected:
    // Saves the window in both languages under the directory named by DORO_TEST_OUTPUT_DIR. It
    // checks that the file was written, not what the picture shows.
    void render(const QString& name) {
        settle();
        const QString dir = qEnvironmentVariable("DORO_TEST_OUTPUT_DIR") + QStringLiteral("/account");
        QDir().mkpath(dir);
        for (const auto& [lang, locale] :
             {std::pair{QStringLiteral("zh"), QLocale(QLocale::Chinese, QLocale::China)},
              std::pair{QStringLiteral("en"), QLocale(QLocale::English, QLocale::UnitedStates)}}) {
            kit::Translations::instance().setLocale(locale);
            settle();
            EXPECT_TRUE(window.grab().save(QStringLiteral("%1/%2_%3.png").arg(dir, name, lang)));
        }
        // Back to English, because the text checks that follow a picture expect it.
        kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        settle();
    }
};

// Whether `w` shows a text: some pixel darker than a light border (white on white shows none).
bool showsText(QWidget* w) {
    // Looks at the drawn pixels, not at a text property, so a label painted in the colour of its
    // background is noticed. A light grey of 217 does not count, a text grey of 100 does.
    const QImage image = w->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 200) return true;
    return false;
}

// Walks one open page through several accounts by changing the config and the model. No reopening
// is needed: a settle is enough for the rows to follow.
TEST_F(AccountPageTest, RowsFollowTheManagersLoginMethodsAndTheAccount) {
    openPage();
    for (const char* id :
         {"account.username.row", "account.password.change.entry", "account.phone.row", "account.email.row",
          "account.totp.row", "account.apple.row", "account.google.row", "account.mfa.row", "account.deactivate.entry"})
        EXPECT_NE(find(id), nullptr) << id;
    // The masked phone and e-mail are drawn by the row itself, cut in the middle without a mark.
    auto* phone = find<doro::SettingsItem>("account.phone.row");
    ASSERT_NE(phone, nullptr);
    EXPECT_TRUE(phone->masked());
    // The row's own text is complete; the cut in the middle happens when it is drawn.
    EXPECT_TRUE(phone->params().actionText->startsWith("+86 138"));
    // Its divider, the bottom pixel row, is left free by the texts above it (nothing paints over it).
    QWidget* masked = find("account.phone.unbind.entry");
    ASSERT_NE(masked, nullptr);
    for (QWidget* child : masked->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible()) continue;
        // QRect::bottom() is the last row inside the rectangle. In a control 48 pixels high the
        // divider is row 47, so a child may reach row 46 at most.
        EXPECT_LT(child->geometry().bottom(), masked->height() - 1) << child->metaObject()->className();
    }
    EXPECT_FALSE(find<doro::SettingsItem>("account.totp.row")->masked());
    EXPECT_NE(find("account.totp.bind.entry"), nullptr);
    render(QStringLiteral("account_page_bound"));

    // Configuration not loaded: only the authenticator and the MFA row are left.
    config.loginMethods = std::nullopt;
    settle();
    for (const char* id : {"account.phone.row", "account.email.row", "account.apple.row", "account.google.row"})
        EXPECT_EQ(find(id), nullptr) << id;
    // The authenticator is not a login method, so its row does not depend on the configuration.
    EXPECT_NE(find("account.totp.row"), nullptr);

    // No password set, no password change, no deletion.
    model->hasPassword = false;
    model->allowDelete = false;
    model->allowUpdatePassword = true;
    allowAll();
    // Empty MFA methods mean that no phone is bound, which turns the phone row's unbind entry into
    // a bind entry.
    model->mfaMethods = MfaMethods{};
    settle();
    EXPECT_NE(find("account.password.set.entry"), nullptr);
    EXPECT_EQ(find("account.deactivate.entry"), nullptr);
    EXPECT_NE(find("account.phone.bind.entry"), nullptr);
    render(QStringLiteral("account_page_unbound"));
    model->allowUpdatePassword = false;
    // The row that offers to set a first password depends on the same permission as the password
    // change, so it goes when the permission is withdrawn.
    settle();
    EXPECT_EQ(find("account.password.set.entry"), nullptr);
}

// Turning MFA on needs a confirmation and turning it off does not. The request count tells them
// apart: 0 after a cancel, 1 after a confirm, 2 after switching off, and still 2 when locked.
TEST_F(AccountPageTest, MfaSwitchAsksBeforeTurningOnAndIsLockedWhenNotAllowed) {
    openPage();
    auto* sw = find<AccountMfaSwitch>("account.mfa.switch");
    ASSERT_NE(sw, nullptr);
    EXPECT_FALSE(sw->isChecked());
    render(QStringLiteral("account_page_mfa_off"));

    ASSERT_TRUE(click("account.mfa.switch"));
    ASSERT_NE(find("account.mfa.enable.dialog"), nullptr);
    render(QStringLiteral("dialog_mfa_enable"));
    ASSERT_TRUE(click("account.mfa.enable.cancel"));
    EXPECT_EQ(manager->callCount("UserUpdateMfa"), 0);
    EXPECT_FALSE(model->mfaEnabled.value());

    ASSERT_TRUE(click("account.mfa.switch"));
    ASSERT_TRUE(click("account.mfa.enable.confirm"));
    // Waits for the flag in the model and for the end of the page's own busy state, since the
    // loading overlay is checked right after.
    pumpUntil([&] { return model->mfaEnabled.value() && !page->mfaToggling(); });
    EXPECT_EQ(manager->callCount("UserUpdateMfa"), 1);
    EXPECT_TRUE(find<AccountMfaSwitch>("account.mfa.switch")->isChecked());
    EXPECT_FALSE(doro::LoadingOverlay::isShowing());
    render(QStringLiteral("account_page_mfa_on"));

    // Off asks nothing.
    ASSERT_TRUE(click("account.mfa.switch"));
    pumpUntil([&] { return !model->mfaEnabled.value() && !page->mfaToggling(); });
    EXPECT_EQ(manager->callCount("UserUpdateMfa"), 2);

    // Locked: a tap only explains.
    model->allowUpdateMfa = false;
    ASSERT_TRUE(click("account.mfa.switch"));
    EXPECT_NE(find("account.warning.dialog"), nullptr);
    render(QStringLiteral("dialog_warning_cannot_disable"));
    EXPECT_EQ(manager->callCount("UserUpdateMfa"), 2);
}

// Follows one draft through a refusal to a successful second try. The save button is enabled when
// the trimmed draft differs from the current name.
TEST_F(AccountPageTest, InlineRenameSavesTheTrimmedDraftAndKeepsEditingAfterAFailure) {
    openPage();
    ASSERT_TRUE(click("account.username.edit"));
    auto* field = find<QLineEdit>("account.username.input");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "demo");
    auto* save = find<QAbstractButton>("account.username.save");
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());

    // Blanks around the current name: nothing to save; Enter never saves.
    field->selectAll();
    QTest::keyClicks(field, " demo ");
    // Looked up anew, because the row may have been built again while the text changed.
    EXPECT_FALSE(find<QAbstractButton>("account.username.save")->isEnabled());
    field = find<QLineEdit>("account.username.input");
    field->selectAll();
    QTest::keyClicks(field, "erin_2");
    QTest::keyClick(find<QLineEdit>("account.username.input"), Qt::Key_Return);
    settle();
    EXPECT_EQ(manager->callCount("UserRename"), 0);
    EXPECT_TRUE(find<QAbstractButton>("account.username.save")->isEnabled());
    render(QStringLiteral("account_page_rename_editing"));

    // A manager refusal with a localized code: its text, and the row stays in edit mode.
    manager->queueReply("UserRename",
                        FakeManager::Reply::envelope("shared.resource.conflict", "", grpc::StatusCode::ALREADY_EXISTS));
    ASSERT_TRUE(click("account.username.save"));
    // The count shows that the request went out and the flag that its answer was handled; the
    // toast and the edit state are settled only then.
    pumpUntil([&] { return manager->callCount("UserRename") == 1 && !page->usernameSaving(); });
    EXPECT_TRUE(page->usernameEditing());
    EXPECT_EQ(find<QLineEdit>("account.username.input")->text(), "erin_2");
    EXPECT_FALSE(toastText().isEmpty());
    // The toast must be a readable text, not the bare error code.
    EXPECT_NE(toastText(), "shared.resource.conflict");
    // Removes the refusal's toast, so that the later text check reads the success.
    clearToasts();

    // The queued refusal was used up by the first try, so the same draft is now accepted. The
    // count is cumulative and reaches 2.
    ASSERT_TRUE(click("account.username.save"));
    pumpUntil([&] { return manager->callCount("UserRename") == 2 && !page->usernameSaving(); });
    EXPECT_FALSE(page->usernameEditing());
    EXPECT_EQ(model->userName.value(), "erin_2");
    EXPECT_EQ(toastText(), "Renamed successfully.");
    EXPECT_FALSE(doro::LoadingOverlay::isShowing());
}

// Through the accessibility interface, as a screen reader or voice input: the user name is a
// button named by the name that starts the rename, and a name set on the field is the draft.
TEST_F(AccountPageTest, TheUserNameIsAButtonAndTheRenameFieldTakesTextSetOnIt) {
    openPage();
    QWidget* value = find("account.username.edit");
    ASSERT_NE(value, nullptr);
    // Qt returns null for an object without an accessible interface, hence the assertion before it
    // is used.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(value);
    ASSERT_TRUE(button && button->actionInterface());
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), model->userName.value());
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    auto* field = find<QLineEdit>("account.username.input");
    ASSERT_NE(field, nullptr);
    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(field);
    ASSERT_TRUE(edit && edit->editableTextInterface());
    // Replaces the whole range from 0 to the text's length in one edit, with no key events. The
    // save button must notice this change too.
    edit->editableTextInterface()->replaceText(0, int(field->text().size()), QStringLiteral("erin_3"));
    settle();
    EXPECT_TRUE(find<QAbstractButton>("account.username.save")->isEnabled());
    ASSERT_TRUE(click("account.username.save"));
    pumpUntil([&] { return manager->callCount("UserRename") == 1 && !page->usernameSaving(); });
    EXPECT_EQ(model->userName.value(), "erin_3");
}

// Covers a cancelled, a confirmed and a refused unbind in turn. The cancelled and the refused one
// send nothing.
TEST_F(AccountPageTest, ConfirmedUnbindSendsOneRequest) {
    openPage();
    ASSERT_TRUE(click("account.phone.unbind.entry"));
    ASSERT_NE(find("account.unbind.dialog"), nullptr);
    // The exclamation mark in a circle is drawn in the warning colour where the title is indented for it.
    QWidget* mark = find("account.unbind.dialog")->findChild<QWidget*>(QStringLiteral("dialog.title.icon"));
    ASSERT_NE(mark, nullptr);
    // Samples one pixel, at x 12 and y 2, which lies on the ring of the circle. A moved or resized
    // icon makes this check fail.
    EXPECT_EQ(mark->grab().toImage().pixelColor(12, 2).rgb(), QColor(0xFA, 0xAD, 0x14).rgb());
    render(QStringLiteral("dialog_unbind_confirm"));
    ASSERT_TRUE(click("account.unbind.cancel"));
    EXPECT_EQ(manager->callCount("AuthUnbindPhone"), 0);

    ASSERT_TRUE(click("account.phone.unbind.entry"));
    ASSERT_TRUE(click("account.unbind.confirm"));
    pumpUntil([&] { return !toastText().isEmpty(); });
    EXPECT_EQ(manager->callCount("AuthUnbindPhone"), 1);
    EXPECT_EQ(toastText(), "Unbound successfully.");
    // The toast can come before the refreshed row, so the row gets a wait of its own.
    pumpUntil([&] { return find("account.phone.bind.entry") != nullptr; });
    EXPECT_NE(find("account.phone.bind.entry"), nullptr);

    // MFA on with the e-mail as its only channel: the warning instead of a confirmation.
    model->mfaEnabled = true;
    // The fields are totp, e-mail, phone: no authenticator, an address, and an empty phone.
    // Unbinding the e-mail would leave 1 - 1 = 0 MFA channels.
    model->mfaMethods = MfaMethods{false, QStringLiteral("demo@example.com"), QString()};
    ASSERT_TRUE(click("account.email.unbind.entry"));
    EXPECT_NE(find("account.warning.dialog"), nullptr);
    render(QStringLiteral("dialog_unbind_refused"));
    EXPECT_EQ(manager->callCount("AuthUnbindEmail"), 0);
}

// Cancelling cannot stop the sign-in that is already running outside the app, so its late result
// has to be dropped. The fake Google sign-in keeps its request pending until the test completes
// it.
TEST_F(AccountPageTest, ACancelledGoogleBindShowsNothingWhenItsSignInEndsLater) {
    openPage();
    ASSERT_TRUE(click("account.google.bind.entry"));
    EXPECT_TRUE(page->googleBindInProgress.value());
    ASSERT_NE(find("account.bind.waiting.dialog"), nullptr);
    render(QStringLiteral("dialog_bind_waiting"));
    ASSERT_NE(find("account.bind.waiting.cancel"), nullptr);
    EXPECT_TRUE(showsText(find("account.bind.waiting.cancel")));
    // Neither Escape nor the barrier closes it; a second tap starts nothing.
    QTest::keyClick(find("account.bind.waiting.dialog"), Qt::Key_Escape);
    EXPECT_NE(find("account.bind.waiting.dialog"), nullptr);
    // One pending sign-in shows that the bind was started once.
    EXPECT_EQ(google.pending.size(), 1);

    ASSERT_TRUE(click("account.bind.waiting.cancel"));
    EXPECT_EQ(find("account.bind.waiting.dialog"), nullptr);
    EXPECT_FALSE(page->googleBindInProgress.value());
    net::GoogleSignInAccount account;
    account.idToken = QStringLiteral("google-token");
    // Completes the sign-in after the cancel, with a valid account, which is the case that could
    // still bind by mistake.
    google.pending.first().complete(std::optional<net::GoogleSignInAccount>(account));
    settle();
    // The checks below expect that nothing happens, so a request or toast that should not come is
    // given 200 ms to appear.
    pump(200);
    EXPECT_EQ(manager->callCount("AuthBindGoogleId"), 0);
    EXPECT_EQ(toastText(), QString());
    EXPECT_FALSE(model->googleBound.value());
}

// The subscription on the demo account decides the answer: with one the manager refuses the
// deletion, without one it accepts. A refusal leaves the user signed in with the entry enabled
// again.
TEST_F(AccountPageTest, DeletionAcceptedSignsOutAndRefusedStays) {
    openPage();
    demo->setHasSubscription(true);
    ASSERT_TRUE(click("account.deactivate.entry"));
    ASSERT_NE(find("account.deactivate.dialog"), nullptr);
    // Passes ten seconds on the fake clock before the confirm button is pressed, so the test does
    // not wait in real time.
    clock.advance(10'000);
    settle();
    render(QStringLiteral("dialog_deletion"));
    ASSERT_TRUE(click("account.deactivate.confirm"));
    pumpUntil([&] { return manager->callCount("UserDelete") == 1 && !page->deactivating(); });
    EXPECT_TRUE(logout.calls.isEmpty());
    EXPECT_FALSE(doro::LoadingOverlay::isShowing());
    EXPECT_TRUE(find("account.deactivate.entry")->isEnabled());

    demo->setHasSubscription(false);
    ASSERT_TRUE(click("account.deactivate.entry"));
    clock.advance(10'000);
    ASSERT_TRUE(click("account.deactivate.confirm"));
    pumpUntil([&] { return !logout.calls.isEmpty(); });
    ASSERT_EQ(logout.calls.size(), 1);
    EXPECT_EQ(logout.calls.first().first, LogoutReason::deleteAccount);
    // The account no longer exists, so no separate logout request is sent for it.
    EXPECT_EQ(manager->callCount("AuthLogout"), 0);
}

// A JWT-shaped token whose payload names how the user signed in.
QString tokenSignedInWith(const QString& credentialType) {
    // Builds the middle of the three parts separated by dots. JWTs use the URL alphabet of base64
    // without the trailing equals signs, so both options are needed.
    const QByteArray payload =
        QStringLiteral("{\"sub\":\"demo\",\"credential_type\":\"%1\"}").arg(credentialType).toUtf8();
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
           QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".c2ln");
}

// A token counts when it has exactly three parts, its payload decodes to JSON and the credential
// type is the password. Two parts, four parts, broken base64, plain text and an empty token all
// read as false, with no error raised.
TEST(PasswordSession, OnlyAWellFormedTokenOfAPasswordSignInCounts) {
    const QList<std::pair<QString, bool>> rows = {
        {tokenSignedInWith("password"), true},
        {tokenSignedInWith("email_code"), false},
        {QStringLiteral("demo-access-token"), false},
        {QString::fromLatin1(FakeManager::kDemoAccessToken), true},
        {QString::fromStdString(FakeManager::demoAccessToken("phone_code")), false},
        {QStringLiteral("a.b"), false},
        {QStringLiteral("a.b.c.d"), false},
        {QStringLiteral("x.%%%.y"), false},
        {QStringLiteral("x.") + QString::fromLatin1(QByteArray("not json").toBase64(QByteArray::Base64UrlEncoding)) +
             QStringLiteral(".y"),
         false},
        {QString(), false},
    };
    for (const auto& [token, expected] : rows)
        EXPECT_EQ(isPasswordLoginSession(token), expected) << token.toStdString();
}

// The pair "abc" and "abd" breaks both rules, being too short and unequal, and reports the
// mismatch. An empty new password reports nothing yet. Of the equal pairs, five characters are too
// few, and "#" is not permitted while "$", ".", "_" and "-" are.
TEST(PasswordSession, TheMatchTestComesBeforeTheRule) {
    EXPECT_EQ(newPasswordError("", "abc"), "");
    EXPECT_EQ(newPasswordError("abc", "abd"), "confirmPasswordError");
    EXPECT_EQ(newPasswordError("abcde", "abcde"), "passwordError");
    EXPECT_EQ(newPasswordError("abc#123", "abc#123"), "passwordError");
    EXPECT_EQ(newPasswordError("abc$12._-", "abc$12._-"), "");
}

// The line edit inside the dialog's password field `id` (an app password input).
QLineEdit* passwordEdit(QWidget* window, const char* id) {
    // The id belongs to the app's input; the line edit that takes the keys is its child. Gives
    // null when the input is not there.
    auto* input = window->findChild<doro::AppVexaPasswordInput*>(QString::fromLatin1(id));
    return input ? input->findChild<QLineEdit*>() : nullptr;
}

// Runs the same change twice, differing only in how the token says the user signed in. A password
// session is logged out afterwards, a session started by an e-mail code goes on.
TEST_F(AccountPageTest, PasswordChangeInAPasswordSessionSignsOutAndInACodeSessionStays) {
    // Carries the password from one round to the next: the second round must give the one that the
    // first round set.
    QString current = QString::fromLatin1(FakeManager::kDemoPassword);
    for (const QString& credential : {QStringLiteral("password"), QStringLiteral("email_code")}) {
        SCOPED_TRACE(credential.toStdString());
        // The page learns the kind of session from the stored token, so this has to precede
        // openPage.
        doro::UserLoginStorage::setAccessToken(tokenSignedInWith(credential));
        logout.calls.clear();
        clearToasts();
        openPage();
        ASSERT_TRUE(click("account.password.change.entry.action"));
        auto* form = find<AccountPasswordDialog>("account.password.form");
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->step(), AccountPasswordDialog::Step::oldPassword);
        if (credential == "password") render(QStringLiteral("dialog_password_old"));
        for (const char* id : {"account.password.old.visibility", "account.recovery.entry"}) {
            ASSERT_NE(find(id), nullptr) << id;
            EXPECT_TRUE(showsText(find(id))) << id;
        }
        // The app's password field: masked until its eye is pressed, typing only what a password
        // may hold.
        QLineEdit* oldEdit = passwordEdit(&window, "account.password.old.input");
        ASSERT_NE(oldEdit, nullptr);
        EXPECT_EQ(oldEdit->echoMode(), QLineEdit::Password);
        ASSERT_TRUE(click("account.password.old.visibility"));
        EXPECT_EQ(passwordEdit(&window, "account.password.old.input")->echoMode(), QLineEdit::Normal);
        ASSERT_TRUE(click("account.password.old.visibility"));
        EXPECT_EQ(passwordEdit(&window, "account.password.old.input")->echoMode(), QLineEdit::Password);
        QTest::keyClicks(oldEdit, "a b%c#");
        // Of the six keys "a b%c#", the blank and the percent sign are dropped, which leaves four
        // characters.
        EXPECT_EQ(oldEdit->text(), "abc#");
        oldEdit->clear();

        // A wrong old password keeps the step.
        QTest::keyClicks(passwordEdit(&window, "account.password.old.input"), "wrong-one");
        ASSERT_TRUE(click("account.password.submit"));
        // The call may be counted before its answer is handled, so the form must have stopped
        // submitting too.
        pumpUntil([&] { return !form->submitting() && manager->callCount("AuthPasswordFlowVerify") >= 1; });
        settle();
        EXPECT_EQ(form->step(), AccountPasswordDialog::Step::oldPassword);

        auto* old = passwordEdit(&window, "account.password.old.input");
        old->clear();
        QTest::keyClicks(old, current);
        ASSERT_TRUE(click("account.password.submit"));
        pumpUntil([&] { return form->step() == AccountPasswordDialog::Step::setNewPassword; });

        // A "#" passes the typing filter but not the rule: shown under the fields, nothing sent.
        QTest::keyClicks(passwordEdit(&window, "account.password.new.input"), "new#pass1");
        QTest::keyClicks(passwordEdit(&window, "account.password.confirm.input"), "new#pass1");
        ASSERT_TRUE(click("account.password.submit"));
        ASSERT_NE(find<QLabel>("account.password.new.error"), nullptr);
        EXPECT_FALSE(find<QLabel>("account.password.new.error")->isHidden());
        EXPECT_EQ(find<QLabel>("account.password.new.error")->text(), kit::tr(QStringLiteral("passwordError")));
        // The rule is checked before the request, so the flow is still open and can be completed
        // below.
        EXPECT_EQ(manager->callCount("AuthPasswordFlowComplete"), 0);
        if (credential == "password") render(QStringLiteral("dialog_password_new_error"));
        // Any change takes the shown error away; the fields keep their text and their focus.
        QTest::keyClicks(passwordEdit(&window, "account.password.confirm.input"), "x");
        EXPECT_TRUE(find<QLabel>("account.password.new.error")->isHidden());
        // The added "x" arrives at the end, which shows that hiding the error did not rebuild the
        // field or move its cursor.
        EXPECT_EQ(passwordEdit(&window, "account.password.confirm.input")->text(), "new#pass1x");

        for (const char* id : {"account.password.new.input", "account.password.confirm.input"}) {
            auto* f = passwordEdit(&window, id);
            f->clear();
            // The credential name makes the password differ between the rounds. The underscore in
            // email_code is one of the permitted characters.
            QTest::keyClicks(f, "new$pass1" + credential);
        }
        clearToasts();
        ASSERT_TRUE(click("account.password.submit"));
        // A second press while the first runs sends nothing more.
        click("account.password.submit");
        pumpUntil([&] { return find("account.password.form") == nullptr; });
        settle();
        // One completion in spite of two presses. The calls are cleared at the end of each round,
        // so the expected count is 1 both times.
        EXPECT_EQ(manager->callCount("AuthPasswordFlowComplete"), 1);
        if (credential == "password") {
            EXPECT_EQ(toastText(), "Modified successfully, please log in again");
            pumpUntil([&] { return !logout.calls.isEmpty(); });
            ASSERT_EQ(logout.calls.size(), 1);
            EXPECT_EQ(logout.calls.first().first, LogoutReason::modifyPassword);
        } else {
            EXPECT_EQ(toastText(), "Password changed successfully.");
            // Gives a logout that should not happen time to show itself before the empty list is
            // checked.
            pump(100);
            EXPECT_TRUE(logout.calls.isEmpty());
        }
        current = "new$pass1" + credential;
        closePage();
        // Resets the counts for the next round, whose checks for 0 and 1 completions start from
        // nothing.
        manager->clearCalls();
    }
}

// The text gets half of the width it needs, so it must be cut whatever font the machine has. The
// start and the end survive, the middle goes, and neither an ellipsis character nor three dots
// stand in for it.
TEST(SettingsItemText, MiddleCutKeepsBothEndsWithoutAMark) {
    QFont f;
    f.setPixelSize(14);
    const QFontMetricsF m(f);
    const QString text = QStringLiteral("+86 138****0001@example-long-domain.com");
    const double width = m.horizontalAdvance(text) / 2;
    const QString cut = doro::middleCutText(text, m, width);
    EXPECT_LE(m.horizontalAdvance(cut), width);
    EXPECT_TRUE(cut.startsWith("+86"));
    EXPECT_TRUE(cut.endsWith(".com"));
    EXPECT_FALSE(cut.contains(QChar(0x2026)));
    EXPECT_FALSE(cut.contains("..."));
    // A text that fits comes back unchanged.
    EXPECT_EQ(doro::middleCutText(QStringLiteral("short"), m, 500), "short");
}

// ----- bind dialogs -----

// The text field inside an app input found by its id.
QLineEdit* lineIn(QWidget* input) { return input ? input->findChild<QLineEdit*>() : nullptr; }

// The validation text an app input shows.
QString shownError(QWidget* window, const char* id) {
    // An input that is not found gives an empty string, the same as one without an error, so the
    // tests compare with a concrete text.
    auto* input = window->findChild<doro::AppVexaTextInput*>(QString::fromLatin1(id));
    return input ? input->errorText() : QString();
}

// Follows an e-mail bind from an empty account to the new row. Bad input is stopped in the dialog,
// and each accepted step sends one request.
TEST_F(AccountPageTest, EmailBindSendsACodeThenBindsOnceAndCloses) {
    model->mfaMethods = MfaMethods{};
    // The demo account has an e-mail, so the fetch made by openPage gets a copy without it.
    // Emptying the model alone would be undone by that fetch. Later fetches are answered by the
    // demo account itself.
    manager->queueReply("UserGet", FakeManager::Reply::ok([&] {
                            auto u = std::make_shared<pb::User::Info>(demo->user());
                            u->clear_email();
                            return u;
                        }()));
    openPage();
    ASSERT_TRUE(click("account.email.bind.entry"));
    auto* dialog = find<CommonAccountSettingDialog>("account.bind.content");
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(find("account.email.bind.dialog"), nullptr);
    // Confirming needs both an address and a code, and the dialog starts with neither.
    EXPECT_FALSE(dialog->confirmEnabled());

    // The code button checks the address first and sends nothing without one.
    ASSERT_TRUE(click("account.email.code.send"));
    // The two error texts separate an empty field from a malformed address; no request goes out
    // for either.
    EXPECT_EQ(shownError(&window, "account.email.input"), "Please enter the email.");
    EXPECT_EQ(manager->callCount("AuthSendCodeToEmail"), 0);
    QTest::keyClicks(lineIn(find("account.email.input")), "not-an-address");
    ASSERT_TRUE(click("account.email.code.send"));
    EXPECT_EQ(shownError(&window, "account.email.input"), "Enter a valid email address.");
    render(QStringLiteral("dialog_bind_email_error"));

    auto* address = lineIn(find("account.email.input"));
    address->clear();
    QTest::keyClicks(address, "erin@example.com");
    ASSERT_TRUE(click("account.email.code.send"));
    pumpUntil([&] { return !toastText().isEmpty(); });
    EXPECT_EQ(manager->callCount("AuthSendCodeToEmail"), 1);
    EXPECT_EQ(toastText(), "Sent successfully.");
    EXPECT_TRUE(dialog->controller()->countdown.isCounting());
    // The countdown has already passed its first second when the toast is visible.
    EXPECT_EQ(dialog->controller()->countdown.remainingSeconds(), 59);
    EXPECT_FALSE(find<QAbstractButton>("account.email.code.send")->isEnabled());
    clearToasts();

    QTest::keyClicks(lineIn(find("account.email.code.input")), fake::DemoAccount::kCode);
    settle();
    EXPECT_TRUE(dialog->confirmEnabled());
    render(QStringLiteral("dialog_bind_email"));
    ASSERT_TRUE(click("account.email.bind.submit"));
    // A second press while the bind runs sends nothing more.
    click("account.email.bind.submit");
    // The dialog closes by itself after a successful bind, so its absence marks the end of the
    // request.
    pumpUntil([&] { return find("account.email.bind.dialog") == nullptr; });
    EXPECT_EQ(manager->callCount("AuthBindEmail"), 1);
    pumpUntil([&] { return !toastText().isEmpty(); });
    EXPECT_EQ(toastText(), "Bound successfully.");
    EXPECT_EQ(model->mfaMethods.value().email, "erin@example.com");
    EXPECT_NE(find("account.email.unbind.entry"), nullptr);
}

// The length of the countdown comes from the manager's answer, not from a fixed minute: the
// address typed here is given a longer wait by the demo manager.
TEST_F(AccountPageTest, ALongServerWaitStartsItsCountdownAndAFreshDialogStartsIdle) {
    model->mfaMethods = MfaMethods{};
    manager->queueReply("UserGet", FakeManager::Reply::ok([&] {
                            auto u = std::make_shared<pb::User::Info>(demo->user());
                            u->clear_email();
                            return u;
                        }()));
    openPage();
    ASSERT_TRUE(click("account.email.bind.entry"));
    auto* dialog = find<CommonAccountSettingDialog>("account.bind.content");
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(lineIn(find("account.email.input")), "wait@example.com");
    ASSERT_TRUE(click("account.email.code.send"));
    pumpUntil([&] { return !toastText().isEmpty(); });
    // Five minutes are 300 seconds, of which one has passed, and the toast names the same wait in
    // minutes.
    EXPECT_EQ(dialog->controller()->countdown.remainingSeconds(), 299);
    EXPECT_EQ(toastText(), "Verification code sent. You can request a new one in 5 minutes.");

    // Cancelled during the countdown, reopened: a new dialog, idle and empty.
    ASSERT_TRUE(click("account.email.bind.cancel"));
    EXPECT_EQ(find("account.email.bind.dialog"), nullptr);
    ASSERT_TRUE(click("account.email.bind.entry"));
    // The countdown belonged to the closed dialog, so the new one offers the code button at once.
    EXPECT_TRUE(find<QAbstractButton>("account.email.code.send")->isEnabled());
    EXPECT_TRUE(lineIn(find("account.email.input"))->text().isEmpty());
    EXPECT_EQ(manager->callCount("AuthBindEmail"), 0);
}

// Two clocks meet here: the dialog's time-out follows the fake clock, while the reply is held back
// for 1500 ms of real time. Advancing the fake clock therefore produces the time-out first and the
// picture second.
TEST_F(AccountPageTest, AWrongAuthenticatorCodeMarksTheCellsAndAQrAfterTheTimeOutStillShows) {
    // The enrolment data arrives after the 8 s limit of the fake clock.
    QImage picture(21, 21, QImage::Format_RGB32);
    // Any decodable picture will do; a black square is enough to fill the place of the code.
    picture.fill(Qt::black);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    auto qr = std::make_shared<pb::Auth::TotpQrCode>();
    // The manager delivers the picture as a data URI, so the PNG bytes are encoded as base64
    // behind the prefix.
    qr->set_qr_png("data:image/png;base64," + png.toBase64().toStdString());
    qr->set_secret("JBFHX9CSUMMI2IFV");
    qr->set_issuer("Doro Demo");
    manager->queueReply("AuthGenerateTotpQrCode", FakeManager::Reply::ok(qr).after(std::chrono::milliseconds(1500)));
    openPage();
    ASSERT_TRUE(click("account.totp.bind.entry"));
    auto* dialog = find<CommonAccountSettingDialog>("account.bind.content");
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(find("account.totp.bind.dialog"), nullptr);
    EXPECT_EQ(find("account.totp.qrcode"), nullptr);
    // Moves right to the limit, using the dialog's own constant, so a changed limit needs no
    // change here.
    clock.advance(CommonAccountSettingDialog::kQrTimeoutMs);
    settle();
    EXPECT_TRUE(dialog->qrTimedOut());
    auto* hint = find<QLabel>("account.totp.qrcode.hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), "Network delay, please try again later");
    render(QStringLiteral("dialog_bind_totp_timeout"));

    // The late picture replaces the time-out text.
    pumpUntil([&] { return find("account.totp.qrcode") != nullptr; });
    EXPECT_EQ(find("account.totp.qrcode.hint"), nullptr);
    settle();
    // Hint, picture and cells fit without scrolling; the hint takes the body's width.
    auto* scroll = find("account.totp.bind.dialog")->findChild<QScrollArea*>(QStringLiteral("m-modal-body-scroll"));
    ASSERT_NE(scroll, nullptr);
    // A scroll bar with a maximum of 0 has nothing to scroll, so the whole body is visible.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(find("account.totp.qrcode")->height(), 120);
    EXPECT_EQ(find("account.totp.code.input")->height(), 48);
    QLabel* scanHint = nullptr;
    // The hint has no object name, so it is found by its translated text.
    for (QLabel* l : dialog->findChildren<QLabel*>())
        if (l->text() == kit::tr(QStringLiteral("scanQrCode"))) scanHint = l;
    ASSERT_NE(scanHint, nullptr);
    // The hint is as wide as the dialog but at most 280 pixels: a dialog of 256 gives 256, one of
    // 400 gives 280.
    EXPECT_EQ(scanHint->width(), std::min(280, dialog->width()));
    render(QStringLiteral("dialog_bind_totp_qr"));

    // A wrong code: no toast of the dialog's own, the cells empty and marked until the next digit.
    QWidget* cells = find("account.totp.code.input");
    ASSERT_NE(cells, nullptr);
    const auto edits = cells->findChildren<QLineEdit*>();
    ASSERT_FALSE(edits.isEmpty());
    // All six keys are sent to the first cell. The enabled confirm button then shows that the code
    // was taken as complete.
    QTest::keyClicks(edits.first(), "654321");
    settle();
    EXPECT_TRUE(dialog->confirmEnabled());
    ASSERT_TRUE(click("account.totp.bind.submit"));
    pumpUntil([&] { return dialog->totpError(); });
    EXPECT_EQ(manager->callCount("AuthBindTotp"), 1);
    // The cells were emptied with the error, so there is no full code to confirm until the user
    // types again.
    EXPECT_FALSE(dialog->confirmEnabled());
    EXPECT_NE(find("account.totp.bind.dialog"), nullptr);
    render(QStringLiteral("dialog_bind_totp_error"));
    QTest::keyClicks(cells->findChildren<QLineEdit*>().first(), "1");
    settle();
    // One new digit is enough to take the error mark away.
    EXPECT_FALSE(dialog->totpError());
}

// Tests the order in which a country is chosen: the stored one if the list has it, else the
// locale's, and a choice by the user above both. A stored country missing from a filled list is
// dropped, but with an empty list it is kept, as there is nothing to compare it with.
TEST_F(AccountPageTest, PhoneCountryFollowsStoredThenLocaleAndAPickSticks) {
    auto entry = [](const char* dial, const char* iso) {
        // The dereference requires a known ISO name, which holds for the names passed in this
        // test.
        return CountryCodeEntity{QString::fromLatin1(dial), *IsoCode::fromName(QString::fromLatin1(iso)), {}, {}};
    };
    const QList<CountryCodeEntity> list = {entry("+86", "CN"), entry("+1", "US"), entry("+44", "GB")};
    struct Case {
        const char* name;
        QList<CountryCodeEntity> list;
        const char* storedDial;  // none stored when null
        const char* storedIso;
        BindPhoneCountrySource source;
        QString dial;
        bool selected;
    };
    // Trace of the second row: 49 is stored, the list offers 86, 1 and 44, so the stored code is
    // given up and the en_US locale supplies 1. No list entry counts as selected in that case.
    const Case cases[] = {
        {"stored and listed", list, "44", "GB", BindPhoneCountrySource::restoredPhoneCountry, "44", true},
        {"stored but missing from the list", list, "49", "DE", BindPhoneCountrySource::localeDefault, "1", false},
        {"stored, empty list", {}, "49", "DE", BindPhoneCountrySource::restoredPhoneCountry, "49", false},
        {"nothing stored", list, nullptr, nullptr, BindPhoneCountrySource::localeDefault, "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store outlives a case, so the country of the row before has to be removed, or
        // "nothing stored" would not be true.
        doro::KvStore::instance().remove(QString::fromLatin1(doro::UserLoginStorage::kLastLoginPhoneCountryCode));
        doro::KvStore::instance().remove(QString::fromLatin1(doro::UserLoginStorage::kLastLoginPhoneIsoCode));
        if (c.storedDial) {
            doro::UserLoginStorage::setLastLoginPhoneCountryCode(QString::fromLatin1(c.storedDial));
            doro::UserLoginStorage::setLastLoginPhoneIsoCode(QString::fromLatin1(c.storedIso));
        }
        config.countryCodes.assign(c.list);
        // A new controller per case, since the pick at the end of the loop body would otherwise
        // win in the next one.
        CommonAccountSettingDialogController controller(*model, *loginService, *userService);
        controller.refreshPhoneCountryState();
        controller.loadPhoneCountriesIfNeeded();
        EXPECT_EQ(controller.countrySource, c.source);
        EXPECT_EQ(controller.dialCode(),
                  c.list.isEmpty() && !c.storedDial ? net::LoginService::defaultDialCode() : c.dial);
        EXPECT_EQ(controller.selectedCountry().has_value(), c.selected);

        // A pick from the menu survives the language re-check.
        controller.onCountrySelected(entry("+86", "CN"));
        // The same refresh that chose the country above must leave a user's pick alone.
        controller.refreshPhoneCountryState();
        EXPECT_EQ(controller.countrySource, BindPhoneCountrySource::userSelected);
        // The entry is written "+86" and read back as "86": the controller gives the dial code
        // without its plus sign.
        EXPECT_EQ(controller.dialCode(), "86");
        EXPECT_EQ(controller.isoCode(), "CN");
    }
}

// The same ten digits are judged twice. Under China they are no valid mobile number, under the
// United States they are, so changing the country alone enables the confirm button.
TEST_F(AccountPageTest, APhoneBindEnablesWithTheCountryWhereTheNumberIsValidAndStoresThatCountry) {
    // Starts without a stored country, so the values read at the end can only come from this bind.
    doro::KvStore::instance().remove(QString::fromLatin1(doro::UserLoginStorage::kLastLoginPhoneCountryCode));
    doro::KvStore::instance().remove(QString::fromLatin1(doro::UserLoginStorage::kLastLoginPhoneIsoCode));
    model->mfaMethods = MfaMethods{};
    // The page's first fetch gets an account without a phone, so that the bind entry is shown.
    manager->queueReply("UserGet", FakeManager::Reply::ok([&] {
                            auto u = std::make_shared<pb::User::Info>(demo->user());
                            u->clear_phone();
                            return u;
                        }()));
    openPage();
    ASSERT_TRUE(click("account.phone.bind.entry"));
    auto* dialog = find<CommonAccountSettingDialog>("account.bind.content");
    ASSERT_NE(dialog, nullptr);
    dialog->controller()->onCountrySelected(
        CountryCodeEntity{QStringLiteral("+86"), *IsoCode::fromName(QStringLiteral("CN")), {}, {}});
    // A US number: not a Chinese mobile number, so confirm stays off even with six digits.
    QTest::keyClicks(lineIn(find("account.phone.input")), "2025550123");
    QTest::keyClicks(lineIn(find("account.phone.code.input")), fake::DemoAccount::kCode);
    settle();
    EXPECT_FALSE(dialog->confirmEnabled());
    EXPECT_FALSE(dialog->phoneErrorText().isEmpty());
    render(QStringLiteral("dialog_bind_phone"));
    dialog->controller()->onCountrySelected(
        CountryCodeEntity{QStringLiteral("+1"), *IsoCode::fromName(QStringLiteral("US")), {}, {}});
    settle();
    EXPECT_TRUE(dialog->confirmEnabled());

    ASSERT_TRUE(click("account.phone.bind.submit"));
    pumpUntil([&] { return find("account.phone.bind.dialog") == nullptr; });
    EXPECT_EQ(manager->callCount("AuthBindPhone"), 1);
    // Requests are recorded as base messages. The cast to a reference throws when the type is
    // another one, which fails the test instead of reading wrong fields.
    const auto& bind =
        dynamic_cast<const pb::Auth::BindPhone&>(*manager->calls("AuthBindPhone").front().requests.at(0));
    EXPECT_EQ(bind.phone().country_code(), "1");
    // A successful bind stores the country, which the country choice restores the next time a
    // phone is bound.
    EXPECT_EQ(doro::UserLoginStorage::getLastLoginPhoneCountryCode(), "1");
    EXPECT_EQ(doro::UserLoginStorage::getLastLoginPhoneIsoCode(), "US");
}

// The issuer contains "?", "&", "=" and "#", which have a meaning of their own in a link. Built
// correctly, the link keeps them encoded: there is no fragment, and the issuer reads back
// unchanged after decoding.
TEST(AuthenticatorUri, AnIssuerWithQueryCharactersStaysData) {
    const QUrl uri = CommonAccountSettingDialogController::authenticatorUri(
        QStringLiteral("erin"), QStringLiteral("Doro?secret=EVIL&x=#frag"), QStringLiteral("JBFHX9CSUMMI2IFV"));
    ASSERT_TRUE(uri.isValid());
    EXPECT_EQ(uri.scheme(), "otpauth");
    EXPECT_EQ(uri.host(), "totp");
    EXPECT_TRUE(uri.fragment().isEmpty());
    const QUrlQuery query(uri);
    // Asks for all values under the name, because a single lookup would hide a second secret
    // coming from the issuer's text.
    EXPECT_EQ(query.allQueryItemValues("secret"), QStringList{"JBFHX9CSUMMI2IFV"});
    EXPECT_EQ(query.queryItemValue("issuer", QUrl::FullyDecoded), "Doro?secret=EVIL&x=#frag");
    // The label in the path joins the account name and the issuer with a colon, and the question
    // mark in it must not start the query early.
    EXPECT_EQ(uri.path(QUrl::FullyDecoded), "/erin:Doro?secret=EVIL&x=#frag");
    // The link passes under the policy made for its scheme and fails under the one for https, and
    // an https address fails the other way round.
    EXPECT_TRUE(doro::isAllowedExternalUrl(uri, doro::ExternalUrlPolicy::otpauthOnly));
    EXPECT_FALSE(doro::isAllowedExternalUrl(uri, doro::ExternalUrlPolicy::httpsOnly));
    EXPECT_FALSE(doro::isAllowedExternalUrl(QUrl("https://example.com"), doro::ExternalUrlPolicy::otpauthOnly));
}

}  // namespace
