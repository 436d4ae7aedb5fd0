// MFA verification and set-up, the forced gate's prompt and its sign-out, over the demo
// manager's MFA accounts.
#include "mfa_fixture.h"
#include "shots.h"

#include "shared/modules/mfa_forced/mfa_gate_prompt_dialog.h"
#include "shared/modules/mfa_setup/common_mfa_setup_widget.h"
#include "shared/modules/mfa_verify/common_mfa_verify_widget.h"

#include "kit/async.h"
#include "kit/mountable.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace mfatest;

namespace {

// The build callback of a shot runs once for zh and once for en, so it has to start from whatever
// the previous run left. That is why show() and the gate prompt step begin with clear(), and why
// the pages are made inside the callbacks instead of once per case.
class MfaScreens : public MfaFixture {
protected:
    void SetUp() override {
        MfaFixture::SetUp();
        host.setAutoFillBackground(true);
        kit::Deps::instance().put<doro::CountryCodePickerFactory>(unowned<doro::CountryCodePickerFactory>(&picker));
    }
    void TearDown() override {
        // The page and its dialogs go first, while the picker factory and the fixture's objects
        // they were built with are still there.
        clear();
        kit::Deps::instance().remove<doro::CountryCodePickerFactory>();
        setLanguage(QStringLiteral("en"));
        MfaFixture::TearDown();
        // The fixture's common UI is permanent; the next screens register their own.
        kit::Deps::instance().remove<doro::CommonUi>({}, true);
    }
    void clear() {
        // Order matters: dialogs close, then the view's tree is disposed, then the widget is
        // deleted. Resetting the pointer lets show() and TearDown() call this again without a
        // second delete.
        layer->closeAllDialogs();
        if (view) {
            kit::disposeTree(view);
            delete view;
            view = nullptr;
        }
        mfatest::settle();
    }
    template <class W>
    W* show(W* w) {
        // Must run before view is overwritten, since clear() deletes what view points to. The new
        // widget is already constructed by then, so old and new page exist side by side for a
        // moment.
        clear();
        view = w;
        host.layout()->addWidget(w);
        kit::mount(w);
        // The child list is taken after the page itself is mounted, so widgets made by that mount
        // are included. It is a snapshot: children created during the loop are not in it.
        for (QWidget* child : w->template findChildren<QWidget*>()) kit::mount(child);
        mfatest::settle();
        return w;
    }
    doro::CommonMfaVerifyWidget* verifyView(const AuthFlowResult& r, bool forced = false) {
        doro::CommonMfaVerifyConfig c;
        c.forced = forced;
        c.login = login.get();
        return show(new doro::CommonMfaVerifyWidget(
            r.flowToken, r, c, [](const AuthFlowResult&) {}, [](const std::optional<QString>&) {}));
    }
    doro::CommonMfaSetupWidget* setupView(const AuthFlowResult& r, bool forced = false) {
        doro::CommonMfaSetupConfig c;
        c.forced = forced;
        c.login = login.get();
        c.user = model.get();
        return show(new doro::CommonMfaSetupWidget(
            r.flowToken, r, c, [](const AuthFlowResult&) {}, [](const std::optional<QString>&) {}));
    }
    void shot(const QString& name, const std::function<void()>& build) {
        EXPECT_TRUE(screens::render(&host, QStringLiteral("mfa"), name, build)) << name.toStdString();
    }

    LabelPicker picker;
    QWidget* view = nullptr;
};

TEST_F(MfaScreens, VerificationSetupAndTheGate) {
    // Signing in happens inside the returned closure, so zh and en each get a fresh flow. The
    // arguments are captured by value because the closure outlives this call. Tab 0 means the tab
    // the page opens on, so changeTab is skipped for it.
    const auto verify = [this](const QString& user, bool forced, int tab) {
        return [this, user, forced, tab] {
            auto* w = verifyView(signIn(user), forced);
            if (tab > 0) w->controller()->changeTab(tab);
            mfatest::settle();
        };
    };
    mfa->setAccount("totp-only", {*fake::base32Decode(fake::MfaFlows::kDemoTotpSecretBase32), {}, {}, {}, {}});
    shot(QStringLiteral("verify_totp_only"), verify(QStringLiteral("totp-only"), false, 0));
    shot(QStringLiteral("verify_tabs_totp"), verify(QStringLiteral("mfa"), false, 0));
    shot(QStringLiteral("verify_tabs_sms"), verify(QStringLiteral("mfa"), false, 1));
    shot(QStringLiteral("verify_tabs_email"), verify(QStringLiteral("mfa"), false, 2));
    shot(QStringLiteral("verify_sms_sent"), [&] {
        auto* w = verifyView(signIn(QStringLiteral("mfa")));
        w->controller()->changeTab(1);
        // Waits for the request to finish, so the picture shows the page after sending and not
        // during it.
        QCoro::waitFor(w->controller()->sendCode());
        mfatest::settle();
    });
    shot(QStringLiteral("verify_forced"), verify(QStringLiteral("mfa"), true, 0));
    shot(QStringLiteral("verify_no_method"), [&] {
        // No sign-in here: a result with nothing but its state set gives the page no verification
        // method to offer.
        AuthFlowResult none;
        none.state = LoginFlowState::mfaVerify;
        verifyView(none, true);
    });
    const auto setup = [this](bool forced, int tab, bool codeStep) {
        return [this, forced, tab, codeStep] {
            auto* w = setupView(signIn(QStringLiteral("mfa-setup")), forced);
            // The QR image arrives after the page is shown. For setup(false, 2, true) the steps
            // are: wait for the image, change to tab 2, send the bind code, settle, picture.
            eventually([&] { return !w->controller()->qrImage().isEmpty(); });
            if (tab > 0) w->controller()->changeTab(tab);
            if (codeStep) QCoro::waitFor(w->controller()->sendBindCode(QStringLiteral("someone@example.com")));
            mfatest::settle();
        };
    };
    shot(QStringLiteral("setup_totp_qr"), setup(false, 0, false));
    shot(QStringLiteral("setup_phone"), setup(false, 1, false));
    shot(QStringLiteral("setup_email_code"), setup(false, 2, true));
    shot(QStringLiteral("setup_forced_qr"), setup(true, 0, false));
    for (auto mode : {doro::ForcedMfaMode::verify, doro::ForcedMfaMode::setup}) {
        shot(mode == doro::ForcedMfaMode::verify ? QStringLiteral("gate_prompt_verify")
                                                 : QStringLiteral("gate_prompt_setup"),
             [&, mode] {
                 clear();
                 // Spawned rather than awaited, so the step goes on to the picture while the
                 // prompt is still open.
                 kit::spawn(doro::MfaGatePromptDialog::show(
                     &host, mode, [] {}, nullptr));
                 mfatest::settle();
             });
    }
    shot(QStringLiteral("forced_logout_confirm"), [&] {
        verifyView(signIn(QStringLiteral("mfa")), true);
        QWidget* logout = host.findChild<QWidget*>(QStringLiteral("mfa.forced.logout"));
        // Inside a lambda a failed ASSERT leaves just the lambda: the case is marked failed, but
        // render still saves its picture.
        ASSERT_NE(logout, nullptr);
        QTest::mouseClick(logout, Qt::LeftButton, {}, logout->rect().center());
        eventually([&] { return host.findChild<QWidget*>(QStringLiteral("mfa.forced.logout.dialog")) != nullptr; });
    });
}

}  // namespace
