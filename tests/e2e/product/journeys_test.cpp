// User journeys through the product, each ending on what a user would check: the store file, the
// secure store and the demo manager's record of calls.
#include "product_fixture.h"

#include "engine/engine.h"
#include "engine/plugin_registrar.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkDatagram>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QUdpSocket>
#include <QWidgetAction>

#include <algorithm>

namespace product {

namespace {

// Drives the running product through its widgets, found by object name, and checks what each
// journey leaves in the store file, the secure store and the demo manager's call record. The
// journeys share the fixture's app, manager and artifacts, begin at the sign-in page or already
// signed in, and close with finishJourney. Page changes and requests arrive later than the click
// that causes them, so most checks poll with waitUntil or waitFor. Where a later step depends on a
// result the check is an ASSERT, which leaves the test body at once, so finishJourney is not
// reached then.
class Journey : public ProductTest {};

TEST_F(Journey, FirstStartSignInByPasswordReachesHome) {
    startOnSignIn();
    app->screenshot(QStringLiteral("sign_in"));
    signInByPassword(QString::fromLatin1(Demo::kUser), QString::fromLatin1(Demo::kPassword));
    ASSERT_NE(app->waitFor(QStringLiteral("page.home")), nullptr);
    app->screenshot(QStringLiteral("home"));

    // The session is in the secure store, not in the store file; the manager saw a password flow.
    ASSERT_TRUE(app->waitUntil([&] { return app->secureValue(QStringLiteral("accessToken")).has_value(); }));
    // The wait before this has to be fatal, because dereferencing an empty optional is undefined.
    // The refresh token is compared as an optional instead, so a missing one simply fails that
    // check.
    EXPECT_EQ(*app->secureValue(QStringLiteral("accessToken")), Demo::accessToken(QStringLiteral("password")));
    EXPECT_EQ(app->secureValue(QStringLiteral("refreshToken")), QString::fromLatin1(Demo::kRefreshToken));
    ASSERT_TRUE(app->waitUntil([&] { return storeText(QStringLiteral("last_connection")) == manager->address(); }));
    // Absence from the store file is checked only after the tokens have reached the secure store.
    // Checked earlier, it would also hold when nothing had been saved yet.
    EXPECT_FALSE(app->store().contains(QStringLiteral("accessToken")));
    EXPECT_FALSE(app->store().contains(QStringLiteral("refreshToken")));
    EXPECT_TRUE(app->waitUntil([&] { return manager->callCount(QStringLiteral("AuthFlowInit")) >= 1; }));
    // Home's first requests carry the new session.
    EXPECT_TRUE(app->waitUntil([&] { return manager->calls().contains(QStringLiteral("ClientListNetworks auth")); }));
    // Home asks for the signed-in user once it is ready (after its network list).
    EXPECT_TRUE(app->waitUntil([&] {
        // Both positions come from one copy of the list, so a call arriving in between cannot skew
        // them. With UserGet at 0 and ClientListNetworks at 1, 0 > 1 is false and the wait goes
        // on; a second UserGet at 2 gives 2 > 1 and ends it. That is why the last UserGet is
        // compared with the first network list.
        const QStringList calls = manager->calls();
        return calls.lastIndexOf(QStringLiteral("UserGet auth")) >
               calls.indexOf(QStringLiteral("ClientListNetworks auth"));
    })) << manager->calls().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(app->logs().isEmpty());
    finishJourney(*app, *artifacts, QStringLiteral("first start, sign in by password"));
}

TEST_F(Journey, SignInByCode) {
    startOnSignIn();
    app->type(QStringLiteral("login.email.input"), QString::fromLatin1(Demo::kEmail));
    app->click(QStringLiteral("login.code.get.button"));
    // The terms prompt is optional here: it gets up to 3 seconds to appear, and its absence is no
    // failure. The code input awaited next is what proves that the flow went on.
    if (app->waitUntil([&] { return app->findVisible(QStringLiteral("login.privacy.agree")) != nullptr; }, 3000))
        app->click(QStringLiteral("login.privacy.agree"));
    ASSERT_NE(app->waitFor(QStringLiteral("login.code.input")), nullptr);
    app->screenshot(QStringLiteral("code_input"));
    app->type(QStringLiteral("login.code.input"), QString::fromLatin1(Demo::kCode));
    ASSERT_NE(app->waitFor(QStringLiteral("page.home")), nullptr);

    ASSERT_TRUE(app->waitUntil([&] { return app->secureValue(QStringLiteral("accessToken")).has_value(); }));
    // The demo account hands out tokens of its set credential type ("password" unless a test sets one).
    EXPECT_EQ(*app->secureValue(QStringLiteral("accessToken")), Demo::accessToken(QStringLiteral("password")));
    // The counts are exact: a second challenge or verify already on record would keep its
    // condition false until the wait runs out.
    EXPECT_TRUE(app->waitUntil([&] { return manager->callCount(QStringLiteral("AuthFlowGetChallenge")) == 1; }));
    EXPECT_TRUE(app->waitUntil([&] { return manager->callCount(QStringLiteral("AuthFlowVerify")) == 1; }));
    EXPECT_FALSE(app->store().contains(QStringLiteral("accessToken")));
    finishJourney(*app, *artifacts, QStringLiteral("sign in by code"));
}

TEST_F(Journey, SignInWithTotp) {
    startOnSignIn();
    signInByPassword(QString::fromLatin1(Demo::kMfaUser), QString::fromLatin1(Demo::kPassword));
    ASSERT_NE(app->waitFor(QStringLiteral("mfa.verify.module")), nullptr);
    // The tab is clicked only when it is on show; without it the code input is expected to be
    // there already.
    if (QWidget* tab = app->findVisible(QStringLiteral("mfa.verify.tab.totp"))) app->click(tab);
    app->screenshot(QStringLiteral("mfa_verify"));
    // A TOTP code holds only for a short time step, so it is worked out from the current clock
    // right before it is typed, not at the start of the test.
    const QString code =
        Demo::totpCode(QString::fromLatin1(Demo::kTotpSecretBase32), QDateTime::currentSecsSinceEpoch());
    artifacts->addSecret(code);
    app->type(QStringLiteral("mfa.verify.code.input"), code);
    ASSERT_NE(app->waitFor(QStringLiteral("page.home")), nullptr);

    EXPECT_TRUE(app->waitUntil([&] { return manager->callCount(QStringLiteral("AuthFlowMfaVerify")) == 1; }));
    ASSERT_TRUE(app->waitUntil([&] { return app->secureValue(QStringLiteral("accessToken")).has_value(); }));
    EXPECT_FALSE(app->store().contains(QStringLiteral("accessToken")));
    finishJourney(*app, *artifacts, QStringLiteral("sign in with TOTP"));
}

TEST_F(Journey, RenameTheAccount) {
    startSignedIn();
    openRail(QStringLiteral("home.nav.more_settings"));
    app->click(QStringLiteral("settings.account.entry"));
    ASSERT_NE(app->waitFor(QStringLiteral("account.page")), nullptr);
    app->click(QStringLiteral("account.username.edit"));
    app->type(QStringLiteral("account.username.input"), QStringLiteral("Erin"));
    app->click(QStringLiteral("account.username.save"));
    // The row shows the new name (its label carries the value for readers).
    auto shownName = [&] {
        // The label is looked up again on every poll, so no pointer to a replaced widget is kept.
        // A missing label reads as an empty string, which never equals the new name, so the wait
        // goes on and the failure message stays printable.
        auto* label = qobject_cast<QLabel*>(app->find(QStringLiteral("account.username.value")));
        return label ? label->text() : QString();
    };
    ASSERT_TRUE(app->waitUntil([&] { return shownName() == QStringLiteral("Erin"); })) << shownName().toStdString();
    app->screenshot(QStringLiteral("renamed"));
    EXPECT_TRUE(app->waitUntil([&] { return manager->calls().contains(QStringLiteral("UserRename auth")); }));
    finishJourney(*app, *artifacts, QStringLiteral("account rename"));
}

// The account's e-mail is replaced by one bound with its code, then the password is changed: the
// session ends on the sign-in page and the new password signs in.
TEST_F(Journey, BindAnEmailThenChangeThePassword) {
    const QString newPassword = QStringLiteral("erin$pass1");
    artifacts->addSecret(newPassword);
    startSignedIn();
    openRail(QStringLiteral("home.nav.more_settings"));
    app->click(QStringLiteral("settings.account.entry"));
    ASSERT_NE(app->waitFor(QStringLiteral("account.email.unbind.entry")), nullptr);
    app->click(QStringLiteral("account.email.unbind.entry"));
    app->click(QStringLiteral("account.unbind.confirm"));
    // The row changing from unbind to bind shows that the old address is gone. The bind entry
    // cannot be clicked before that.
    ASSERT_NE(app->waitFor(QStringLiteral("account.email.bind.entry")), nullptr);
    app->click(QStringLiteral("account.email.bind.entry"));
    app->type(QStringLiteral("account.email.input"), QStringLiteral("erin@example.com"));
    app->click(QStringLiteral("account.email.code.send"));
    // The code is typed only once the manager has recorded the request to send it, so the bind
    // that follows belongs to a code that was asked for.
    ASSERT_TRUE(app->waitUntil([&] { return manager->callCount(QStringLiteral("AuthSendCodeToEmail")) == 1; }));
    app->type(QStringLiteral("account.email.code.input"), QString::fromLatin1(Demo::kCode));
    app->click(QStringLiteral("account.email.bind.submit"));
    EXPECT_TRUE(app->waitUntil([&] { return manager->calls().contains(QStringLiteral("AuthUnbindEmail auth")); }));
    ASSERT_TRUE(app->waitUntil([&] { return manager->calls().contains(QStringLiteral("AuthBindEmail auth")); }));
    // Bound again: the row offers to unbind the new address.
    ASSERT_NE(app->waitFor(QStringLiteral("account.email.unbind.entry")), nullptr);
    app->screenshot(QStringLiteral("email_bound"));

    app->click(QStringLiteral("account.password.change.entry.action"));
    app->type(QStringLiteral("account.password.old.input"), QString::fromLatin1(Demo::kPassword));
    // The same submit button serves two steps. The first press hands in the old password, and only
    // then does the field for the new one appear; the second press hands in the new password with
    // its confirmation.
    app->click(QStringLiteral("account.password.submit"));
    ASSERT_NE(app->waitFor(QStringLiteral("account.password.new.input")), nullptr);
    app->type(QStringLiteral("account.password.new.input"), newPassword);
    app->type(QStringLiteral("account.password.confirm.input"), newPassword);
    app->click(QStringLiteral("account.password.submit"));
    ASSERT_NE(app->waitFor(QStringLiteral("page.login"), 20000), nullptr);
    EXPECT_TRUE(app->waitUntil([&] { return manager->callCount(QStringLiteral("AuthPasswordFlowComplete")) == 1; }));
    // The page can change before the secure store does, so the removal of the token is polled too.
    // It must be gone here for its return after the next sign-in to mean anything.
    EXPECT_TRUE(app->waitUntil([&] { return !app->secureValue(QStringLiteral("accessToken")).has_value(); }));

    // The sign-in page offers the account just used; its new password signs in.
    ASSERT_NE(app->waitFor(QStringLiteral("login.lastlogin.section")), nullptr);
    app->type(QStringLiteral("login.lastlogin.password"), newPassword);
    app->click(QStringLiteral("login.lastlogin.submit"));
    if (app->waitUntil([&] { return app->findVisible(QStringLiteral("login.privacy.agree")) != nullptr; }, 3000))
        app->click(QStringLiteral("login.privacy.agree"));
    ASSERT_NE(app->waitFor(QStringLiteral("page.home"), 20000), nullptr);
    EXPECT_TRUE(app->waitUntil([&] { return app->secureValue(QStringLiteral("accessToken")).has_value(); }));
    finishJourney(*app, *artifacts, QStringLiteral("bind an e-mail, change the password"));
}

TEST_F(Journey, Devices) {
    startSignedIn();
    openRail(QStringLiteral("home.nav.login_devices"));
    ASSERT_NE(app->waitFor(QStringLiteral("device.list")), nullptr);
    // The demo's laptop and phone, and this computer, which joined when it signed in.
    auto shownCards = [&] {
        // findChildren also returns hidden widgets, so cards that are not on show are dropped
        // before anything is counted.
        QList<QWidget*> cards;
        for (QWidget* card : app->window()->findChildren<QWidget*>(QStringLiteral("device.item")))
            if (card->isVisible()) cards << card;
        return cards;
    };
    // The name is read from the accessible name of the child widget. A card without that child
    // gives an empty string and so matches no device.
    auto nameOf = [](QWidget* card) {
        QWidget* name = card->findChild<QWidget*>(QStringLiteral("device.item.name"));
        return name ? name->accessibleName() : QString();
    };
    QWidget* phone = nullptr;
    ASSERT_TRUE(app->waitUntil([&] {
        // The pointer is cleared on each poll, since the list may have been rebuilt and a card
        // found earlier may no longer exist. The wait ends only when one and the same pass sees
        // three cards and the phone among them, so the pointer used below is from the latest pass.
        phone = nullptr;
        const QList<QWidget*> cards = shownCards();
        for (QWidget* card : cards)
            if (nameOf(card) == QLatin1String("Phone")) phone = card;
        return cards.size() == 3 && phone;
    }));
    app->screenshot(QStringLiteral("devices"));
    QWidget* more = phone->findChild<QWidget*>(QStringLiteral("device.item.more"));
    ASSERT_NE(more, nullptr);
    app->click(more);
    app->click(QStringLiteral("device.menu.delete"));
    app->click(QStringLiteral("device.delete.confirm"));
    ASSERT_TRUE(app->waitUntil([&] { return manager->calls().contains(QStringLiteral("DeviceUnbind auth")); }));
    EXPECT_TRUE(app->waitUntil([&] {
        const QList<QWidget*> cards = shownCards();
        // Both halves are needed. Two cards alone would also pass if the laptop had been removed,
        // and a missing phone alone would also pass while the list is empty during a reload.
        return cards.size() == 2 && std::none_of(cards.begin(), cards.end(),
                                                 [&](QWidget* c) { return nameOf(c) == QLatin1String("Phone"); });
    }));
    app->screenshot(QStringLiteral("device_deleted"));
    finishJourney(*app, *artifacts, QStringLiteral("devices"));
}

TEST_F(Journey, FeedbackWithAScreenshotAndLogs) {
    startSignedIn();
    openRail(QStringLiteral("home.nav.more_settings"));
    app->click(QStringLiteral("settings.feedback.entry"));
    ASSERT_NE(app->waitFor(QStringLiteral("feedback.panel")), nullptr);
    app->click(QStringLiteral("feedback.type.fault"));
    const QString description = QStringLiteral("The tunnel drops after a minute.");
    app->type(QStringLiteral("feedback.description.input"), description);

    // Screenshots come through the host's file dialog, as a person picks them: the name typed
    // into the dialog's name field, then Open.
    const auto pick = [&](const QString& path) {
        app->click(QStringLiteral("feedback.upload.screenshot.button"));
        QFileDialog* dialog = nullptr;
        if (!app->waitUntil([&] {
                return (dialog = qobject_cast<QFileDialog*>(
                            app->findVisible(QStringLiteral("file_selector.dialog")))) != nullptr;
            }))
            return false;
        // This is the object name Qt's own widget file dialog gives its name field. A native
        // system dialog has no such child, and the pick would then fail here.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) return false;
        name->setText(path);
        // accept is protected in QFileDialog but public in QDialog, hence the cast. The call is
        // virtual, so the file dialog's own handling of the typed name still runs.
        static_cast<QDialog*>(dialog)->accept();  // as the dialog's Open button does
        return app->waitGone(QStringLiteral("file_selector.dialog"));
    };

    // Nothing of a page reaches past the side panel's right edge (the side panel is narrow).
    const auto cutAtTheRight = [&] {
        QWidget* panel = app->findVisible(QStringLiteral("feedback.panel"));
        QStringList cut;
        if (!panel) return std::string("no panel");
        for (QWidget* w : panel->findChildren<QWidget*>())
            if (w->isVisible() && w->mapTo(panel, QPoint(w->width(), 0)).x() > panel->width())
                cut << QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
        return cut.join(QStringLiteral(", ")).toStdString();
    };
    EXPECT_EQ(cutAtTheRight(), "");

    // One over the 5 MiB limit is refused before anything is sent.
    const QString tooLarge = artifacts->dir() + QStringLiteral("/too_large.png");
    {
        // The size is 5 * 1024 * 1024 + 1 = 5,242,881 bytes, one past the limit. The file holds no
        // image data, only length, and the length is what the expected error is about. The inner
        // scope closes it before the dialog picks it.
        QFile f(tooLarge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(5 * 1024 * 1024 + 1));
    }
    ASSERT_TRUE(pick(tooLarge));
    EXPECT_NE(app->waitFor(QStringLiteral("feedback.upload.screenshot.size.error")), nullptr);
    app->screenshot(QStringLiteral("feedback_too_large"));
    // Nothing signals that an upload did not happen, so a short pause gives a wrongly started one
    // time to reach the manager before the count is read.
    app->settle(300);
    EXPECT_EQ(manager->callCount(QStringLiteral("UploadFile")), 0);

    const QString shot = artifacts->dir() + QStringLiteral("/screenshot.png");
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(shot));
    ASSERT_TRUE(pick(shot));
    ASSERT_TRUE(app->waitUntil([&] { return manager->callCount(QStringLiteral("UploadFile")) >= 1; }));

    app->click(QStringLiteral("feedback.upload.log.button"));
    app->click(QStringLiteral("feedback.upload.log.confirm"));
    app->click(QStringLiteral("feedback.submit.button"));
    ASSERT_TRUE(app->waitUntil([&] { return manager->callCount(QStringLiteral("CreateFeedback")) == 1; }));
    app->screenshot(QStringLiteral("feedback_sent"));
    // One upload is the screenshot and the other the log; the refused file must not have added a
    // third. The count is read after CreateFeedback is on record, when both attachments should
    // have been sent.
    EXPECT_EQ(manager->callCount(QStringLiteral("UploadFile")), 2);

    // The manager holds the screenshot as it was and a log text without the session's tokens.
    QStringList uploads;
    ASSERT_TRUE(app->waitUntil([&] {
        uploads = QDir(artifacts->dir()).entryList({QStringLiteral("manager-calls.txt-upload-*.bin")}, QDir::Files);
        return uploads.size() == 2;
    })) << uploads.join(QLatin1Char(' ')).toStdString();
    QFile original(shot);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray shotBytes = original.readAll();
    QByteArray logText;
    bool shotHeld = false;
    // The two files are told apart by content, not by name or order: the one equal to the saved
    // screenshot byte for byte is the screenshot, the other is taken as the log.
    for (const QString& name : uploads) {
        QFile f(artifacts->dir() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        if (bytes == shotBytes) shotHeld = true;
        else logText = bytes;
    }
    EXPECT_TRUE(shotHeld);
    // This also backs the three checks below: an empty log would contain no token or password
    // either, so the text must first prove to be a real log.
    EXPECT_TRUE(logText.contains("[INFO]")) << logText.left(200).toStdString();
    EXPECT_FALSE(logText.contains(Demo::accessToken(QStringLiteral("password")).toUtf8()));
    EXPECT_FALSE(logText.contains(Demo::kRefreshToken));
    EXPECT_FALSE(logText.contains(Demo::kPassword));

    // The list shows it; its detail previews the screenshot, downloaded from the manager.
    app->click(QStringLiteral("feedback.submit.success.confirm"));
    ASSERT_TRUE(app->waitGone(QStringLiteral("feedback.submit.success.dialog")));
    app->click(QStringLiteral("feedback.panel.my_feedback"));
    ASSERT_NE(app->waitFor(QStringLiteral("feedback.my_feedback.list")), nullptr);
    QWidget* sent = nullptr;
    ASSERT_TRUE(app->waitUntil([&] {
        // Only a visible item whose accessible name equals the whole description counts, so
        // neither a hidden row nor another feedback entry can be opened by mistake.
        for (QWidget* item : app->window()->findChildren<QWidget*>(QStringLiteral("feedback.my_feedback.item")))
            if (auto* text = item->findChild<QWidget*>(QStringLiteral("feedback.my_feedback.item.content"));
                item->isVisible() && text && text->accessibleName() == description)
                sent = item;
        return sent != nullptr;
    })) << app->textOf(QStringLiteral("feedback.my_feedback.list")).toStdString();
    app->screenshot(QStringLiteral("feedback_list"));
    EXPECT_EQ(cutAtTheRight(), "");
    app->click(sent);
    ASSERT_NE(app->waitFor(QStringLiteral("feedback.my_feedback.attachments.view")), nullptr);
    EXPECT_TRUE(app->textOf(QStringLiteral("feedback.detail.page")).contains(description));
    app->screenshot(QStringLiteral("feedback_detail"));
    EXPECT_EQ(cutAtTheRight(), "");
    // The detail page may already have fetched the file, so the count before the click is the
    // baseline, and the preview has to add to it.
    const int downloadsBefore = manager->callCount(QStringLiteral("DownloadFile"));
    app->click(QStringLiteral("feedback.my_feedback.attachments.view"));
    ASSERT_NE(app->waitFor(QStringLiteral("feedback.preview.dialog")), nullptr);
    EXPECT_NE(app->waitFor(QStringLiteral("feedback.preview.image")), nullptr);
    // The loading mark must be gone before the failure marks are checked. While the download is
    // still running their absence would prove nothing.
    EXPECT_TRUE(app->waitGone(QStringLiteral("feedback.preview.loading")));
    EXPECT_EQ(app->findVisible(QStringLiteral("feedback.preview.failed")), nullptr);
    EXPECT_EQ(app->findVisible(QStringLiteral("feedback.preview.notfound")), nullptr);
    EXPECT_TRUE(app->waitUntil([&] { return manager->callCount(QStringLiteral("DownloadFile")) > downloadsBefore; }));
    app->screenshot(QStringLiteral("feedback_preview"));
    app->click(QStringLiteral("feedback.preview.close"));
    EXPECT_TRUE(app->waitGone(QStringLiteral("feedback.preview.dialog")));
    finishJourney(*app, *artifacts, QStringLiteral("feedback with a screenshot and logs"));
}

TEST_F(Journey, LanguageSwitch) {
    startSignedIn();
    openRail(QStringLiteral("home.nav.more_settings"));
    app->click(QStringLiteral("settings.language.entry"));
    app->click(QStringLiteral("settings.language.option.en"));
    // Switching to English and then to Chinese makes at least one real change whatever the
    // language was at the start: if it was already English, this wait could pass at once, but the
    // later one could not. The steps find widgets by object name, so the changed texts do not
    // disturb them.
    ASSERT_TRUE(app->waitUntil([&] { return storeText(QStringLiteral("selected_language")) == "en"; }));
    app->screenshot(QStringLiteral("english"));
    app->click(QStringLiteral("settings.language.entry"));
    app->click(QStringLiteral("settings.language.option.zh"));
    ASSERT_TRUE(app->waitUntil([&] { return storeText(QStringLiteral("selected_language")) == "zh"; }));
    app->screenshot(QStringLiteral("chinese"));
    finishJourney(*app, *artifacts, QStringLiteral("language switch"));
}

TEST_F(Journey, Logout) {
    startSignedIn();
    // The token has to be seen before the logout, otherwise its absence afterwards could just mean
    // that it was never stored.
    ASSERT_TRUE(app->waitUntil([&] { return app->secureValue(QStringLiteral("accessToken")).has_value(); }));
    openRail(QStringLiteral("home.nav.more_settings"));
    app->click(QStringLiteral("settings.logout.entry"));
    app->click(QStringLiteral("settings.logout.confirm"));
    ASSERT_NE(app->waitFor(QStringLiteral("page.login")), nullptr);
    EXPECT_TRUE(app->waitUntil([&] { return !app->secureValue(QStringLiteral("accessToken")).has_value(); }));
    EXPECT_FALSE(app->secureValue(QStringLiteral("refreshToken")).has_value());
    EXPECT_FALSE(app->store().contains(QStringLiteral("accessToken")));
    EXPECT_TRUE(app->waitUntil([&] { return manager->calls().contains(QStringLiteral("AuthLogout auth")); }));
    finishJourney(*app, *artifacts, QStringLiteral("logout"));
}

TEST_F(Journey, SwitchToASecondManager) {
    // The second manager runs beside the fixture's own under a separate name and keeps its own
    // call record, which lets the end of the test tell which of the two served the sign-in.
    DemoManager second(*artifacts, QStringLiteral("manager2"));
    ASSERT_TRUE(second.start());
    startOnSignIn();
    app->click(QStringLiteral("login.manager.switch"));
    if (app->waitUntil([&] { return app->findVisible(QStringLiteral("login.privacy.agree")) != nullptr; }, 3000))
        app->click(QStringLiteral("login.privacy.agree"));
    ASSERT_NE(app->waitFor(QStringLiteral("page.config_manager")), nullptr);
    app->type(QStringLiteral("config.address.input"), second.address());
    app->click(QStringLiteral("config.confirm"));
    ASSERT_NE(app->waitFor(QStringLiteral("page.login")), nullptr);
    // The sign-in page is built again from the second manager's configuration.
    ASSERT_TRUE(app->waitUntil([&] { return second.callCount(QStringLiteral("GetGlobalConfiguration")) >= 1; }));
    // The recorded request shows only that the configuration was asked for. The pause gives the
    // page time to be rebuilt from the answer, so that signInByPassword does not type into widgets
    // about to be replaced.
    app->settle(500);
    signInByPassword(QString::fromLatin1(Demo::kUser), QString::fromLatin1(Demo::kPassword));
    ASSERT_NE(app->waitFor(QStringLiteral("page.home")), nullptr);
    EXPECT_EQ(storeText(QStringLiteral("last_connection")), second.address());
    EXPECT_TRUE(app->waitUntil([&] { return second.callCount(QStringLiteral("AuthFlowInit")) >= 1; }));
    // Zero calls on the first manager show that the sign-in went to the new address only, not to
    // both.
    EXPECT_EQ(manager->callCount(QStringLiteral("AuthFlowInit")), 0);
    finishJourney(*app, *artifacts, QStringLiteral("switch to a second manager"));
}

// Connect and disconnect through the panel against the demo peer (a WireGuard peer with a UDP
// echo in a namespace beside this test's own): connected with the timer running, a datagram to
// the echo answered through the tunnel, and after the disconnect no interface, socket or service
// file is left.
TEST_F(Journey, ConnectThroughThePanelAndDisconnect) {
    const std::optional<DemoPeer> peer = demoPeer();
    // The skip comes before the sign-in, so a machine without the peer spends no time on the steps
    // before the tunnel.
    if (!peer) GTEST_SKIP() << "needs the demo peer (root, /dev/net/tun)";
    startSignedIn();
    connectThroughThePanel();
    // An ASSERT inside a helper leaves only that helper. This check ends the test too, so that a
    // failed connect is not followed by tunnel steps that cannot work.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(app->waitUntil([&] { return manager->callCount(QStringLiteral("ClientConnectTunnel")) >= 1; }));
    app->screenshot(QStringLiteral("connected"));
    EXPECT_TRUE(echoesThroughTheTunnel(*peer));

    // A node switch from the tray: its menu opens on a right click of the icon, and a click on
    // the second node of the network's node submenu moves the connection there. Choices wait
    // out the 3 s after a connect tap.
    app->settle(3500);
    // Plug-in objects live under the engine's plug-in owner, which every registrar names.
    QObject* plugins = app->window()->engine()->registrarForPlugin(QStringLiteral("journey"))->owner();
    auto* icon = plugins->findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    const int streamsBefore = manager->callCount(QStringLiteral("ClientConnectTunnel"));
    // The signal is emitted directly, so the journey needs no desktop tray to click on; slots
    // connected to it run as for a real right click.
    emit icon->activated(QSystemTrayIcon::Context);
    QMenu* menu = nullptr;
    ASSERT_TRUE(app->waitUntil([&] {
        // An open menu is a top-level window of its own, so it is searched for among the
        // application's windows.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("menudock.menu") && w->isVisible()) menu = qobject_cast<QMenu*>(w);
        return menu != nullptr;
    }));
    auto* nodes = menu->findChild<QMenu*>(QStringLiteral("menudock.submenu.node_selection"));
    ASSERT_NE(nodes, nullptr);
    // popup returns at once, unlike exec, so the test can go on to look for the row and click it.
    nodes->popup(menu->geometry().topRight());
    QWidget* second = nullptr;
    ASSERT_TRUE(app->waitUntil([&] {
        for (QAction* a : nodes->actions()) {
            auto* row = qobject_cast<QWidgetAction*>(a);
            // The row is chosen by its key, not by its text or position, and the wait also
            // requires its widget to be visible, since it is about to be clicked.
            if (row && a->property("menudockItem").toMap().value(QStringLiteral("key")) ==
                           QLatin1String("node_net-office_node-2"))
                second = row->defaultWidget();
        }
        return second && second->isVisible();
    }));
    app->click(second);
    // The switch is proved in steps: a call beyond the earlier count, the new node's name on the
    // card, the running timer, and last an echo. The echo matters most, as the card could show the
    // new node while no traffic passes.
    EXPECT_TRUE(app->waitUntil(
        [&] { return manager->callCount(QStringLiteral("ClientConnectTunnel")) > streamsBefore; }, 30000));
    EXPECT_TRUE(app->waitUntil(
        [&] {
            QWidget* node = app->findVisible(QStringLiteral("connection.card.node"));
            return node && node->accessibleName() == QLatin1String("Tokyo 2");
        },
        30000));
    ASSERT_NE(app->waitFor(QStringLiteral("connection.stopwatch"), 30000), nullptr);
    app->screenshot(QStringLiteral("switched_from_the_tray"));
    EXPECT_TRUE(echoesThroughTheTunnel(*peer)) << "no traffic after the node switch";

    disconnectThroughThePanel();
    app->screenshot(QStringLiteral("disconnected"));
    finishJourney(*app, *artifacts, QStringLiteral("connect and disconnect"));
}

}  // namespace
}  // namespace product
