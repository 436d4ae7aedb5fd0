/*
 * Drives the MFA verification, setup, prompt and forced-page widgets inside a host window against
 * a fake manager, checking what a user would see and click. A test usually signs in for an
 * AuthFlowResult, passes it to verifyView or setupView, then works through find, tap and type,
 * which look widgets up by object name. The views report through callbacks into results and
 * cancels, and sign-outs land in logouts. Manager answers arrive asynchronously, so steps that
 * depend on one wait with eventually first. The last test saves pictures of the screens in two
 * languages.
 */
#include "mfa_fixture.h"

#include "shared/common/storage/user_login_storage.h"
#include "shared/common/widgets/app_text_inputs.h"
#include "shared/common/widgets/common_assets.h"
#include "shared/common/widgets/dialog_route.h"
#include "shared/common/widgets/kvr_pinput.h"
#include "shared/modules/mfa_forced/common_forced_mfa_widget.h"
#include "shared/modules/mfa_forced/forced_mfa_logout_button.h"
#include "shared/modules/mfa_forced/mfa_gate_prompt_dialog.h"
#include "shared/modules/mfa_forced/mfa_gatekeeper.h"
#include "shared/modules/mfa_setup/common_mfa_setup_widget.h"
#include "shared/modules/mfa_verify/common_mfa_verify_widget.h"
#include "shared/modules/mfa_verify/mfa_view_parts.h"
#include "shared/services/logout/logout_service.h"

#include "vexa_components/vexa/core/text_editing_controller.h"

#include "kit/async.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace mfatest;

namespace {

// Records each sign-out it is asked for.
class RecordingLogoutService : public LogoutService {
public:
    // Keeps the arguments of each call in order, so a test can tell one sign-out from two and
    // check the reason and type.
    QList<std::pair<std::optional<LogoutReason>, LogoutType>> calls;
    QCoro::Task<> logout(std::optional<LogoutReason> reason, LogoutType type) override {
        calls << std::pair{reason, type};
        // Makes this a coroutine that finishes without suspending, so a caller awaiting it goes
        // straight on.
        co_return;
    }
};

// Shows one view at a time in the host and collects what it reports. The views hold pointers to
// members of this fixture and their callbacks capture it, so a view has to be gone before the
// fixture is.
class MfaScreensTest : public MfaFixture {
protected:
    void SetUp() override {
        MfaFixture::SetUp();
        // Registered as unowned because the picker is a member here. TearDown has to take it out
        // of Deps again, or the entry would outlive the object.
        kit::Deps::instance().put<doro::CountryCodePickerFactory>(unowned<doro::CountryCodePickerFactory>(&picker));
    }
    void TearDown() override {
        // The view goes first, while the fakes and services it points to still exist. The base
        // fixture is torn down last for the same reason.
        clear();
        kit::Deps::instance().remove<doro::CountryCodePickerFactory>();
        setLanguage(QStringLiteral("en"));
        MfaFixture::TearDown();
    }
    void clear() {
        if (view) {
            // The tree is disposed before the delete, while its widgets are still whole. Setting
            // view to null afterwards lets clear() run again without harm, as it does when a test
            // ends after its last show().
            kit::disposeTree(view);
            delete view;
            view = nullptr;
        }
        settle();
    }
    template <class W>
    W* show(W* w) {
        // The previous view is removed before the new one enters the layout, so lookups by object
        // name cannot hit a widget of the old view.
        clear();
        view = w;
        host.layout()->addWidget(w);
        kit::mount(w);
        // The children are looked up after w itself is mounted, so those added by mounting are
        // included. The list is a copy of pointers, so widgets created during the loop do not
        // disturb it, nor are they visited by it.
        for (QWidget* child : w->template findChildren<QWidget*>()) kit::mount(child);
        settle();
        return w;
    }
    // The result and cancel callbacks only record, so a view stays on screen after it has reported
    // and can still be inspected.
    doro::CommonMfaVerifyWidget* verifyView(const AuthFlowResult& r, bool forced = false) {
        doro::CommonMfaVerifyConfig config;
        config.forced = forced;
        config.login = login.get();
        config.logout = &logouts;
        return show(new doro::CommonMfaVerifyWidget(
            r.flowToken, r, config, [this](const AuthFlowResult& n) { results << n; },
            [this](const std::optional<QString>& code) { cancels << code; }));
    }
    // Works like verifyView but also hands over the user model. Both write to the same lists, so a
    // test that shows several views finds all their reports together, oldest first.
    doro::CommonMfaSetupWidget* setupView(const AuthFlowResult& r, bool forced = false) {
        doro::CommonMfaSetupConfig config;
        config.forced = forced;
        config.login = login.get();
        config.user = model.get();
        config.logout = &logouts;
        return show(new doro::CommonMfaSetupWidget(
            r.flowToken, r, config, [this](const AuthFlowResult& n) { results << n; },
            [this](const std::optional<QString>& code) { cancels << code; }));
    }
    // Builds the screen afresh in each language and saves it.
    void render(const QString& name, const std::function<void()>& build) {
        for (const QString& lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
            // The language is set before the screen is built, so texts fetched during construction
            // already come out in it. The picture is named after it, for example setup_qr_zh.png.
            setLanguage(lang);
            build();
            settle();
            EXPECT_TRUE(host.grab().save(outDir() + QLatin1Char('/') + name + QLatin1Char('_') + lang + ".png"));
        }
        // English is put back because the language outlives this call.
        setLanguage(QStringLiteral("en"));
    }
    // Searches the whole host, not just the view, so dialogs opened over it are found too. Gives
    // null when nothing matches, which the tests use to check that a control is absent.
    template <class T = QWidget>
    T* find(const QString& name) {
        return host.findChild<T*>(name);
    }
    void tap(QWidget* w) {
        // A failed ASSERT returns from this helper only; the calling test continues with its next
        // line.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // Sends key events one character at a time to the line edit inside the cells, so the view
    // reacts as it would to a user, including submitting once the last digit is in.
    void type(const QString& cellsId, const QString& text) {
        auto* cells = find(cellsId);
        ASSERT_NE(cells, nullptr);
        auto* edit = cells->findChild<QLineEdit*>(QStringLiteral("m-code-input-field"));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        QTest::keyClicks(edit, text);
        settle();
    }
    QString cellsText(const QString& cellsId) {
        auto* edit = find(cellsId)->findChild<QLineEdit*>(QStringLiteral("m-code-input-field"));
        return edit ? edit->text() : QStringLiteral("<none>");
    }
    // A tab's index is its place in the controller's factors, so it shifts with what the account
    // has bound. Gives -1 when the method is not offered.
    int tabIndexOf(doro::CommonMfaVerifyWidget* w, MfaMethod m) {
        const auto& f = w->controller()->factors;
        for (int i = 0; i < f.size(); ++i)
            if (f[i].method == m) return i;
        return -1;
    }

    LabelPicker picker;
    // The current view, or null. It sits in the host's layout, but clear() is what deletes it.
    QWidget* view = nullptr;
    QList<AuthFlowResult> results;
    // An entry holding nullopt means the user backed out without an error code; no entry means
    // that no cancel was reported.
    QList<std::optional<QString>> cancels;
    RecordingLogoutService logouts;
};

TEST_F(MfaScreensTest, VerificationBackTabsAndTypingBeforeASend) {
    const AuthFlowResult flow = signIn(QStringLiteral("mfa"));
    auto* w = verifyView(flow);
    EXPECT_EQ(w->controller()->factors.size(), 3);
    ASSERT_NE(find("mfa.verify.tab.totp"), nullptr);
    EXPECT_EQ(find("mfa.verify.code.input")->size(), QSize(328, 48));
    EXPECT_EQ(find("mfa.forced.logout"), nullptr);

    // Typing on the TOTP tab, then switching tabs, clears the cells.
    type("mfa.verify.code.input", QStringLiteral("12"));
    EXPECT_EQ(cellsText("mfa.verify.code.input"), "12");
    tap(find("mfa.verify.tab.sms"));
    EXPECT_EQ(w->controller()->currentFactor()->method, MfaMethod::sms);
    EXPECT_EQ(cellsText("mfa.verify.code.input"), "");
    EXPECT_EQ(find<QLabel>("mfa.verify.target")->text(), "+86 138****0002");

    // A digit before any send: the cells empty at once and the hint to send first.
    type("mfa.verify.code.input", QStringLiteral("4"));
    EXPECT_EQ(cellsText("mfa.verify.code.input"), "");
    EXPECT_EQ(find<QLabel>("mfa.verify.code.error")->text(), kit::tr("sendCodeBeforeVerify"));
    // The digit typed too early was dropped in the view and no request went out.
    EXPECT_EQ(manager->callCount("AuthFlowMfaVerify"), 0);

    // Sent: the hint changes, the button counts, the code passes.
    tap(find("mfa.verify.code.send"));
    // The tap only starts the send. The hint and the code below depend on the manager's answer, so
    // the test waits for it.
    ASSERT_TRUE(eventually([&] { return w->controller()->currentCodeSent(); }));
    settle();
    EXPECT_TRUE(find<QLabel>("mfa.verify.hint")->text().startsWith(kit::tr("codeBeenSentPhone")));
    EXPECT_FALSE(find("mfa.verify.code.error")->isVisible());
    // The code is the one the fake manager last sent by SMS. No button is tapped afterwards: the
    // last digit submits it.
    type("mfa.verify.code.input", QString::fromStdString(mfa->lastSentCode(pb::Auth::MFA_METHOD_SMS)));
    ASSERT_TRUE(eventually([&] { return !results.isEmpty(); }));
    EXPECT_EQ(results[0].state, LoginFlowState::authenticated);

    // Back: cancel without a code.
    auto* again = verifyView(signIn(QStringLiteral("mfa")));
    ASSERT_NE(again, nullptr);
    tap(find("mfa.verify.back"));
    ASSERT_EQ(cancels.size(), 1);
    EXPECT_EQ(cancels[0], std::nullopt);
}

TEST_F(MfaScreensTest, ForcedVerificationHasNoBackAndOffersSignOut) {
    // A result with no token and no methods: the view must show its empty state and, being forced,
    // still leave sign-out as a way on.
    AuthFlowResult none;
    none.state = LoginFlowState::mfaVerify;
    verifyView(none, true);
    EXPECT_EQ(find("mfa.verify.back"), nullptr);
    EXPECT_NE(find("mfa.verify.empty"), nullptr);
    EXPECT_NE(find("mfa.forced.logout"), nullptr);

    auto* w = verifyView(signIn(QStringLiteral("mfa")), true);
    EXPECT_EQ(find("mfa.verify.back"), nullptr);
    EXPECT_NE(find("mfa.forced.logout"), nullptr);  // under the TOTP cells
    // The tab is looked up by method because its index depends on the factors the account has.
    w->controller()->changeTab(tabIndexOf(w, MfaMethod::email));
    settle();
    // Beside the get-code button, half the row each.
    auto* logout = find("mfa.forced.logout");
    auto* send = find("mfa.verify.code.send");
    ASSERT_TRUE(logout && send);
    // Near-equal widths show that the row is shared out instead of each button following the
    // length of its text.
    EXPECT_NEAR(logout->width(), send->width(), 30);

    // The sign-out asks first; cancel signs no one out.
    tap(logout);
    ASSERT_TRUE(eventually([&] { return find("mfa.forced.logout.dialog") != nullptr; }));
    // The picture has to be taken before the cancel below closes the dialog.
    EXPECT_TRUE(host.grab().save(outDir() + "/logout_confirm_en.png"));
    tap(find("mfa.forced.logout.dialog.cancel"));
    EXPECT_FALSE(layer->isDialogOpen());
    EXPECT_TRUE(logouts.calls.isEmpty());

    // Confirmed, it signs out once through the service it was given: no reason, a normal logout.
    tap(find("mfa.forced.logout"));
    ASSERT_TRUE(eventually([&] { return find("mfa.forced.logout.dialog.confirm") != nullptr; }));
    tap(find("mfa.forced.logout.dialog.confirm"));
    ASSERT_TRUE(eventually([&] { return !logouts.calls.isEmpty(); }));
    // Settling between the first recorded call and the count gives an unwanted second call time to
    // show up.
    settle();
    ASSERT_EQ(logouts.calls.size(), 1);
    EXPECT_EQ(logouts.calls[0].first, std::nullopt);
    EXPECT_EQ(logouts.calls[0].second, LogoutType::normal);
}

TEST_F(MfaScreensTest, SetupStepsBackAndCellSizes) {
    const AuthFlowResult flow = signIn(QStringLiteral("mfa-setup"));
    auto* w = setupView(flow);
    // Opening the view requests the TOTP secret by itself, so the QR appears only after the
    // manager has answered.
    ASSERT_TRUE(eventually([&] { return find("mfa.setup.totp.qr") != nullptr; }));
    EXPECT_EQ(find("mfa.setup.totp.qr")->size(), QSize(120, 120));
    EXPECT_NE(find("mfa.setup.back"), nullptr);

    // The phone tab: the picker's first report sets the dial code but is not the user's pick.
    tap(find("mfa.setup.tab.sms"));
    EXPECT_NE(find("mfa.setup.account.countrycode"), nullptr);
    EXPECT_FALSE(w->controller()->userSelectedCountry);
    // With an empty field the tap stops at the field's own error, and no second initiate request
    // is made.
    tap(find("mfa.setup.code.get"));
    EXPECT_EQ(manager->callCount("AuthFlowMfaSetupInitiate"), 1);  // only the QR so far: the field is empty
    EXPECT_TRUE(find<doro::AppVexaTextInput>("mfa.setup.account.input")->errorText() == kit::tr("enterPhoneNumber"));

    tap(find("mfa.setup.tab.email"));
    auto* field = find<doro::AppVexaTextInput>("mfa.setup.account.input");
    field->controller()->setText(QStringLiteral("new@example.com"));
    tap(find("mfa.setup.code.get"));
    // The step changes only once the manager has accepted the address, so the code cells do not
    // exist before this.
    ASSERT_TRUE(eventually([&] { return w->controller()->step() == doro::MfaSetupStep::code; }));
    settle();
    ASSERT_NE(find("mfa.setup.confirm.code.input"), nullptr);
    // The step takes the column's width, not its content's: full-size cells in the 336-wide column.
    EXPECT_EQ(find("mfa.setup.confirm.code.input")->height(), 48);
    // 40 of the width stays outside the six cells: (240 - 40) / 6 is about 33.3. At 400 the same
    // sum gives 60, which is cut to the full size of 48; six of those and the 40 make the 328 seen
    // on the verification screen.
    EXPECT_EQ(doro::MfaSetupCodeView::cellSizeFor(240), 200.0 / 6);
    EXPECT_EQ(doro::MfaSetupCodeView::cellSizeFor(400), 48);

    // Back from the code step returns to the same tab with an empty field.
    tap(find("mfa.setup.back"));
    EXPECT_EQ(w->controller()->step(), doro::MfaSetupStep::main);
    EXPECT_EQ(w->controller()->currentFactor(), MfaMethod::email);
    EXPECT_TRUE(find<doro::AppVexaTextInput>("mfa.setup.account.input")->value().isEmpty());
    // Back on the code step is handled inside the view and reports nothing. Only back on the main
    // step, tapped next, reaches the cancel callback.
    EXPECT_TRUE(cancels.isEmpty());
    tap(find("mfa.setup.back"));
    EXPECT_EQ(cancels.size(), 1);

    // Forced: no back on the main step, back on the code step.
    auto* forced = setupView(signIn(QStringLiteral("mfa-setup")), true);
    EXPECT_EQ(find("mfa.setup.back"), nullptr);
    // Index 2 is email, as the factors are ordered TOTP, SMS, email.
    forced->controller()->changeTab(2);
    settle();
    find<doro::AppVexaTextInput>("mfa.setup.account.input")->controller()->setText(QStringLiteral("f@example.com"));
    tap(find("mfa.setup.code.get"));
    ASSERT_TRUE(eventually([&] { return forced->controller()->step() == doro::MfaSetupStep::code; }));
    settle();
    EXPECT_NE(find("mfa.setup.back"), nullptr);
    EXPECT_NE(find("mfa.forced.logout"), nullptr);
}

TEST_F(MfaScreensTest, ThePromptsLogoutLeavesItOpenAndContinueRuns) {
    bool continued = false;
    // Spawned and not waited for, because the test has to act while the dialog is still open.
    kit::spawn(doro::MfaGatePromptDialog::show(
        &host, doro::ForcedMfaMode::verify,
        [&] {
            // This callback closes the dialog itself, so the final check that none is open depends
            // on it having run.
            continued = true;
            layer->closeTopDialog();
        },
        nullptr));
    settle();
    ASSERT_NE(find("account.mfa.gate.dialog"), nullptr);
    // The error mark keeps its cross when tinted: warning colour on the ring, the cross left open.
    {
        auto* mark = find("account.mfa.gate.dialog")->findChild<doro::CommonIconAsset*>();
        ASSERT_NE(mark, nullptr);
        const QImage drawn = mark->grab().toImage();
        // (12, 3) lies on the ring and (12, 12) in the middle, where the cross is. A tint that
        // filled the whole shape would give both the warning colour.
        EXPECT_EQ(drawn.pixelColor(12, 3).rgb(), QColor(0xFA, 0xAD, 0x14).rgb());
        EXPECT_NE(drawn.pixelColor(12, 12).rgb(), QColor(0xFA, 0xAD, 0x14).rgb());
    }
    tap(find("account.mfa.gate.logout"));  // no logout service here: only a line
    EXPECT_TRUE(layer->isDialogOpen());
    // Escape must not dismiss the prompt, or the user could get past it without choosing.
    QTest::keyClick(find("account.mfa.gate.dialog"), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(layer->isDialogOpen());
    tap(find("account.mfa.gate.continue"));
    EXPECT_TRUE(continued);
    EXPECT_FALSE(layer->isDialogOpen());
}

TEST_F(MfaScreensTest, TheForcedPageVerifiesTheSessionAndGoesHome) {
    // This page works on a session that is already signed in, not on a login flow, so the token
    // goes into both the app state and the user model.
    app.accessToken = QString::fromLatin1(FakeManager::kDemoAccessToken);
    model->updateToken(QString::fromLatin1(FakeManager::kDemoAccessToken), QStringLiteral("demo-refresh-token"));
    // Gives the demo user the factors of the "mfa" account, so the session behind the demo token
    // has something to verify with.
    mfa->setAccount(FakeManager::kDemoUser, mfa->account("mfa"));
    mfa->requireSessionMfa(true);
    // Stored as if the gate had been raised earlier. Success must clear it, which is checked at
    // the end.
    doro::UserLoginStorage::setPendingMfaGate(QStringLiteral("verify"));
    int done = 0;
    auto* page = show(new doro::CommonForcedMfaWidget(
        doro::ForcedMfaMode::verify, [&] { ++done; }, doro::CommonForcedMfaServices::fromDeps(kit::Deps::instance())));
    ASSERT_TRUE(eventually([&] { return find("mfa.verify.module") != nullptr; }));
    EXPECT_EQ(page->mode(), doro::ForcedMfaMode::verify);
    EXPECT_EQ(find("mfa.verify.back"), nullptr);
    // The code is computed for the current time from the secret in base32, so it matches what the
    // fake manager accepts now.
    type("mfa.verify.code.input", totpNow(fake::MfaFlows::kDemoTotpSecretBase32));
    ASSERT_TRUE(eventually([&] { return done == 1; }));
    EXPECT_FALSE(mfa->sessionMfaRequired());
    EXPECT_TRUE(doro::UserLoginStorage::getPendingMfaGate().isEmpty());
    EXPECT_EQ(model->accountId, "demo-account");  // the user was fetched again
}

TEST_F(MfaScreensTest, Renders) {
    // Returns a builder instead of a view, because render runs it once per language and each run
    // needs its own sign-in. The arguments are captured by value since the builder runs after this
    // lambda has returned.
    const auto verify = [this](const QString& user, bool forced, int tab) {
        return [this, user, forced, tab] {
            auto* w = verifyView(signIn(user), forced);
            if (tab > 0) w->controller()->changeTab(tab);
            settle();
        };
    };
    // Only the TOTP secret is filled in, so this account offers a single factor.
    mfa->setAccount("totp-only", {*fake::base32Decode(fake::MfaFlows::kDemoTotpSecretBase32), {}, {}, {}, {}});
    render("verify_one_factor", verify("totp-only", false, 0));
    render("verify_factors", verify("mfa", false, 0));
    render("verify_sms_before_send", verify("mfa", false, 1));
    render("verify_sms_after_send", [&] {
        auto* w = verifyView(signIn(QStringLiteral("mfa")));
        w->controller()->changeTab(1);
        // Waits for the send to finish, so the picture shows the state after it and not the one in
        // between.
        QCoro::waitFor(w->controller()->sendCode());
        settle();
    });
    render("verify_forced_totp", verify("mfa", true, 0));
    render("verify_forced_email", verify("mfa", true, 2));
    render("verify_no_method", [&] {
        AuthFlowResult none;
        none.state = LoginFlowState::mfaVerify;
        verifyView(none, true);
    });
    const auto setup = [this](bool forced, int tab, bool codeStep) {
        return [this, forced, tab, codeStep] {
            auto* w = setupView(signIn(QStringLiteral("mfa-setup")), forced);
            // Waits for the QR whichever tab is wanted, so a tab change or a send starts from a
            // loaded page.
            eventually([&] { return !w->controller()->qrImage().isEmpty(); });
            if (tab > 0) w->controller()->changeTab(tab);
            // The bind code goes to the current tab's factor, so the tab is changed first; tab 2
            // takes the email address used here.
            if (codeStep) QCoro::waitFor(w->controller()->sendBindCode(QStringLiteral("someone@example.com")));
            settle();
        };
    };
    render("setup_qr", setup(false, 0, false));
    render("setup_phone", setup(false, 1, false));
    render("setup_code", setup(false, 2, true));
    render("setup_forced_qr", setup(true, 0, false));
    render("setup_forced_code", setup(true, 2, true));
    for (auto mode : {doro::ForcedMfaMode::verify, doro::ForcedMfaMode::setup}) {
        render(mode == doro::ForcedMfaMode::verify ? "gate_prompt_verify" : "gate_prompt_setup", [&, mode] {
            clear();
            // Nothing closes the prompt after its picture is taken, so the one from the previous
            // language or mode is still open and would lie under the new one.
            layer->closeAllDialogs();
            kit::spawn(doro::MfaGatePromptDialog::show(
                &host, mode, [] {}, nullptr));
            settle();
        });
    }
    layer->closeAllDialogs();
    render("logout_confirm", [&] {
        verifyView(signIn(QStringLiteral("mfa")), true);
        tap(find("mfa.forced.logout"));
    });
}

}  // namespace
