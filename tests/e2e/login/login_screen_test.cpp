/*
 * Drives the real sign-in screen with mouse clicks and key strokes in a test window and checks
 * what a user would meet: visible widgets, toasts, routes and the calls counted on the fake
 * manager. A typical test opens the screen, performs a step, lets the event loop settle or pumps
 * until a condition holds, and then reads the result. Widgets are looked up by object name and
 * visibility, and looked up again after a rebuild, because the old object may be gone. Pictures of
 * many states are saved in Chinese and English along the way. The MFA and recovery steps extend
 * the same fixture, while the country picker and the icon cache are checked without opening the
 * screen.
 */
#include "login_fixture.h"
#include "pump.h"
#include "signin_scene.h"

#include "shared/base/common_ui.h"
#include "shared/base/external_url.h"
#include "shared/common/i18n/country_code_manager.h"
#include "shared/common/loading/loading_overlay.h"
#include "shared/common/widgets/feedback_toast.h"
#include "shared/common/widgets/ui/app_common_ui.h"
#include "shared/modules/login/common_login_widget.h"
#include "shared/modules/login/dropdown_country_code_picker.h"
#include "shared/modules/login/login_pieces.h"
#include "shared/modules/login/login_top_logo.h"
#include "shared/modules/mfa_verify/common_mfa_verify_widget.h"

#include "mfa_flows.h"

#include "kit/clock.h"
#include "kit/deps.h"
#include "kit/navigator.h"
#include "kit/overlay.h"
#include "kit/translations.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <limits>

using namespace logintest;
using doro::CommonLoginWidget;
using doro::LoginMode;
using doro::LoginScreenRules;
using doro::UserLoginStorage;

namespace {

// Returns the picture folder and creates it with its parents when needed. The environment variable
// wins over the temp folder, and "/login" is added in both cases.
QString outputDir() {
    QString dir = qEnvironmentVariable("DORO_TEST_OUTPUT_DIR");
    if (dir.isEmpty()) dir = QDir::temp().filePath(QStringLiteral("doro-test-output"));
    dir += QStringLiteral("/login");
    QDir().mkpath(dir);
    return dir;
}

// Deferred deletes are switched on because widgets released with deleteLater would otherwise
// survive the rounds and could still be found by name after a rebuild.
void settle(int rounds = 8) { dorotest::settle(rounds, {.deferredDeletes = true}); }

// Presses the centre of the widget in its own coordinates. A null widget fails the test but
// returns from this helper alone, so the test body runs on; steps that depend on the widget assert
// it beforehand.
void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Takes the place of the system's link opener and keeps the URLs as text, so a test can compare
// them and no browser starts.
class RecordingLauncher : public doro::UrlLauncher {
public:
    QStringList opened;
    void launch(const QUrl& url) override { opened << url.toString(); }
};

// The texts of the toasts handed to the window, in order.
class ToastRecorder : public QObject {
public:
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The event comes the moment a child gets its parent. An object parented inside its base
        // constructor is not yet a pill then, so the cast succeeds for a pill that was fully
        // built, named and given its text before it joined the window. Grandchildren of the window
        // raise no event here.
        if (event->type() == QEvent::ChildAdded) {
            auto* pill = qobject_cast<doro::FeedbackToastPill*>(dynamic_cast<QChildEvent*>(event)->child());
            if (pill && pill->objectName() == QLatin1String("login.error.toast")) texts << pill->label()->text();
        }
        // The base returns false, so the window still handles the event itself.
        return QObject::eventFilter(watched, event);
    }
};

// The dial code carries its plus here, while the account key that the screen remembers does not.
// The dereference needs a name that IsoCode knows.
CountryCodeEntity china() { return {"+86", *IsoCode::fromName("CN"), "中国", "China"}; }

// The sign-in screen on a window with the overlay layer, over the real controller and the demo
// manager; "/home" and "/config_manager" are plain pages of a root navigator.
class LoginScreenTest : public LoginFixture, protected SignInScene {
protected:
    void SetUp() override {
        LoginFixture::SetUp();
        // Set after the base SetUp, which clears the flag. With it the tests skip the privacy
        // dialog; those about the dialog clear it again before they open the screen.
        doro::CommonLoginController::agreedInProcess = true;
        buildScene(&launcher, {QStringLiteral("/host"), QStringLiteral("/home"), QStringLiteral("/config_manager")});
        // Installed before the window is shown, so no early toast is missed.
        window->installEventFilter(&toasts);
        window->show();
    }

    void TearDown() override {
        // The loading overlay and the dialogs go before the screen they were opened from, and the
        // screen goes before the scene and the services it uses.
        doro::LoadingOverlay::hide();
        if (layer) layer->closeAllDialogs();
        if (screen) {
            // dispose() comes before the delete, here and wherever a test replaces its screen.
            screen->dispose();
            delete screen.data();
        }
        tearDownScene(8);
        LoginFixture::TearDown();
    }

    // The recovery step's services, as the registry of these tests holds them.
    doro::CommonForgotPasswordServices recoveryServices() {
        return {login.get(), kit::Deps::instance().tryFind<net::LanguageInfo>(), &kit::Translations::instance()};
    }

    // Opens the screen and waits until the manager's methods and countries arrived.
    void open() { ASSERT_TRUE(openSignIn(services(), recoveryServices(), *config, 8)); }

    template <class T = QWidget>
    T* find(const QString& id) const {
        return window->findChild<T*>(id);
    }
    QWidget* findVisible(const QString& id) const {
        // isVisible() is false as well when a parent is hidden, so a control on a page that is not
        // shown does not match. Null means that nothing with this name is on screen, and tests use
        // it to assert absence.
        for (QWidget* w : window->findChildren<QWidget*>(id))
            if (w->isVisible()) return w;
        return nullptr;
    }
    // The shown widget `id` lies inside the window's 310-wide column: nothing of it cut at a side.
    void expectInColumn(const QString& id) const {
        QWidget* w = findVisible(id);
        ASSERT_NE(w, nullptr) << id.toStdString();
        // The contents rectangle leaves out the layout margins. Both sides use QRect::right(),
        // which is left + width - 1: a column at x = 10 that is 310 wide ends at 319, and a box of
        // equal size there passes.
        const QRect column = window->layout()->contentsRect();
        const QRect box(w->mapTo(window.get(), QPoint(0, 0)), w->size());
        EXPECT_GE(box.left(), column.left()) << id.toStdString();
        EXPECT_LE(box.right(), column.right()) << id.toStdString();
    }
    // The id names the widget around the field, not the field itself, since findChildren() looks
    // at descendants. A field that is hidden is passed over.
    QLineEdit* edit(const QString& id) const {
        QWidget* w = findVisible(id);
        if (!w) return nullptr;
        for (QLineEdit* e : w->findChildren<QLineEdit*>())
            if (e->isVisible()) return e;
        return nullptr;
    }
    void type(const QString& id, const QString& text) {
        QLineEdit* e = edit(id);
        ASSERT_NE(e, nullptr) << id.toStdString();
        e->setFocus();
        // Keys are added to the text already in the field. Typing "1" after "13800138000" makes
        // "138001380001", so tests call clear() first when they want a fresh value.
        QTest::keyClicks(e, text);
        settle();
    }
    // The error toast on screen (its text), then removed.
    // The oldest error toast not taken yet; "" when none was shown.
    // A toast waits for the one before it to leave (on the clock in force).
    std::string takeToast() {
        // With the real clock the wait is a pump of the event loop. With a fake clock time moves
        // in at most 30 steps of 100 ms, 3 seconds in all, with a settle after each so that due
        // timers can act.
        settle();
        if (!fakeClock) pumpUntil([&] { return !toasts.texts.isEmpty(); });
        for (int i = 0; fakeClock && i < 30 && toasts.texts.isEmpty(); ++i) {
            fakeClock->advance(100);
            settle();
        }
        // Taking the toast out of the list lets the next call wait for a newer one instead of
        // reading the same text twice.
        return toasts.texts.isEmpty() ? std::string() : toasts.texts.takeFirst().toStdString();
    }
    void selectPhone() {
        click(findVisible(QStringLiteral("login.tab.phone")));
        settle();
        // The country is set by hand, so the number and its account key do not depend on which
        // country the picker would start with.
        screen->controller()->applyUserSelectedPhoneCountry(china());
        settle();
    }
    // Saves the window once per language and then returns to English, which the text checks in the
    // tests expect. Language switches rebuild parts of the screen, so a widget pointer taken
    // before this call must be looked up again after it.
    void render(const QString& name) {
        for (const char* lang : {"zh", "en"}) {
            kit::Translations::instance().setLocale(QString::fromLatin1(lang) == QLatin1String("zh")
                                                        ? QLocale(QLocale::Chinese, QLocale::China)
                                                        : QLocale(QLocale::English, QLocale::UnitedStates));
            settle();
            EXPECT_TRUE(window->grab().save(outputDir() + "/" + name + "_" + lang + ".png")) << name.toStdString();
        }
        kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        settle();
    }

    // A dialog built afresh in each language: `show` opens it, `close` closes it again.
    void renderDialog(const QString& name, const std::function<void()>& show, const std::function<void()>& close) {
        for (const char* lang : {"zh", "en"}) {
            kit::Translations::instance().setLocale(QString::fromLatin1(lang) == QLatin1String("zh")
                                                        ? QLocale(QLocale::Chinese, QLocale::China)
                                                        : QLocale(QLocale::English, QLocale::UnitedStates));
            settle();
            // Both callbacks run once per language, so they must find their widgets anew at each
            // call and leave the screen ready for the next round.
            show();
            settle();
            EXPECT_TRUE(window->grab().save(outputDir() + "/" + name + "_" + lang + ".png")) << name.toStdString();
            close();
            settle();
        }
        kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        settle();
    }

    ToastRecorder toasts;
    // Null means that the real clock is in force. A test that installs a fake one stores it here
    // so that takeToast() moves that clock instead of waiting.
    kit::FakeClock* fakeClock = nullptr;
    RecordingLauncher launcher;
};

TEST_F(LoginScreenTest, CodeSignInAsAUserMeetsIt) {
    open();
    // The demo manager offers e-mail and phone codes and user names: e-mail first, in code mode.
    EXPECT_EQ(screen->mainTabs(), (QStringList{"email", "phone"}));
    EXPECT_NE(findVisible("login.email.input"), nullptr);
    EXPECT_NE(findVisible("login.code.get.button"), nullptr);
    render("email_code");

    // Empty and malformed numbers are refused by a toast, without a manager call.
    selectPhone();
    ASSERT_NE(findVisible("login.phone.input"), nullptr);
    ASSERT_NE(findVisible("login.phone.countrycode"), nullptr);
    click(findVisible("login.code.get.button"));
    EXPECT_EQ(takeToast(), "Please enter the phone information.");
    type("login.phone.input", "12");
    click(findVisible("login.code.get.button"));
    EXPECT_EQ(takeToast(), "Enter a valid phone number.");
    EXPECT_EQ(manager->callCount("AuthFlowInit"), 0);

    // The field still holds "12" from the refused try, which would otherwise stay in front of the
    // new number.
    edit("login.phone.input")->clear();
    type("login.phone.input", "13800138000");
    render("phone_code");
    click(findVisible("login.code.get.button"));
    // Sending the code takes calls to the manager, so the test pumps until the screen changes
    // instead of settling for a fixed number of rounds.
    pumpUntil([&] { return screen->showCodeInput(); });
    ASSERT_TRUE(screen->showCodeInput());
    settle();
    // The key is the dial code without its plus, a bar and the number: "+86" and "13800138000"
    // give "86|13800138000". It decides later whether a code already sent can be used again.
    EXPECT_EQ(screen->lastPhoneCodeAccount(), "86|13800138000");
    EXPECT_TRUE(screen->phoneCountdown().isCounting());
    ASSERT_NE(findVisible("login.code.countdown"), nullptr);
    render("code_screen_counting");

    // No button is pressed after this: the complete code submits itself.
    type("login.code.input", fake::DemoAccount::kCode);
    pumpUntil([&] { return nav->currentRoute() == "/home"; });
    EXPECT_EQ(nav->currentRoute(), "/home");
    // The stored method is what the last-login section of a later start is chosen by.
    EXPECT_EQ(UserLoginStorage::getLastLoginMethod(), "phone");
}

TEST_F(LoginScreenTest, CountdownBookkeepingFollowsTheAccount) {
    kit::FakeClock clock;
    // Installed before the screen opens. The body does not advance this clock, so a countdown that
    // ends does so because of a step in the test and not because its time ran out.
    kit::Clock::setInstance(&clock);
    // The clock is a local object, so the global pointer to it must be cleared on each way out, a
    // failed assert included. The guard is declared after the clock and therefore runs before the
    // clock is destroyed.
    const auto realClock = qScopeGuard([this] {
        kit::Clock::setInstance(nullptr);
        fakeClock = nullptr;
    });
    open();
    selectPhone();
    type("login.phone.input", "13800138000");
    click(findVisible("login.code.get.button"));
    pumpUntil([&] { return screen->showCodeInput() && findVisible("login.code.back"); });
    ASSERT_TRUE(screen->showCodeInput());
    // The count so far is the baseline; reusing the sent code must leave it unchanged.
    const int challenges = manager->callCount("AuthFlowGetChallenge");

    // Back leaves the code screen; the countdown still runs.
    click(findVisible("login.code.back"));
    settle();
    EXPECT_FALSE(screen->showCodeInput());
    EXPECT_TRUE(screen->phoneCountdown().isCounting());

    // The same account again reuses the code already sent.
    click(findVisible("login.code.get.button"));
    settle();
    EXPECT_TRUE(screen->showCodeInput());
    EXPECT_EQ(manager->callCount("AuthFlowGetChallenge"), challenges);
    click(findVisible("login.code.back"));
    settle();

    // Another number frees the button at once.
    type("login.phone.input", "1");
    EXPECT_FALSE(screen->phoneCountdown().isCounting());
    EXPECT_TRUE(screen->lastPhoneCodeAccount().isEmpty());

    // A tab switch stops the old tab's countdown; the exit action stops both and leaves the code screen.
    edit("login.phone.input")->clear();
    type("login.phone.input", "13800138000");
    click(findVisible("login.code.get.button"));
    pumpUntil([&] { return screen->showCodeInput(); });
    // Raised through the controller rather than by a click, so the screen's own handler for this
    // action is what is put to the test.
    screen->controller()->emitUiAction(doro::UiActionType::loginExitCodeInput);
    settle();
    EXPECT_FALSE(screen->showCodeInput());
    EXPECT_FALSE(screen->phoneCountdown().isCounting());

    click(findVisible("login.tab.email"));
    settle();
    // The expected index is looked up in the configured list, so the check holds whatever the
    // order of the tabs.
    EXPECT_EQ(screen->controller()->tabIndex(), Config::instance().newLoginTabsText().indexOf("email"));
}

TEST_F(LoginScreenTest, UsernameSignInChecksItsFieldsAndSignsIn) {
    kit::FakeClock clock;
    kit::Clock::setInstance(&clock);
    // From here on takeToast() advances this clock in place of waiting in real time.
    fakeClock = &clock;
    const auto realClock = qScopeGuard([this] {
        kit::Clock::setInstance(nullptr);
        fakeClock = nullptr;
    });
    open();
    // The account icon of the other methods switches to the user-name form.
    click(findVisible("login.more.username"));
    settle();
    ASSERT_EQ(screen->loginMode(), LoginMode::accountPwd);
    ASSERT_NE(findVisible("login.username.section"), nullptr);
    render("username_section");

    click(findVisible("login.submit.button"));
    EXPECT_EQ(takeToast(), "Please enter the username.");
    // A full second lies beyond the 800 ms in which a repeated press is dropped, so the next press
    // counts.
    clock.advance(1000);
    type("login.username.input", fake::FakeManager::kDemoUser);
    // Blanks alone count as no password: the toast is the one for an empty field.
    type("login.password.input", "   ");
    click(findVisible("login.submit.button"));
    EXPECT_EQ(takeToast(), "Please enter the password.");
    // A second press inside 800 ms is dropped.
    click(findVisible("login.submit.button"));
    settle();
    // The recorder is read directly, since takeToast() would advance the clock by up to 3000 ms
    // while it waits and so leave the 800 ms being tested.
    EXPECT_TRUE(toasts.texts.isEmpty());

    clock.advance(1000);
    edit("login.password.input")->clear();
    type("login.password.input", "wrong");
    click(findVisible("login.submit.button"));
    // A wrong password is judged by the manager, not by the form, so the test waits for the
    // loading state to end before it looks for the toast.
    pumpUntil([&] { return !screen->controller()->isLoginLoading(); });
    EXPECT_FALSE(takeToast().empty());
    EXPECT_NE(nav->currentRoute(), "/home");

    clock.advance(1000);
    edit("login.password.input")->clear();
    type("login.password.input", fake::FakeManager::kDemoPassword);
    click(findVisible("login.submit.button"));
    pumpUntil([&] { return nav->currentRoute() == "/home"; });
    EXPECT_EQ(nav->currentRoute(), "/home");
}

TEST_F(LoginScreenTest, ModesFollowTheMethodSwitches) {
    open();
    using Flags = QList<QPair<QString, bool>>;
    // Starts from the default list with each switch off and turns on the named ones, which keeps
    // the full set of keys and their order. A name that the defaults do not contain changes
    // nothing.
    auto flags = [](std::initializer_list<const char*> on) {
        Flags f = Config::defaultLoginMethods();
        for (auto& [k, v] : f) v = false;
        for (const char* k : on)
            for (auto& [name, v] : f)
                if (name == QLatin1String(k)) v = true;
        return f;
    };
    struct Case {
        const char* name;
        Flags flags;
        QStringList tabs;
        QString toggle;  // the switch text, "" for none
        bool usernameSection;
    } const cases[] = {
        {"both ways on both tabs",
         flags({"emailCode", "emailAndPassword", "phoneCode", "phoneAndPassword"}),
         {"email", "phone"},
         "Password",
         false},
        {"phone code only", flags({"phoneCode"}), {"phone"}, "", false},
        {"user names only", flags({"usernameAndPassword"}), {}, "", true},
    };
    for (const Case& c : cases) {
        // The switches are changed before the action is raised, because the action is what makes
        // the screen read them again.
        Config::instance().newLoginMethodResp = c.flags;
        screen->controller()->emitUiAction(doro::UiActionType::loginManagerChange);
        settle();
        EXPECT_EQ(screen->mainTabs(), c.tabs) << c.name;
        EXPECT_EQ(findVisible("login.username.section") != nullptr, c.usernameSection) << c.name;
        QWidget* toggle = findVisible("login.mode.toggle");
        EXPECT_EQ(toggle != nullptr, !c.toggle.isEmpty()) << c.name;
        // Of the three cases the first alone expects the switch. Pressing it must leave code mode
        // and bring up the password field.
        if (toggle && !c.toggle.isEmpty()) {
            click(toggle);
            settle();
            EXPECT_FALSE(screen->controller()->isCodeLogin()) << c.name;
            EXPECT_NE(findVisible("login.password.input"), nullptr) << c.name;
            render("email_password_switch");
        }
    }
}

// Tab walks each form in reading order: the account, then the password, then the button.
TEST_F(LoginScreenTest, TabWalksTheFormInReadingOrder) {
    open();
    const QStringList known{"login.tab.email",      "login.tab.phone",         "login.mode.toggle",
                            "login.email.input",    "login.phone.countrycode", "login.phone.input",
                            "login.username.input", "login.password.input",    "login.code.get.button",
                            "login.submit.button",  "login.agreement.checkbox"};
    // The named controls in the order of the window's focus chain, each once.
    auto tabOrder = [&] {
        QStringList ids;
        // The focus chain is a ring, so the walk starts at the window and ends when it comes back
        // to it.
        for (QWidget* w = window->nextInFocusChain(); w && w != window.get(); w = w->nextInFocusChain()) {
            // Widgets that Tab would skip are left out: hidden ones, those whose focus policy
            // lacks the Tab bit, and those outside the sign-in screen.
            if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus) || !screen->isAncestorOf(w)) continue;
            // The widget that takes the focus is often an inner part, such as the line edit inside
            // "login.email.input". Climbing the parents finds the nearest name from the list, and
            // the check for duplicates merges several inner parts of one control.
            for (QWidget* p = w; p && p != screen; p = p->parentWidget())
                if (known.contains(p->objectName())) {
                    if (!ids.contains(p->objectName())) ids << p->objectName();
                    break;
                }
        }
        return ids;
    };
    auto expectInOrder = [](const QStringList& order, const QStringList& expected, const char* what) {
        qsizetype last = -1;
        for (const QString& id : expected) {
            // Other controls may stand in between, as the positions merely have to rise: 2 and
            // then 5 passes. A control that is missing has index -1, which is not greater than the
            // starting -1, so it fails too.
            const qsizetype at = order.indexOf(id);
            EXPECT_GT(at, last) << what << ": " << id.toStdString() << " in " << order.join(' ').toStdString();
            last = at;
        }
    };
    expectInOrder(tabOrder(), {"login.email.input", "login.code.get.button"}, "e-mail code");
    click(findVisible("login.mode.toggle"));
    settle();
    expectInOrder(tabOrder(), {"login.email.input", "login.password.input", "login.submit.button"}, "e-mail password");
    click(findVisible("login.more.username"));
    settle();
    expectInOrder(tabOrder(), {"login.username.input", "login.password.input", "login.submit.button"}, "user name");
}

TEST_F(LoginScreenTest, LastLoginSectionsOfferTheirVariant) {
    struct Case {
        const char* method;
        const char* account;
        const char* type;
        const char* png;
        QString submit;  // the id of what the section must hold besides the account
        bool password;
    } const cases[] = {
        {"email", "demo@example.com", "", "lastlogin_email", "login.lastlogin.other", false},
        {"email", "demo@example.com", "password", "lastlogin_email_password", "login.lastlogin.password", true},
        {"username", "demo", "", "lastlogin_username", "login.lastlogin.password", true},
        {"google", "demo@gmail.example", "", "lastlogin_google", "login.lastlogin.caption", false},
    };
    Config::instance().newLoginMethodResp = Config::defaultLoginMethods();
    for (const Case& c : cases) {
        // The snapshot is stored outside the screen and survives from case to case. Without this
        // the account type "password" of one case would still be set in the next.
        QCoro::waitFor(UserLoginStorage::clearLastLoginSnapshot());
        UserLoginStorage::setLastLoginMethod(c.method);
        UserLoginStorage::setLastLoginAccount(c.account);
        // An empty type is not stored, which leaves the first e-mail case in its code variant.
        if (*c.type) UserLoginStorage::setLastLoginAccountType(c.type);
        // There is no screen in the first round. Later rounds remove the old one, so that a new
        // screen starts from the snapshot just written.
        if (screen) {
            screen->dispose();
            delete screen.data();
        }
        open();
        // the manager's own methods would hide the e-mail password and Google sections
        Config::instance().newLoginMethodResp = Config::defaultLoginMethods();
        settle();
        ASSERT_NE(findVisible("login.lastlogin.section"), nullptr) << c.method;
        EXPECT_NE(findVisible(c.submit), nullptr) << c.png;
        EXPECT_NE(findVisible("login.lastlogin.submit"), nullptr) << c.png;
        render(c.png);
    }
    // A password section with an empty password: a toast and no manager call.
    const int verifies = manager->callCount("AuthFlowVerify");
    click(findVisible("login.lastlogin.submit"));
    settle();
    // Google: the press starts the desktop sign-in, which fails here without client settings.
    EXPECT_EQ(manager->callCount("AuthFlowVerify"), verifies);
    EXPECT_NE(takeToast().find("Google"), std::string::npos);

    // "Another account" clears the snapshot and shows the tabs.
    QCoro::waitFor(UserLoginStorage::clearLastLoginSnapshot());
    UserLoginStorage::setLastLoginMethod("email");
    UserLoginStorage::setLastLoginAccount("demo@example.com");
    UserLoginStorage::setLastLoginAccountType("password");
    // A new screen is needed because the section is chosen from the snapshot written above.
    screen->dispose();
    delete screen.data();
    open();
    Config::instance().newLoginMethodResp = Config::defaultLoginMethods();
    settle();
    // The password field of this section is still empty, so the press ends in a toast.
    click(findVisible("login.lastlogin.submit"));
    EXPECT_EQ(takeToast(), "Please enter the password.");
    click(findVisible("login.lastlogin.other"));
    settle();
    EXPECT_EQ(findVisible("login.lastlogin.section"), nullptr);
    // The choice is wiped from the storage as well, not just from the screen, so the next start
    // shows the tabs too.
    EXPECT_FALSE(UserLoginStorage::getLastLoginMethod().has_value());
    EXPECT_EQ(screen->loginMode(), LoginMode::phoneEmail);
    EXPECT_NE(findVisible("login.email.input"), nullptr);
}

TEST_F(LoginScreenTest, APrivacyDialogRunsTheHeldActionOnlyOnAllow) {
    // Cleared before the screen opens, so its controller starts without the agreement that SetUp
    // grants.
    doro::CommonLoginController::agreedInProcess = false;
    open();
    selectPhone();
    type("login.phone.input", "13800138000");

    // Refused: nothing is sent; trying again asks again.
    renderDialog(
        "privacy_dialog", [&] { click(findVisible("login.code.get.button")); },
        [&] { click(findVisible("login.privacy.refuse")); });
    click(findVisible("login.code.get.button"));
    settle();
    ASSERT_NE(findVisible("login.privacy.dialog"), nullptr);
    click(findVisible("login.privacy.refuse"));
    settle();
    EXPECT_EQ(findVisible("login.privacy.dialog"), nullptr);
    // A refused action has to be dropped. If it stayed held, a later agreement could run it
    // unasked.
    EXPECT_FALSE(screen->controller()->hasDeferredAction());
    EXPECT_FALSE(screen->controller()->agreed());
    EXPECT_EQ(manager->callCount("AuthFlowGetChallenge"), 0);

    click(findVisible("login.code.get.button"));
    settle();
    ASSERT_NE(findVisible("login.privacy.dialog"), nullptr);
    click(findVisible("login.privacy.agree"));
    pumpUntil([&] { return screen->showCodeInput(); });
    EXPECT_TRUE(screen->controller()->agreed());
    // The agreement itself runs the held press: the button is not pressed again, and exactly one
    // code is requested.
    EXPECT_EQ(manager->callCount("AuthFlowGetChallenge"), 1);
}

TEST_F(LoginScreenTest, AgreementLineAndLinksByLanguage) {
    using doro::agreement_text::isEnglishLocale;
    // The first value is the app's setting and decides when it names a language. With "system" the
    // second one, the device's language, decides: "zh" gives Chinese, while "he" gives English.
    EXPECT_TRUE(isEnglishLocale("en", "zh"));
    EXPECT_FALSE(isEnglishLocale("zh", "en"));
    EXPECT_FALSE(isEnglishLocale("system", "zh"));
    EXPECT_TRUE(isEnglishLocale("system", "he"));
    kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // The text is compared exactly, including the two blanks before "Privacy Policy".
    EXPECT_EQ(doro::agreement_text::line(true, "User Agreement"),
              "I have read and agree to User Agreement and  Privacy Policy");
    kit::Translations::instance().setLocale(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(doro::agreement_text::separator(false), "和");
    kit::Translations::instance().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    open();
    const QString agreement = screen->controller()->userAgreementUrl();
    const QString privacy = screen->controller()->privacyPolicyUrl();
    // The scheme and the path are checked, while the host and the language value at the end are
    // left open.
    EXPECT_TRUE(agreement.startsWith("https://") && agreement.contains("/user-agreement/h5?lang="));
    EXPECT_TRUE(privacy.startsWith("https://") && privacy.contains("/privacy-policy/h5?lang="));
    // The recording launcher handed to the scene takes the URL, so the call succeeds without
    // leaving the test.
    EXPECT_TRUE(doro::openExternalUrl(QUrl(privacy)));
    EXPECT_EQ(launcher.opened, QStringList{privacy});
}

TEST_F(LoginScreenTest, OtherMethodsByModeLastMethodAndWidth) {
    // One set of rules with the default methods serves the whole table, so the rows differ in
    // mode, last method and width alone.
    LoginScreenRules all(Config::defaultLoginMethods());
    struct Case {
        LoginMode mode;
        std::optional<QString> last;
        double width;
        QStringList shown, rest;
    } const cases[] = {
        {LoginMode::main, std::nullopt, 400, {"apple", "google", "account"}, {}},
        {LoginMode::main, QString("google"), 400, {"phone", "email", "apple"}, {"account"}},
        {LoginMode::main, QString("username"), 250, {"phone", "email"}, {"apple", "google"}},
        {LoginMode::main, QString("passkey"), 400, {"apple", "google", "account"}, {}},
        {LoginMode::accountPwd, std::nullopt, 250, {"phone", "email"}, {"apple", "google"}},
        {LoginMode::phoneEmail, std::nullopt, 400, {"apple", "google", "account"}, {}},
    };
    for (const Case& c : cases) {
        const auto got = all.otherMethods(c.mode, false, c.last, c.width);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->shown, c.shown) << int(c.mode) << " " << c.last.value_or("-").toStdString();
        EXPECT_EQ(got->rest, c.rest) << int(c.mode) << " " << c.last.value_or("-").toStdString();
    }
    // When the phone code is the sole method there is nothing else to offer, and the result is
    // empty rather than a layout without icons.
    EXPECT_FALSE(LoginScreenRules({{"phoneCode", true}}).otherMethods(LoginMode::main, false, std::nullopt, 400));
    struct Width {
        double width;
        int size, shown;
    } const widths[] = {{240, 36, 2},
                        {241, 40, 2},
                        {300, 40, 2},
                        {301, 44, 3},
                        {360, 44, 3},
                        {361, 48, 3},
                        {std::numeric_limits<double>::quiet_NaN(), 48, 3}};
    for (const Width& w : widths) {
        const auto l = LoginScreenRules::otherMethodsLayout(w.width);
        EXPECT_EQ(l.iconSize, w.size) << w.width;
        EXPECT_EQ(l.iconsShown, w.shown) << w.width;
    }

    // The more icon: a bottom sheet in a narrow window, a dialog in a wide one.
    open();
    // Set after the screen has opened, because opening loads the manager's own list of methods.
    Config::instance().newLoginMethodResp = Config::defaultLoginMethods();
    click(findVisible("login.more.username"));
    settle();
    // The user-name form offers phone, e-mail, Apple and Google. At most three icons fit in the
    // row, so at least one method stays behind this entry.
    ASSERT_NE(findVisible("login.more.entry"), nullptr);
    click(findVisible("login.more.entry"));
    settle();
    ASSERT_NE(findVisible("login.more.dialog"), nullptr);
    // The sheet has no close button of its own; its absence is what tells the two forms apart
    // here.
    EXPECT_EQ(findVisible("login.more.close"), nullptr);
    layer->closeAllDialogs();
    settle();
    renderDialog(
        "more_methods_sheet", [&] { click(findVisible("login.more.entry")); }, [&] { layer->closeAllDialogs(); });
    settle();
    // Wide enough for the dialog form, which has a fixed width of 320 and a close button.
    window->resize(800, 732);
    settle();
    click(findVisible("login.more.entry"));
    settle();
    ASSERT_NE(findVisible("login.more.dialog"), nullptr);
    EXPECT_EQ(findVisible("login.more.dialog")->width(), 320);
    EXPECT_NE(findVisible("login.more.close"), nullptr);
    layer->closeAllDialogs();
    settle();
    renderDialog(
        "more_methods_dialog", [&] { click(findVisible("login.more.entry")); }, [&] { layer->closeAllDialogs(); });
    click(findVisible("login.more.entry"));
    settle();
    click(findVisible("login.more.close"));
    settle();
    EXPECT_EQ(findVisible("login.more.dialog"), nullptr);
}

// The list of further methods acts through the screen: it still signs in after the row under it
// was rebuilt (a language change, the country list or a loading flag rebuild the screen).
TEST_F(LoginScreenTest, MoreMethodsStillActAfterTheRowWasRebuilt) {
    open();
    Config::instance().newLoginMethodResp = Config::defaultLoginMethods();
    click(findVisible("login.more.username"));
    settle();
    QWidget* row = findVisible("login.other.methods");
    // Kept to compare addresses later. After the rebuild this pointer must not be used for
    // anything else, as the row behind it may be deleted.
    ASSERT_NE(row, nullptr);
    click(findVisible("login.more.entry"));
    settle();
    ASSERT_NE(findVisible("login.more.dialog"), nullptr);
    // The list is still open while the row that opened it is replaced, so its buttons must not
    // depend on that row.
    screen->rebuildNow();
    settle();
    EXPECT_NE(findVisible("login.other.methods"), row);
    click(findVisible("login.more.button.google"));
    settle();
    EXPECT_EQ(findVisible("login.more.dialog"), nullptr);
    // The desktop Google sign-in starts and fails here without client settings.
    EXPECT_NE(takeToast().find("Google"), std::string::npos);
}

TEST_F(LoginScreenTest, HeaderWarnsAboutAPlaintextManager) {
    open();
    // The header shown (a language switch builds a new one).
    auto shownHeader = [&]() -> doro::LoginTopLogo* {
        for (auto* h : window->findChildren<doro::LoginTopLogo*>())
            if (h->isVisible()) return h;
        return nullptr;
    };
    doro::LoginTopLogo* header = shownHeader();
    ASSERT_NE(header, nullptr);
    // The fixture's manager speaks plaintext on loopback.
    EXPECT_TRUE(header->insecure());
    EXPECT_EQ(header->addressText()->text(), doro::managerAddressLabel(address()));
    // The label leaves out the port, and no colon from a scheme may be left either.
    EXPECT_FALSE(header->addressText()->text().contains(':'));
    ASSERT_TRUE(header->warningIcon()->isVisible());
    renderDialog(
        "security_warning", [&] { click(shownHeader()->warningIcon()); }, [&] { layer->closeAllDialogs(); });
    // renderDialog() switched the language, which built new headers, so the pointer from before is
    // out of date.
    header = shownHeader();
    ASSERT_NE(header, nullptr);
    click(header->warningIcon());
    settle();
    ASSERT_NE(findVisible("login.security.dialog"), nullptr);
    click(findVisible("login.security.dialog.confirm"));
    settle();
    EXPECT_EQ(findVisible("login.security.dialog"), nullptr);

    // The address opens the manager page once agreed.
    click(findVisible("login.manager.switch"));
    pumpUntil([&] { return nav->currentRoute() == "/config_manager"; });
    EXPECT_EQ(nav->currentRoute(), "/config_manager");
}

TEST_F(LoginScreenTest, HeaderShowsNoWarningOnceTheClientUsesTls) {
    open();
    // The address stays the same here. The warning follows the client's choice of transport, and
    // the header must update without the screen being opened again.
    client->resetTlsChoice();
    settle();
    doro::LoginTopLogo* header = nullptr;
    for (auto* h : window->findChildren<doro::LoginTopLogo*>())
        if (h->isVisible()) header = h;
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(header->insecure());
    EXPECT_FALSE(header->warningIcon()->isVisible());
    EXPECT_EQ(header->addressText()->text(), doro::managerAddressLabel(address()));
}

TEST_F(LoginScreenTest, SwitchManagerWipesOnlyAfterTheAgreement) {
    doro::CommonLoginController::agreedInProcess = false;
    // A stored sign-in gives the switch something to wipe, so the test can tell when that happens.
    UserLoginStorage::setLastLoginMethod("email");
    UserLoginStorage::setLastLoginAccount("a@b.c");
    open();
    screen->handleSwitchManagerBeforeLogin();
    settle();
    ASSERT_NE(findVisible("login.privacy.dialog"), nullptr);
    click(findVisible("login.privacy.refuse"));
    settle();
    // The refusal must leave both the stored sign-in and the route as they were.
    EXPECT_EQ(UserLoginStorage::getLastLoginMethod(), "email");
    EXPECT_NE(nav->currentRoute(), "/config_manager");

    screen->handleSwitchManagerBeforeLogin();
    settle();
    click(findVisible("login.privacy.agree"));
    pumpUntil([&] { return nav->currentRoute() == "/config_manager"; });
    EXPECT_EQ(nav->currentRoute(), "/config_manager");
    // The wipe belongs to the held action, so it takes effect after the agreement and together
    // with the change of page.
    EXPECT_FALSE(UserLoginStorage::getLastLoginMethod().has_value());
    EXPECT_TRUE(screen->controller()->agreed());
}

// The MFA and recovery steps take the body with their own views over the registered login service.
class LoginStepsTest : public LoginScreenTest {
protected:
    void SetUp() override {
        LoginScreenTest::SetUp();
        // Goes after the base SetUp, which starts the manager, and before a sign-in, so the
        // manager can answer with the MFA flow.
        mfa.install(*manager);
        // The deleter does nothing because the fixture's unique_ptr owns the service; a normal
        // shared_ptr would free it a second time.
        kit::Deps::instance().put<net::LoginService>(std::shared_ptr<net::LoginService>(login.get(), [](auto*) {}));
    }
    void TearDown() override {
        LoginScreenTest::TearDown();
        kit::Deps::instance().remove<net::LoginService>();
    }
    // Expects the plain sign-in form with its other methods in view. It returns right after the
    // press, so the caller has to wait for the outcome, which depends on the user given.
    void signInWithPassword(const QString& user) {
        click(findVisible("login.more.username"));
        settle();
        type("login.username.input", user);
        type("login.password.input", fake::FakeManager::kDemoPassword);
        click(findVisible("login.submit.button"));
    }
    // Types into a code-cell row (its line edit is hidden behind the cells).
    void typeCells(const QString& id, const QString& text) {
        QWidget* cells = findVisible(id);
        ASSERT_NE(cells, nullptr) << id.toStdString();
        // The inner field is looked up by its own name instead of through edit(), which demands a
        // visible one.
        auto* e = cells->findChild<QLineEdit*>(QStringLiteral("m-code-input-field"));
        ASSERT_NE(e, nullptr) << id.toStdString();
        e->setFocus();
        QTest::keyClicks(e, text);
        settle();
    }
    fake::MfaFlows mfa;
};

TEST_F(LoginStepsTest, AnMfaAccountVerifiesInTheScreenAndGoesHome) {
    open();
    signInWithPassword(QStringLiteral("mfa"));
    pumpUntil([&] { return findVisible("mfa.verify.module") != nullptr; });
    auto* view = window->findChild<doro::CommonMfaVerifyWidget*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(screen->controller()->loginStep(), doro::LoginStep::mfaVerify);
    // The view lives as long as its flow result: a rebuild of the screen keeps it.
    QPointer<doro::CommonMfaVerifyWidget> kept(view);
    screen->rebuildNow();
    settle();
    EXPECT_EQ(kept.data(), window->findChild<doro::CommonMfaVerifyWidget*>());
    expectInColumn(QStringLiteral("mfa.verify.code.input"));
    render("mfa_verify_step");

    // The code is derived from the shared secret and the present time. It is computed right before
    // typing, after the slower pictures, because a time-based code is valid for a short while. As
    // with the phone code, no button follows.
    typeCells("mfa.verify.code.input",
              QString::fromStdString(
                  fake::totpCode(*fake::base32Decode(fake::MfaFlows::kDemoTotpSecretBase32), std::time(nullptr))));
    pumpUntil([&] { return nav->currentRoute() == "/home"; });
    EXPECT_EQ(nav->currentRoute(), "/home");
}

TEST_F(LoginStepsTest, BackLeavesTheMfaAndRecoveryStepsForTheSignInForm) {
    open();
    signInWithPassword(QStringLiteral("mfa"));
    pumpUntil([&] { return findVisible("mfa.verify.module") != nullptr; });
    ASSERT_NE(findVisible("mfa.verify.module"), nullptr);
    // The key goes to the screen itself, so leaving the step does not depend on which inner field
    // holds the focus.
    QTest::keyClick(screen, Qt::Key_Escape);
    settle();
    EXPECT_EQ(screen->controller()->loginStep(), doro::LoginStep::login);
    // The view must be gone and not merely hidden, as this search ignores visibility.
    EXPECT_EQ(window->findChild<doro::CommonMfaVerifyWidget*>(), nullptr);

    // Going back returns to the password form, where the link to the recovery step is found.
    ASSERT_NE(findVisible("login.password.forgot"), nullptr);
    click(findVisible("login.password.forgot"));
    pumpUntil([&] { return findVisible("forgot.identifier.submit") != nullptr; });
    EXPECT_EQ(screen->controller()->loginStep(), doro::LoginStep::forgotPassword);
    ASSERT_NE(findVisible("forgot.identifier.submit"), nullptr);
    for (const char* id : {"forgot.main", "forgot.identifier.input", "forgot.identifier.submit"})
        expectInColumn(QString::fromLatin1(id));
    render("forgot_password_step");
    QTest::keyClick(screen, Qt::Key_Escape);
    settle();
    EXPECT_EQ(screen->controller()->loginStep(), doro::LoginStep::login);
    EXPECT_NE(findVisible("login.module"), nullptr);
}

TEST(CountryPicker, ResolutionAndDedupe) {
    using namespace doro::country_picker;
    const CountryCodeEntity cn86{"86", *IsoCode::fromName("CN"), "中国", "China"};
    const CountryCodeEntity cnPlus{"+86", *IsoCode::fromName("CN"), "中国", "China"};
    const CountryCodeEntity us{"+1", *IsoCode::fromName("US"), "美国", "United States"};
    const CountryCodeEntity ca{"+1", *IsoCode::fromName("CA"), "加拿大", "Canada"};
    const CountryCodeEntity cnOther{"+87", *IsoCode::fromName("CN"), "中国", "China"};
    // The first and third entries are the same country and number apart from the plus, so the
    // first is kept. The two "+1" entries differ in country, so both stay.
    EXPECT_EQ(dedupeCountryCodes({cn86, us, cnPlus, ca}), (QList<CountryCodeEntity>{cn86, us, ca}));
    // The result is the list's own entry, written "86", and not the value that was asked for.
    EXPECT_EQ(resolveSelectedFromList({us, cn86}, cnPlus), cn86);
    // Without an entry of the same number, one of the same country is taken: asking for +86 finds
    // +87. If the country is missing too, the result is empty.
    EXPECT_EQ(resolveSelectedFromList({us, cnOther}, cnPlus), cnOther);
    EXPECT_EQ(resolveSelectedFromList({us}, cnPlus), std::nullopt);
    EXPECT_TRUE(isSameCountryCodeList(std::nullopt, std::nullopt));
    // An empty list and no list at all are two different states.
    EXPECT_FALSE(isSameCountryCodeList(QList<CountryCodeEntity>{}, std::nullopt));
    EXPECT_TRUE(isSameCountryCodeList(QList<CountryCodeEntity>{us}, QList<CountryCodeEntity>{us}));
}

TEST_F(LoginScreenTest, PickerCallbacksMenuAndNames) {
    const CountryCodeEntity cn{"+86", *IsoCode::fromName("CN"), "中国", "China"};
    const CountryCodeEntity us{"+1", *IsoCode::fromName("US"), "美国", "United States"};
    const CountryCodeEntity fr{"+33", *IsoCode::fromName("FR"), "法国", "France"};
    QList<CountryCodeEntity> changes, picks;
    doro::DropdownCountryCodePickerParams p;
    p.countryCodes = QList<CountryCodeEntity>{us, cn};
    p.initialCountry = cn;
    p.onChanged = [&](const CountryCodeEntity& e) { changes << e; };
    p.onUserSelected = [&](const CountryCodeEntity& e) { picks << e; };
    p.semanticIdentifier = "test.picker";
    // The picker gets a host of its own on the test window, so it runs without the sign-in screen
    // and its callbacks can be counted exactly.
    auto* host = new QWidget(window.get());
    host->setGeometry(40, 80, 300, 44);
    auto* picker = new doro::DropdownCountryCodePicker(p, host);
    host->show();
    settle();
    EXPECT_EQ(changes, QList<CountryCodeEntity>{cn});  // once after the first frame

    // An equal list and country: nothing.
    picker->setParams(p);
    EXPECT_EQ(changes.size(), 1);
    // A list without the country falls back (and tells).
    doro::DropdownCountryCodePickerParams q = p;
    q.countryCodes = QList<CountryCodeEntity>{fr};
    // Neither the list nor the parameters hold the selected country now, so the picker has to
    // choose from the new list and report it, which raises the count from 1 to 2.
    q.initialCountry = std::nullopt;
    picker->setParams(q);
    EXPECT_EQ(changes.size(), 2);
    // Puts back the two countries that the menu checks below look for.
    picker->setParams(p);

    // Names in the stored language.
    for (const char* lang : {"zh", "en"}) {
        // The names follow the stored language and not the translation locale, so this is the
        // value to change. The menu is closed and opened again for its options to show it.
        doro::AppVersionStorage::setLanguage(lang);
        picker->closeMenu();
        picker->openMenu();
        settle();
        ASSERT_TRUE(picker->isMenuOpen());
        EXPECT_EQ(picker->menu()->findChild<QWidget*>("test.picker.option.cn")->accessibleName().toStdString(),
                  std::string(lang) == "zh" ? "+86 中国" : "+86 China");
        EXPECT_TRUE(window->grab().save(outputDir() + "/picker_menu_" + lang + ".png"));
    }
    ASSERT_NE(find("test.picker.option.us"), nullptr);
    click(find("test.picker.option.us"));
    settle();
    EXPECT_FALSE(picker->isMenuOpen());
    EXPECT_EQ(picker->selected(), us);
    // A user's pick reaches both callbacks, whereas onChanged also reports choices that the picker
    // made by itself, as counted above.
    ASSERT_FALSE(picks.isEmpty());
    EXPECT_EQ(picks.last(), us);
    EXPECT_EQ(changes.last(), us);

    // Removing the picker closes its menu.
    picker->openMenu();
    // Taken before the delete, since the picker cannot be asked for its menu afterwards. The
    // settle then gives a deferred delete the chance to run.
    QPointer<QWidget> menu = picker->menu();
    delete picker;
    settle();
    EXPECT_TRUE(menu.isNull());
}

// Icons are drawn once per file and size; what a caller paints on its copy (the address arrow's
// tint) must not reach the next caller, and one file at two sizes stays two pictures.
TEST(LoginIconPixmap, EachSizeIsDrawnOnceAndCallersOwnTheirCopies) {
    const QString file = QStringLiteral("doro_address_no_safe.png");
    const QImage first = doro::loginIconPixmap(file, QSize(12, 12)).toImage();
    ASSERT_FALSE(first.isNull());
    // The picture has twice the requested size in each direction: 12 becomes 24 here, and 20
    // becomes 40 below.
    EXPECT_EQ(first.size(), QSize(24, 24));

    QPixmap tinted = doro::loginIconPixmap(file, QSize(12, 12));
    {
        // The inner scope ends the painter before the pixmap is read.
        QPainter p(&tinted);
        // SourceIn keeps the icon's transparency and replaces its colours, so the shape turns
        // green and the picture must differ from the first.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), Qt::green);
    }
    EXPECT_NE(tinted.toImage(), first);
    // Asking again must give the untinted picture. A pixmap shares its data until it is painted
    // on, and then the painted copy gets its own.
    EXPECT_EQ(doro::loginIconPixmap(file, QSize(12, 12)).toImage(), first);

    const QPixmap larger = doro::loginIconPixmap(file, QSize(20, 20));
    EXPECT_EQ(larger.size(), QSize(40, 40));
    // An unknown file gives a null pixmap, which a caller can test for, and not an empty picture
    // of the requested size.
    EXPECT_TRUE(doro::loginIconPixmap(QStringLiteral("no_such_icon.png"), QSize(12, 12)).isNull());
}

}  // namespace
