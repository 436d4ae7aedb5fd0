/*
 * Binds sign-in methods, reads the authenticator picture and the product list, and deletes the
 * account through the user service, against a manager whose replies are scripted by call name. The
 * sign-in fakes hold a completer for a started attempt, so a test decides when and how it ends.
 * QCoro tasks start running as soon as they are called, which lets a test act between starting a
 * call and awaiting it. Results are then checked in the returned value, in the shared model and in
 * the calls and log lines recorded.
 */
#include "service_fakes.h"

#include "demo_account.h"

#include "shared/common/storage/kv_store.h"
#include "shared/common/storage/user_login_storage.h"

using namespace repostest;
using doro::UserLoginStorage;
using Reply = FakeManager::Reply;

namespace {

class AccountOperationsTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        // A successful binding reads the user again, so this reply has to be scripted before a
        // test binds anything.
        manager->setReply("UserGet", Reply::ok(user("erin")));
    }
};

TEST_F(AccountOperationsTest, ANewerAppleBindingReplacesTheOlder) {
    manager->setReply("AuthBindAppleId", Reply::ok());
    auto flow = [&]() -> QCoro::Task<std::pair<net::ApiResult<bool>, net::ApiResult<bool>>> {
        // Both calls run up to their sign-in wait before anything is awaited, so the attempts
        // overlap although the awaits below come one after the other.
        auto first = userService->bindAppleIDWithResult();
        auto second = userService->bindAppleIDWithResult();
        // The second start cancelled the first one's sign-in.
        EXPECT_EQ(apple.pending.size(), 1);
        // The spaces around the token are deliberate: the request checked below must carry it
        // trimmed.
        apple.pending.first().complete(std::optional<QString>(QStringLiteral("  apple-token  ")));
        auto a = co_await first;
        auto b = co_await second;
        co_return std::pair{a, b};
    };
    const auto [first, second] = QCoro::waitFor(flow());
    EXPECT_FALSE(first.isSuccess);
    EXPECT_EQ(first.message, QStringLiteral("其他登录已完成"));
    EXPECT_TRUE(second.isSuccess);
    const auto binds = manager->calls("AuthBindAppleId");
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(dynamic_cast<const pb::Auth::BindApple&>(*binds[0].requests[0]).id_token(), "apple-token");
    // One refresh for two attempts: the replaced one ends without reading the user.
    EXPECT_EQ(manager->callCount("UserGet"), 1);

    // Cancelled while the sign-in runs: nothing is bound.
    manager->clearCalls();
    auto cancelled = [&]() -> QCoro::Task<net::ApiResult<bool>> {
        auto attempt = userService->bindAppleIDWithResult();
        // The attempt is already waiting for its sign-in here. Awaiting it first would hang, since
        // nothing completes that sign-in.
        userService->cancelAppleBindAttempt();
        co_return co_await attempt;
    };
    const auto c = QCoro::waitFor(cancelled());
    EXPECT_FALSE(c.isSuccess);
    EXPECT_EQ(c.message, QStringLiteral("其他登录已完成"));
    EXPECT_EQ(manager->callCount("AuthBindAppleId"), 0);
}

TEST_F(AccountOperationsTest, GoogleBindingOutcomes) {
    manager->setReply("AuthBindGoogleId", Reply::ok());
    // Runs one whole binding per answer. The last pending completer belongs to the attempt just
    // started, so the answer has to be given after the call and before the await.
    auto answerWith = [&](std::function<void(kit::Completer<std::optional<net::GoogleSignInAccount>>&)> answer) {
        auto flow = [&]() -> QCoro::Task<net::ApiResult<bool>> {
            auto attempt = userService->bindGoogleIDWithResult();
            answer(google.pending.last());
            co_return co_await attempt;
        };
        return QCoro::waitFor(flow());
    };
    const auto canceled = answerWith([](auto& c) {
        c.completeError(std::make_exception_ptr(net::GoogleAuthException(net::GoogleAuthErrorType::canceled, "user")));
    });
    EXPECT_FALSE(canceled.isSuccess);
    // The message is present but empty, so a user's own cancel brings no text to show; the reason
    // alone tells it from other failures.
    EXPECT_EQ(canceled.message, QString());
    EXPECT_EQ(canceled.reason, QStringLiteral("canceled"));

    const auto unavailable = answerWith([](auto& c) {
        c.completeError(
            std::make_exception_ptr(net::GoogleAuthException(net::GoogleAuthErrorType::serviceUnavailable, "down")));
    });
    // Other sign-in errors pass the whole exception text on as the message, while the reason is a
    // fixed code that callers can compare.
    EXPECT_EQ(unavailable.message, QStringLiteral("GoogleAuthException(type: serviceUnavailable, cause: down)"));
    EXPECT_EQ(unavailable.reason, QStringLiteral("google_service_unavailable"));

    const auto noToken = answerWith([](auto& c) { c.complete(std::nullopt); });
    EXPECT_FALSE(noToken.isSuccess);
    // A sign-in that ends without an account fails too, but carries no reason code.
    EXPECT_EQ(noToken.reason, std::nullopt);
    // The count covers all three failed attempts above: none of them got as far as the manager.
    EXPECT_EQ(manager->callCount("AuthBindGoogleId"), 0);

    const auto bound = answerWith([](auto& c) { c.complete(net::GoogleSignInAccount{"g-token", "e@x", "E"}); });
    EXPECT_TRUE(bound.isSuccess);
    EXPECT_EQ(manager->callCount("AuthBindGoogleId"), 1);

    // Without a sign-in service the binding refuses with a message.
    net::UserService bare(*model, *users, client.get(), &fake, doro::KvStore::instance(), {});
    const auto refused = QCoro::waitFor(bare.bindGoogleIDWithResult());
    EXPECT_FALSE(refused.isSuccess);
    // A missing message is turned into an empty one first, so this fails for both.
    EXPECT_FALSE(refused.message.value_or(QString()).isEmpty());
}

TEST_F(AccountOperationsTest, TotpQrImageForms) {
    auto demo = manager->installDemoAccount();
    // The demo account refuses a client without a token; setting the fixed one skips the sign-in
    // steps.
    app.accessToken = QString::fromLatin1(FakeManager::kDemoAccessToken);
    const fake::DemoAccount::QrForm forms[] = {fake::DemoAccount::QrForm::DataUrl,
                                               fake::DemoAccount::QrForm::DoubleEncoded};
    for (auto form : forms) {
        demo->setQrForm(form);
        ASSERT_TRUE(QCoro::waitFor(userService->getMFAQRcode()));
        // These eight bytes are the PNG signature, so the stored picture is the decoded image and
        // not its base64 text, whichever form the manager sent.
        EXPECT_TRUE(userService->totpQrImage().startsWith("\x89PNG\r\n\x1a\n"));
        EXPECT_EQ(model->totpSecret(), "JBFHX9CSUMMI2IFV");
        EXPECT_EQ(model->totpIssuer, "Doro Demo");
    }
    // Neither the secret nor the picture reaches the log.
    const QString all = allLog.join('\n');
    EXPECT_FALSE(all.contains("JBFHX9CSUMMI2IFV"));
    EXPECT_FALSE(all.contains("iVBORw0KG"));

    // Nor a returned test code, nor the code of a phone binding.
    allLog.clear();
    // This service has no dialog to hand a returned test code to, which leaves the log as the
    // place to look for it.
    net::LoginService login(nullptr, *model, *logins, client.get(), &fake, nullptr);
    EXPECT_TRUE(QCoro::waitFor(login.authSendCodeToPhone("86", "13800000002")).isSuccess);
    manager->queueReply("AuthBindPhone", Reply::ok());
    EXPECT_TRUE(QCoro::waitFor(userService->bindPhone("86", "13800000002", "908172")).isSuccess);
    EXPECT_FALSE(allLog.join('\n').contains(fake::DemoAccount::kCode));
    EXPECT_FALSE(allLog.join('\n').contains("908172"));
    // The number does appear, which proves that the calls were logged and that the two checks
    // above did not pass on an empty log.
    EXPECT_TRUE(allLog.join('\n').contains("13800000002"));

    demo->setQrForm(fake::DemoAccount::QrForm::Broken);
    // The loop above left a good picture in place, so the empty image afterwards shows that a
    // failed read clears the old one.
    EXPECT_FALSE(QCoro::waitFor(userService->getMFAQRcode()));
    EXPECT_TRUE(userService->totpQrImage().isEmpty());

    // Padding is restored; text that is not base64 on the second pass fails too.
    EXPECT_EQ(net::UserService::decodeQrImage("aGk"), QByteArray("hi"));
    // The outer layer decodes to text ending in $$, which the second pass must refuse as a whole
    // instead of skipping the bad characters.
    EXPECT_EQ(net::UserService::decodeQrImage(QByteArray("iVBORw0KG$$").toBase64().toStdString()), std::nullopt);
    // The data URL prefix and the spaces around the payload are dropped before decoding.
    EXPECT_EQ(net::UserService::decodeQrImage("data:image/png;base64, aGk= "), QByteArray("hi"));
}

TEST_F(AccountOperationsTest, StripeProductsAreStoredHighestFirstAndAnsweredAsReceived) {
    auto products = std::make_shared<pb::Subscription::StripeProducts>();
    // The prices come in neither rising nor falling order, so the received order and the sorted
    // one cannot be mistaken for each other: 900, 4900, 1900 is stored as 4900, 1900, 900.
    for (int price : {900, 4900, 1900}) {
        auto* p = products->add_products();
        p->set_name("p" + std::to_string(price));
        p->set_default_price(price);
    }
    manager->setReply("GetStripeProductInfo", Reply::ok(products));
    const QString json = QCoro::waitFor(userService->getStripeInfo());
    // The leading p matters: a search for 900 alone would also match inside 4900.
    EXPECT_LT(json.indexOf("p900"), json.indexOf("p4900"));
    EXPECT_LT(json.indexOf("p4900"), json.indexOf("p1900"));
    ASSERT_EQ(model->subscriptionProducts.size(), 3);
    EXPECT_EQ(model->subscriptionProducts.at(0).defaultPrice, 4900);
    EXPECT_EQ(model->subscriptionProducts.at(2).defaultPrice, 900);
    EXPECT_FALSE(userService->stripeLoading());

    // An empty answer keeps the list; a failure answers "error".
    manager->setReply("GetStripeProductInfo", Reply::ok(std::make_shared<pb::Subscription::StripeProducts>()));
    EXPECT_EQ(QCoro::waitFor(userService->getStripeInfo()), "{}");
    EXPECT_EQ(model->subscriptionProducts.size(), 3);
    manager->setReply("GetStripeProductInfo",
                      Reply::envelope("shared.system.internal", "", grpc::StatusCode::INTERNAL));
    EXPECT_EQ(QCoro::waitFor(userService->getStripeInfo()), "error");
    // A plain gRPC error on the link call gives the same word as the enveloped failure of the
    // product call.
    manager->setReply("GetStripePaymentLink", Reply::error(grpc::StatusCode::INVALID_ARGUMENT, "bad"));
    EXPECT_EQ(QCoro::waitFor(userService->getStripeLink("monthly", "Pro")), "error");
}

TEST_F(AccountOperationsTest, DeletionInUseKeepsTheLastLogin) {
    UserLoginStorage::setLastLoginMethod(QStringLiteral("email"));
    UserLoginStorage::setLastLoginAccount(QStringLiteral("erin@example.com"));
    // The in-use key is what selects the subscription message expected below; the detail text and
    // status travel with it.
    manager->setReply("UserDelete",
                      Reply::envelope("shared.resource.in_use", "subscription", grpc::StatusCode::FAILED_PRECONDITION));
    auto failed = QCoro::waitFor(userService->userDelete());
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.message, QStringLiteral("userDeletionFailedHasSubscription"));
    // The account still exists after a refused deletion, so the next sign-in can still offer it.
    EXPECT_EQ(UserLoginStorage::getLastLoginAccount(), QStringLiteral("erin@example.com"));

    manager->setReply("UserDelete", Reply::ok());
    auto done = QCoro::waitFor(userService->userDelete());
    EXPECT_TRUE(done.success);
    EXPECT_EQ(UserLoginStorage::getLastLoginMethod(), std::nullopt);
    EXPECT_EQ(UserLoginStorage::getLastLoginAccount(), std::nullopt);
}

TEST_F(AccountOperationsTest, UnbindAnswersBeforeItsRefreshLands) {
    model->mfaMethods.set(MfaMethods{false, QStringLiteral("old@example.com"), {}});
    manager->setReply("AuthUnbindEmail", Reply::ok());
    // The delay keeps the refresh under way when the unbind returns; with an instant reply the old
    // address might already be gone at the first check.
    manager->setReply("UserGet", Reply::ok(user("erin")).after(std::chrono::milliseconds(200)));
    EXPECT_TRUE(QCoro::waitFor(userService->unbindEmail()));
    EXPECT_EQ(model->mfaMethods().email, "old@example.com");
    // The refresh lands only while the event loop runs, and the scripted user has no e-mail, which
    // empties the field.
    pumpUntil([&] { return model->mfaMethods().email.isEmpty(); });
    EXPECT_EQ(model->mfaMethods().email, "");

    // A binding waits for its refresh.
    manager->setReply("AuthBindEmail", Reply::ok());
    auto bound = user("erin");
    bound->set_email("new@example.com");
    manager->setReply("UserGet", Reply::ok(bound));
    EXPECT_TRUE(QCoro::waitFor(userService->bindEmail("new@example.com", "123456")).isSuccess);
    // No pumping comes before this check, so the new address must have arrived inside the bind
    // call itself.
    EXPECT_EQ(model->mfaMethods().email, "new@example.com");
}

}  // namespace
