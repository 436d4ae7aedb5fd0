// The sign-in screen in its steps, tabs and dialogs, and the password recovery, over the demo
// manager.
#include "recovery_fixture.h"
#include "recovery_scene.h"
#include "shots.h"

#include "shared/base/common_ui.h"
#include "shared/common/i18n/country_code_manager.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/storage/user_login_storage.h"
#include "shared/common/widgets/ui/app_common_ui.h"
#include "shared/modules/forgot_password/common_forgot_password_widget.h"
#include "shared/modules/login/common_login_widget.h"
#include "shared/modules/login/dropdown_country_code_picker.h"
#include "shared/modules/login/login_top_logo.h"

#include "kit/mountable.h"
#include "kit/navigator.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <limits>

using namespace recoverytest;
using doro::CommonLoginWidget;
using doro::UserLoginStorage;

namespace {

// IsoCode::fromName gives its result through a dereference with no check, so the name passed has
// to be one it knows. The dial code and both display names are given here by hand.
CountryCodeEntity china() { return {"+86", *IsoCode::fromName("CN"), "中国", "China"}; }

// The sign-in screen in a 384 x 732 window with the overlay layer; "/home" and "/config_manager"
// are plain pages of a root navigator.
class SignInScreens : public RecoveryFixture, protected RecoveryScene {
protected:
    // The base fixture comes first because the scene is built on its store. The agreement flag
    // belongs to the class and outlives a test: EveryStepTabAndDialog leaves it false, so each
    // test starts by setting it to true again.
    void SetUp() override {
        RecoveryFixture::SetUp();
        kit::Clock::setInstance(nullptr);
        doro::CommonLoginController::agreedInProcess = true;
        buildRecoveryScene(store.store(), {QStringLiteral("/home"), QStringLiteral("/config_manager")}, true);
        window->show();
    }

    // Takes things down from the top: overlay and dialogs while the layer still exists, then the
    // two kinds of screen, then the scene, and the base fixture last. English is put back because
    // the language is shared by the tests that follow.
    void TearDown() override {
        doro::LoadingOverlay::hide();
        layer->closeAllDialogs();
        closeScreen();
        closeRecovery();
        tearDownRecoveryScene(10);
        screens::setLanguage(QStringLiteral("en"));
        RecoveryFixture::TearDown();
    }

    // Closes the screen of an earlier call first, so a test may open several in a row. Whatever
    // the new screen should start from, such as the agreement flag or a stored last login, has to
    // be set before this call.
    void open() {
        closeScreen();
        openSignIn(services(), {login.get(), &language, &kit::Translations::instance()}, *config, 10);
    }
    // Does nothing when no sign-in screen is open, which lets open(), showRecovery() and
    // TearDown() call it freely. The screen is disposed while it is still whole, then deleted, and
    // settling runs the work that this leaves behind.
    void closeScreen() {
        if (!screen) return;
        screen->dispose();
        delete screen.data();
        screens::settle();
    }

    // Returns the first widget with this id that is on show, since a hidden one may carry the same
    // id. The result is null when there is none, and callers check for that.
    QWidget* visible(const QString& id) const {
        for (QWidget* w : window->findChildren<QWidget*>(id))
            if (w->isVisible()) return w;
        return nullptr;
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so a missing widget is
    // reported and the test goes on to its next step.
    void click(const QString& id) {
        QWidget* w = visible(id);
        ASSERT_NE(w, nullptr) << id.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        screens::settle();
    }
    // The id names a container: the search covers its descendants and not the widget itself. The
    // first visible field gets the text.
    void type(const QString& id, const QString& text) {
        QWidget* w = visible(id);
        ASSERT_NE(w, nullptr) << id.toStdString();
        for (QLineEdit* e : w->findChildren<QLineEdit*>()) {
            if (!e->isVisible()) continue;
            e->setFocus();
            // Selecting the old content makes the typed text replace it, so a field can be filled
            // again in the second language or after an earlier step.
            e->selectAll();
            QTest::keyClicks(e, text);
            screens::settle();
            return;
        }
        ADD_FAILURE() << "no field in " << id.toStdString();
    }
    // Since `build` runs once for each language, it must be repeatable from the state its first
    // run left behind.
    void shot(const QString& name, const std::function<void()>& build = {}) {
        EXPECT_TRUE(screens::render(window.get(), QStringLiteral("signin"), name, build)) << name.toStdString();
    }
    // A dialog opened afresh in each language.
    void dialog(const QString& name, const std::function<void()>& show) {
        // Opening happens after the language switch has settled, and closing before the next
        // switch, so two dialogs never stack up in one picture. English is restored at the end, as
        // render() does, and later steps start from it.
        for (const QString& lang : screens::languages()) {
            screens::setLanguage(lang);
            screens::settle();
            show();
            // Past a sheet's slide-in, on the real clock.
            QTest::qWait(400);
            screens::settle();
            EXPECT_TRUE(screens::save(window.get(), QStringLiteral("signin"), name, lang));
            layer->closeAllDialogs();
            screens::settle();
        }
        screens::setLanguage(QStringLiteral("en"));
        screens::settle();
    }

    // Also starts a recovery over from its first step, as the second half of PasswordRecoverySteps
    // does. Widget pointers taken from the earlier recovery must not be used after this.
    void showRecovery() {
        closeScreen();
        openRecovery(*login, &language, {});
        screens::settle();
    }
    // Presses the first push button inside `w` (a design-system button), else `w` itself.
    void pressIn(QWidget* w) {
        // Classes are matched by name through the meta-object, so the button's own header is not
        // needed here. Without a match the click goes to the middle of `w`.
        QWidget* target = w;
        for (QWidget* child : w->findChildren<QWidget*>())
            if (child->inherits("vexa::MButtonItem") || child->inherits("QAbstractButton")) {
                target = child;
                break;
            }
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        screens::settle();
    }
    // Each poll settles before it asks, because the awaited change may itself sit in posted work.
    // It gives up after 10 seconds and returns false, so callers wrap it in an ASSERT.
    bool waitFor(const std::function<bool()>& done) {
        return QTest::qWaitFor(
            [&] {
                screens::settle();
                return done();
            },
            10000);
    }
    void recoveryShot(const QString& name) {
        EXPECT_TRUE(screens::render(window.get(), QStringLiteral("recovery"), name)) << name.toStdString();
    }
};

// One screen is carried through the whole sequence, so the steps depend on their order: each click
// starts from the tab, mode or window width that the step before it left.
TEST_F(SignInScreens, EveryStepTabAndDialog) {
    open();
    shot(QStringLiteral("email_code"));
    type(QStringLiteral("login.email.input"), QStringLiteral("demo@example.com"));
    shot(QStringLiteral("email_code_filled"));

    click(QStringLiteral("login.tab.phone"));
    // The country is handed straight to the controller, without going through the picker, and is
    // settled before the number is typed.
    screen->controller()->applyUserSelectedPhoneCountry(china());
    screens::settle();
    type(QStringLiteral("login.phone.input"), QStringLiteral("13800138000"));
    shot(QStringLiteral("phone_code"));

    // The code step, counting down, then with a wrong code typed.
    click(QStringLiteral("login.code.get.button"));
    // The wait can end without the code step having come up, so the condition is asserted again
    // before anything is typed into it.
    pumpUntil([&] { return screen->showCodeInput(); });
    ASSERT_TRUE(screen->showCodeInput());
    shot(QStringLiteral("code_input_counting"));
    // The refusal's toast is made in the language of each picture, past its slide-in, and gone
    // before the next screens.
    shot(QStringLiteral("code_input_wrong"), [&] {
        QCoro::waitFor(layer->closeToast());
        type(QStringLiteral("login.code.input"), QStringLiteral("654321"));
        pumpUntil([&] { return !screen->controller()->isLoginLoading(); });
        QTest::qWait(600);
    });
    QCoro::waitFor(layer->closeToast());
    click(QStringLiteral("login.code.back"));

    // Code or password on the e-mail tab.
    click(QStringLiteral("login.tab.email"));
    // The password picture is taken only where the tab offers the toggle. The second click returns
    // the tab to the mode it had.
    if (visible(QStringLiteral("login.mode.toggle"))) {
        click(QStringLiteral("login.mode.toggle"));
        shot(QStringLiteral("email_password"));
        click(QStringLiteral("login.mode.toggle"));
    }

    // The user-name form, empty and filled.
    click(QStringLiteral("login.more.username"));
    shot(QStringLiteral("username_password"));
    type(QStringLiteral("login.username.input"), QString::fromLatin1(fake::FakeManager::kDemoUser));
    type(QStringLiteral("login.password.input"), QStringLiteral("secret"));
    shot(QStringLiteral("username_password_filled"));

    // Other methods as a sheet, then as a dialog in a wide window.
    dialog(QStringLiteral("more_methods_sheet"), [&] { click(QStringLiteral("login.more.entry")); });
    // The same click opens both forms; only the window width differs, 384 for the sheet and 800
    // for the dialog. The narrow width is restored for the pictures that follow.
    window->resize(800, 732);
    screens::settle();
    dialog(QStringLiteral("more_methods_dialog"), [&] { click(QStringLiteral("login.more.entry")); });
    window->resize(384, 732);
    screens::settle();

    // The plaintext manager's warning.
    dialog(QStringLiteral("security_warning"), [&] {
        // Logos on pages that are not showing are passed over, so the click lands on the one in
        // the picture.
        for (auto* h : window->findChildren<doro::LoginTopLogo*>())
            if (h->isVisible()) QTest::mouseClick(h->warningIcon(), Qt::LeftButton);
    });

    // The privacy agreement before the first action.
    doro::CommonLoginController::agreedInProcess = false;
    // A new screen is opened after the flag was cleared, and the dialog is then brought up by
    // calling the handler directly.
    open();
    dialog(QStringLiteral("privacy_dialog"), [&] { screen->handleSwitchManagerBeforeLogin(); });
}

TEST_F(SignInScreens, LastSignInSections) {
    const struct {
        const char* method;
        const char* account;
        const char* type;
        const char* name;
    } cases[] = {
        {"email", "demo@example.com", "", "lastlogin_email"},
        {"email", "demo@example.com", "password", "lastlogin_email_password"},
        {"username", "demo", "", "lastlogin_username"},
        {"google", "demo@gmail.example", "", "lastlogin_google"},
    };
    // Clearing first keeps one case from leaking into the next: the second stores the type
    // "password", and without the clearing the "username" case after it would still find that
    // type.
    for (const auto& c : cases) {
        QCoro::waitFor(UserLoginStorage::clearLastLoginSnapshot());
        UserLoginStorage::setLastLoginMethod(c.method);
        UserLoginStorage::setLastLoginAccount(c.account);
        // An empty type means that none is stored, so the first case has just a method and an
        // account.
        if (*c.type) UserLoginStorage::setLastLoginAccountType(c.type);
        open();
        // Assigned once the screen is open and settled before the picture, so the method list is
        // the default one in all the cases.
        Config::instance().newLoginMethodResp = Config::defaultLoginMethods();
        screens::settle();
        shot(QString::fromLatin1(c.name));
    }
    QCoro::waitFor(UserLoginStorage::clearLastLoginSnapshot());
}

TEST_F(SignInScreens, PasswordRecoverySteps) {
    showRecovery();
    ASSERT_NE(recoveryShown, nullptr);
    recoveryShot(QStringLiteral("identifier"));
    type(QStringLiteral("forgot.identifier.input"), QStringLiteral("demo@example.com"));
    QWidget* submit = visible(QStringLiteral("forgot.identifier.submit"));
    ASSERT_NE(submit, nullptr);
    pressIn(submit);
    // findChild also finds hidden widgets, so the presence of the code step is joined with the end
    // of the submission before the picture is taken.
    ASSERT_TRUE(waitFor([&] { return window->findChild<QWidget*>("forgot.code") && !recoveryShown->submitting(); }));
    recoveryShot(QStringLiteral("code"));
    type(QStringLiteral("forgot.code.input"), QString::fromLatin1(fake::DemoAccount::kCode));
    // No button is pressed after the code: typing it is enough to bring up the next step.
    ASSERT_TRUE(waitFor([&] { return window->findChild<QWidget*>("forgot.newPassword") != nullptr; }));
    recoveryShot(QStringLiteral("new_password"));
    type(QStringLiteral("forgot.password.input"), QStringLiteral("Fresh.pass_9"));
    // The two entries differ in their last character alone, 9 against 8, which is enough for the
    // mismatch picture.
    type(QStringLiteral("forgot.password.repeat"), QStringLiteral("Fresh.pass_8"));
    recoveryShot(QStringLiteral("new_password_mismatch"));

    // A user name with two channels: the choice of where the code goes.
    showRecovery();
    click(QStringLiteral("forgot.tab.username"));
    type(QStringLiteral("forgot.identifier.input"), QStringLiteral("demo"));
    // Looked up again because the earlier pointer belonged to the recovery that showRecovery() has
    // just closed.
    submit = visible(QStringLiteral("forgot.identifier.submit"));
    ASSERT_NE(submit, nullptr);
    pressIn(submit);
    ASSERT_TRUE(waitFor([&] { return window->findChild<QWidget*>("forgot.code") && !recoveryShown->submitting(); }));
    recoveryShot(QStringLiteral("code_channel_choice"));
}

}  // namespace
