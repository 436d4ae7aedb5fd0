/*
 * Plays the recovery through real widgets, with mouse clicks and key presses, and checks what is
 * shown as well as what reaches the manager. Widgets are found by object name inside the scene's
 * window, and the controller behind them is read through recoveryShown. Each input helper settles
 * the event loop, while steps that depend on an answer are awaited with waitFor(). On the way,
 * render() saves pictures of the steps in Chinese and English.
 */
#include "pump.h"
#include "recovery_fixture.h"
#include "recovery_scene.h"

#include "shared/common/widgets/app_buttons.h"
#include "shared/common/widgets/app_text_inputs.h"
#include "shared/modules/forgot_password/common_forgot_password_widget.h"
#include "shared/modules/forgot_password/forgot_password_views.h"
#include "vexa_components/components/m_account_input/m_account_input.h"
#include "vexa_export/components/m_account_input/m_account_input_vexa.h"

#include "kit/overlay.h"
#include "kit/translations.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace recoverytest;
using doro::CommonForgotPasswordConfig;
using doro::CommonForgotPasswordWidget;

namespace {

// Creates the folder when needed, since saving a picture does not. With the variable unset, the
// path is relative to the working directory.
QString outDir() {
    const QString dir = QDir(qEnvironmentVariable("DORO_TEST_OUTPUT_DIR")).filePath(QStringLiteral("recovery"));
    QDir().mkpath(dir);
    return dir;
}

// Deferred deletes are included because a replaced step view may linger until then, and a check
// that a widget is gone would still find it.
void settle() { dorotest::settle(10, {.deferredDeletes = true}); }

// The recovery view as a user meets it, in the sign-in page's column.
class RecoveryScreen : public RecoveryFixture, protected RecoveryScene {
protected:
    void SetUp() override {
        RecoveryFixture::SetUp();
        buildRecoveryScene(store.store());
        window->show();
    }
    // The view closes before the base fixture takes down the clock and the login service it runs
    // on. The locale is reset because the translations are one shared instance that outlives the
    // test.
    void TearDown() override {
        closeRecovery();
        recovery.reset();
        layer->closeAllDialogs();
        tearDownRecoveryScene(10);
        kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        RecoveryFixture::TearDown();
    }

    // Both callbacks feed the fixture's counters, as in the controller tests. Nothing is awaited
    // here beyond settling, so a send that starts with the view may still be under way on return.
    void open(CommonForgotPasswordConfig config, std::optional<doro::ForgotPasswordPrefillData> prefill = {}) {
        openRecovery(
            *login, &language, std::move(config), std::move(prefill), [this] { ++done; }, [this] { ++closed; });
        settle();
    }
    // Writes name_zh.png and name_en.png, then returns to English, so texts compared with kit::tr
    // afterwards are in the same language as the window.
    void render(const QString& name) {
        for (const char* lang : {"zh", "en"}) {
            const bool zh = QLatin1String(lang) == QLatin1String("zh");
            kit::Translations::instance().setLocale(zh ? QLocale(QLocale::Chinese, QLocale::China)
                                                       : QLocale(QLocale::English, QLocale::UnitedStates));
            settle();
            EXPECT_TRUE(window->grab().save(outDir() + QLatin1Char('/') + name + QLatin1Char('_') + lang + ".png"));
        }
        kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        settle();
    }
    // Gives null both when no child has the name and when the child is not a T, so a wrong type
    // looks like a missing widget. Hidden children are found too.
    template <class T = QWidget>
    T* find(const QString& name) {
        return window->findChild<T*>(name);
    }
    void tap(QWidget* w) {
        // A fatal assertion leaves only this helper; the test itself goes on after a failed tap.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // Presses the only push button inside `w` (a design-system button or pair side).
    void press(QWidget* w, int index = 0) {
        ASSERT_NE(w, nullptr);
        QList<QWidget*> buttons;
        for (QWidget* child : w->findChildren<QWidget*>())
            if (child->inherits("vexa::MButtonItem") || child->inherits("QAbstractButton")) buttons << child;
        // A widget without inner buttons is clicked itself, which also keeps the list from being
        // empty for first() below. An index out of range falls back to the first button.
        if (buttons.isEmpty()) buttons << w;
        QWidget* target = buttons.value(index, buttons.first());
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        settle();
    }
    void type(QWidget* field, const QString& text) {
        ASSERT_NE(field, nullptr);
        auto* edit = field->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        // Selecting the old text first makes the typed keys replace it instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        settle();
    }
    // Each named widget is shown inside the window's column: nothing of it cut at a side.
    void expectInColumn(std::initializer_list<const char*> names) {
        // QRect::right() is the last pixel inside: a column 310 wide from 0 ends at 309. Both
        // boxes are measured that way, so equal edges pass.
        const QRect column = window->layout()->contentsRect();
        for (const char* name : names) {
            QWidget* w = find(QString::fromLatin1(name));
            ASSERT_NE(w, nullptr) << name;
            EXPECT_TRUE(w->isVisible()) << name;
            // A widget's own position is relative to its parent, so it is mapped to the window
            // before the comparison.
            const QRect box(w->mapTo(window.get(), QPoint(0, 0)), w->size());
            EXPECT_GE(box.left(), column.left()) << name;
            EXPECT_LE(box.right(), column.right()) << name;
        }
    }
    // Polls for up to ten seconds of real time. The countdowns follow the fake clock, so a slow
    // wait does not change the seconds shown.
    bool waitFor(const std::function<bool()>& f) {
        return QTest::qWaitFor(
            [&] {
                settle();
                return f();
            },
            10000);
    }
};

}  // namespace

TEST_F(RecoveryScreen, FromTheSignInScreenEveryStepLeadsToASignInWithTheNewPassword) {
    // The sign-in page's column is 310 wide, narrower than a step's cap: the scene's.
    open({});
    ASSERT_NE(recoveryShown, nullptr);
    ASSERT_NE(find("forgot.main"), nullptr);
    ASSERT_NE(find("forgot.back"), nullptr);
    expectInColumn({"forgot.main", "forgot.identifier.input", "forgot.identifier.submit"});
    render(QStringLiteral("signin_identifier"));

    // An empty field is refused by its own check, without a call.
    press(find("forgot.identifier.submit"));
    EXPECT_EQ(manager->callCount("AuthPasswordFlowInit"), 0);
    EXPECT_EQ(find<doro::AppVexaTextInput>("forgot.identifier.input")->errorText(), kit::tr("enterEmail"));
    render(QStringLiteral("signin_identifier_error"));

    type(find("forgot.identifier.input"), QStringLiteral("demo@example.com"));
    press(find("forgot.identifier.submit"));
    // The view can appear before the submit has ended, hence the second wait before the picture is
    // taken.
    ASSERT_TRUE(waitFor([&] { return find("forgot.code") != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return !recoveryShown->submitting(); }));
    auto* hint = find<QLabel>("forgot.title");
    ASSERT_NE(hint, nullptr);
    expectInColumn({"forgot.code", "forgot.code.input"});
    render(QStringLiteral("signin_code"));

    // The code the manager sent, typed into the cells, verifies at the sixth digit.
    type(find("forgot.code.input"), QStringLiteral("123456"));
    ASSERT_TRUE(waitFor([&] { return find("forgot.newPassword") != nullptr; }));
    expectInColumn(
        {"forgot.newPassword", "forgot.password.input", "forgot.password.repeat", "forgot.password.confirm"});
    render(QStringLiteral("signin_new_password"));

    // The sign-in confirm reports an empty field through validation.
    press(find("forgot.password.confirm"));
    EXPECT_EQ(manager->callCount("AuthPasswordFlowComplete"), 0);
    // The two passwords differ in the last digit, so the confirm is stopped by the comparison and
    // no complete request is made.
    type(find("forgot.password.input"), QStringLiteral("Fresh.pass_9"));
    type(find("forgot.password.repeat"), QStringLiteral("Fresh.pass_8"));
    press(find("forgot.password.confirm"));
    EXPECT_EQ(manager->callCount("AuthPasswordFlowComplete"), 0);
    render(QStringLiteral("signin_new_password_error"));
    // Correcting the repeat alone is enough, which shows that the refused confirm left the first
    // field intact.
    type(find("forgot.password.repeat"), QStringLiteral("Fresh.pass_9"));
    press(find("forgot.password.confirm"));
    ASSERT_TRUE(waitFor([&] { return find("forgot.success") != nullptr; }));
    // The password is already changed, so the success step offers no way back to an earlier one.
    EXPECT_EQ(find("forgot.back"), nullptr);
    expectInColumn({"forgot.success"});
    render(QStringLiteral("signin_success"));

    // One jump over the whole countdown of 3 seconds reports done once, just as single seconds
    // would.
    clock.advance(3000);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(QCoro::waitFor(controller->loginWithUsernamePwd("demo", "Fresh.pass_9")).success);
}

TEST_F(RecoveryScreen, AUserNameWithTwoChannelsShowsTheChoiceAndACodeBeforeASendIsRefused) {
    open({});
    tap(find("forgot.tab.username"));
    settle();
    ASSERT_EQ(recoveryShown->identifierTabIndex(), 2);
    type(find("forgot.identifier.input"), QStringLiteral("demo"));
    press(find("forgot.identifier.submit"));
    ASSERT_TRUE(waitFor([&] { return find("forgot.code") != nullptr && !recoveryShown->submitting(); }));
    ASSERT_NE(find("forgot.method.module"), nullptr);
    // The choice is open, so opening the code step must not have sent anything yet.
    EXPECT_EQ(manager->callCount("AuthPasswordFlowSendCode"), 0);

    // One digit is enough to trigger the refusal here, long before a code is complete, and the
    // field is emptied so that the digit does not end up in the real code.
    type(find("forgot.code.input"), QStringLiteral("1"));
    EXPECT_TRUE(waitFor([&] { return find<QLabel>("forgot.code.error")->text() == kit::tr("sendCodeBeforeVerify"); }));
    EXPECT_TRUE(find("forgot.code.input")->findChild<QLineEdit*>()->text().isEmpty());
    render(QStringLiteral("signin_code_choice"));

    // The channel has to change before the send is pressed, since a send goes to the current
    // channel.
    tap(find("forgot.method.phone"));
    ASSERT_TRUE(waitFor([&] { return recoveryShown->currentChannelIsPhone(); }));
    press(find("forgot.code.send"));
    ASSERT_TRUE(waitFor([&] { return recoveryShown->codeSent() && !recoveryShown->submitting(); }));
    auto* view = qobject_cast<doro::ForgotPasswordCodeView*>(find("forgot.code"));
    ASSERT_NE(view, nullptr);
    // The label joins the short resend text with the seconds left in full-width brackets: a wait
    // of 60 shows 59 right after its start.
    EXPECT_EQ(view->sendLabel(), kit::tr("resendShort") + QStringLiteral("（59）"));
    render(QStringLiteral("signin_code_choice_sent"));
}

// The session is fetched beforehand, so the view opens on the code step, and its single channel
// makes the send start without a press.
TEST_F(RecoveryScreen, TheAccountDialogLayoutSendsAtOnceAndEndsWithoutASuccessStep) {
    doro::PasswordFlowIdentifier id;
    id.accountId = QStringLiteral("demo-account");
    auto session = QCoro::waitFor(doro::requestPasswordFlowSession(*login, id)).session;
    ASSERT_TRUE(session);
    CommonForgotPasswordConfig config;
    config.size = doro::CommonLoginWidgetSize::small;
    config.loginLayout = false;
    config.initialSession = session;
    config.embedded = true;
    config.showSuccessStep = false;
    // The prefix renames the code field and the send button, while forgot.code, forgot.description
    // and the password fields keep their names. Lookups below therefore mix both forms.
    config.semanticIdPrefix = QStringLiteral("account.recovery");
    // Inside the dialog's card.
    window->layout()->setContentsMargins(20, 24, 20, 24);
    open(config);
    ASSERT_NE(find("forgot.code"), nullptr);
    EXPECT_EQ(find("forgot.back"), nullptr);
    ASSERT_TRUE(waitFor([&] { return recoveryShown->codeSent() && !recoveryShown->submitting(); }));
    auto* description = find<QLabel>("forgot.description");
    ASSERT_NE(description, nullptr);
    EXPECT_TRUE(description->text().startsWith(kit::tr("codeBeenSentEmail"))) << description->text().toStdString();
    ASSERT_NE(find("account.recovery.code.send"), nullptr);
    ASSERT_NE(find("account.recovery.code.input"), nullptr);
    render(QStringLiteral("embedded_code"));

    type(find("account.recovery.code.input"), QStringLiteral("123456"));
    ASSERT_TRUE(waitFor([&] { return find("forgot.newPassword") != nullptr; }));
    auto* pair = find<doro::AppVexaButtonPair>("forgot.password.confirm");
    ASSERT_NE(pair, nullptr);
    // This layout blocks the confirm until both fields are filled, where the sign-in layout lets
    // it be pressed and reports the empty field. One filled field is not enough.
    EXPECT_FALSE(pair->params().confirmEnabled);
    type(find("forgot.password.input"), QStringLiteral("Dialog.pass_1"));
    EXPECT_FALSE(find<doro::AppVexaButtonPair>("forgot.password.confirm")->params().confirmEnabled);
    type(find("forgot.password.repeat"), QStringLiteral("Dialog.pass_1"));
    EXPECT_TRUE(find<doro::AppVexaButtonPair>("forgot.password.confirm")->params().confirmEnabled);
    render(QStringLiteral("embedded_new_password"));

    // The confirm is one side of a pair here, so index 1 picks the second button; the default 0
    // would press the other side.
    press(find("forgot.password.confirm"), 1);
    ASSERT_TRUE(waitFor([&] { return done == 1; }));
    // Done comes straight from the password step, so no success view may have been built.
    EXPECT_EQ(find("forgot.success"), nullptr);
    EXPECT_TRUE(QCoro::waitFor(controller->loginWithUsernamePwd("demo", "Dialog.pass_1")).success);
}

// The dial code and country travel apart from the number, so the field shows 13800000001 without
// +86.
TEST_F(RecoveryScreen, APhonePrefillOpensThePhoneTabWithTheNumber) {
    doro::ForgotPasswordPrefillData prefill;
    prefill.account = QStringLiteral("13800000001");
    prefill.isPhone = true;
    prefill.dialCode = QStringLiteral("+86");
    prefill.isoCode = QStringLiteral("CN");
    open({}, prefill);
    EXPECT_EQ(recoveryShown->identifierTabIndex(), 1);
    auto* field = find<doro::AppVexaTextInput>("forgot.identifier.input");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->value(), prefill.account);
    render(QStringLiteral("signin_identifier_phone"));

    // Switching to the e-mail tab empties the field.
    tap(find("forgot.tab.email"));
    ASSERT_TRUE(waitFor([&] { return recoveryShown->identifierTabIndex() == 0; }));
    EXPECT_TRUE(find<doro::AppVexaTextInput>("forgot.identifier.input")->value().isEmpty());

    // Back on the identifier step closes the recovery.
    tap(find("forgot.back"));
    EXPECT_EQ(closed, 1);
}
