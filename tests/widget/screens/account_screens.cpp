// The account-security page beside the rail and each of its dialogs, over the demo account.
#include "account_page_fixture.h"
#include "shots.h"

#include "shared/common/i18n/languages.h"

#include <QLineEdit>

using namespace accounttest;

namespace {

class AccountScreens : public AccountPageFixture {
protected:
    void SetUp() override {
        // Set before the base SetUp() so that any text made there is already in English.
        screens::setLanguage(QStringLiteral("en"));
        AccountPageFixture::SetUp();
    }

    // Accepts the line edit itself or a widget that contains one. Null passes through as null, so
    // the result of a failed find() can be handed straight in.
    static QLineEdit* lineIn(QWidget* w) {
        if (!w) return nullptr;
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e;
        return w->findChild<QLineEdit*>();
    }
    // The clock moves on by a second first, so that whatever it times within that span is over
    // before the picture is taken.
    void shot(const QString& name) {
        clock.advance(1000);
        EXPECT_TRUE(screens::render(&window, QStringLiteral("account"), name)) << name.toStdString();
    }
    // Opens a dialog afresh in each language (its texts are made with it), renders it and closes
    // it again.
    void dialog(const QString& name, const std::function<void()>& open) {
        // The callback starts by closing the dialog left from the previous language. The clock
        // advances once to let that closing finish and again to let the new dialog finish opening.
        EXPECT_TRUE(screens::render(&window, QStringLiteral("account"), name, [&] {
            layer->closeAllDialogs();
            clock.advance(1000);
            settle();
            open();
            clock.advance(1000);
        })) << name.toStdString();
        // The dialog of the last language is still open when render() returns.
        layer->closeAllDialogs();
        clock.advance(1000);
        settle();
        clearToasts();
    }
    // For dialogs that open with a single click. Both parameters are strings, so mind the order:
    // the entry to click comes first, the picture's name second.
    void dialog(const QString& entry, const QString& name) {
        dialog(name, [&] { EXPECT_TRUE(click(entry)) << entry.toStdString(); });
    }
};

TEST_F(AccountScreens, ThePageAndItsDialogs) {
    openPage();
    shot(QStringLiteral("page_bound"));
    dialog(QStringLiteral("account.mfa.switch"), QStringLiteral("dialog_mfa_enable"));
    dialog(QStringLiteral("account.phone.unbind.entry"), QStringLiteral("dialog_unbind_confirm"));
    dialog(QStringLiteral("account.password.change.entry.action"), QStringLiteral("dialog_password_change"));
    dialog(QStringLiteral("account.totp.bind.entry"), QStringLiteral("dialog_bind_totp"));
    // Set just before the deletion dialog, so that the dialog opens on an account with a
    // subscription.
    demo->setHasSubscription(true);
    dialog(QStringLiteral("dialog_deletion"), [&] {
        EXPECT_TRUE(click(QStringLiteral("account.deactivate.entry")));
        // These ten seconds come before the one that the helper adds, 11 000 ms in all, so
        // anything the dialog times within that span has run out before the picture.
        clock.advance(10'000);
    });

    ASSERT_TRUE(click(QStringLiteral("account.username.edit")));
    QLineEdit* field = lineIn(find(QStringLiteral("account.username.input")));
    ASSERT_NE(field, nullptr);
    // With the old name selected, the typed text replaces it; otherwise the keys would add to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("erin_2"));
    shot(QStringLiteral("page_rename_editing"));
    closePage();

    // An account without e-mail and phone: the bind dialogs.
    manager->queueReply("UserGet", FakeManager::Reply::ok([&] {
                            // A copy of the demo user, so clearing the fields leaves the demo
                            // account itself unchanged. The reply is queued before openPage() so
                            // that it is there when the page loads the user.
                            auto u = std::make_shared<pb::User::Info>(demo->user());
                            u->clear_email();
                            u->clear_phone();
                            return u;
                        }()));
    // The model outlives the first page, so its methods are reset by hand before the second one
    // opens.
    model->mfaMethods = MfaMethods{};
    openPage();
    shot(QStringLiteral("page_unbound"));
    dialog(QStringLiteral("dialog_bind_email"), [&] {
        EXPECT_TRUE(click(QStringLiteral("account.email.bind.entry")));
        QTest::keyClicks(lineIn(find(QStringLiteral("account.email.input"))), QStringLiteral("erin@example.com"));
    });
    dialog(QStringLiteral("dialog_bind_phone"), [&] {
        EXPECT_TRUE(click(QStringLiteral("account.phone.bind.entry")));
        QTest::keyClicks(lineIn(find(QStringLiteral("account.phone.input"))), QStringLiteral("13800138000"));
    });
    // Opened without the helper, because this dialog is left through its own cancel button and has
    // a sign-in waiting behind it.
    ASSERT_TRUE(click(QStringLiteral("account.google.bind.entry")));
    shot(QStringLiteral("dialog_bind_waiting"));
    ASSERT_TRUE(click(QStringLiteral("account.bind.waiting.cancel")));
    // Ends each sign-in still waiting with an empty optional, meaning no account, so that no
    // coroutine is left suspended on it when the test ends.
    for (auto& pending : google.pending) pending.complete(std::optional<net::GoogleSignInAccount>());
    settle();
}

}  // namespace
