/*
 * Builds a working passkey registration stack for tests: a scripted user check, a secure store
 * wrapper that notes written keys, a credential store on files in a directory per test, and the
 * WebAuthnUtil that talks to the fake manager. SetUp() creates the parts from the bottom up,
 * because each upper part is given references or raw pointers to lower ones, and TearDown()
 * releases them the other way round. A test calls register_() and then compares the local rows,
 * the key status in the secure store and the demo account.
 */
#pragma once

#include "service_fakes.h"

#include "demo_account.h"
#include "pump.h"

#include "shared/common/database/database.h"
#include "shared/common/manager/doro_manager.h"
#include "shared/common/storage/secure_store.h"
#include "shared/modules/passkey/credential_store.h"
#include "shared/modules/passkey/software_authenticator.h"
#include "shared/modules/passkey/user_verifier.h"
#include "shared/modules/passkey/web_authn_util.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace passkeytest {

using namespace repostest;
using Reply = FakeManager::Reply;

class ScriptedVerifier : public doro::UserVerifier {
public:
    bool available = true;
    Outcome outcome = Outcome::verified;
    // Counts verify() calls only. A registration that stops because canVerify() answered false
    // therefore adds 0 prompts.
    int prompts = 0;
    QCoro::Task<bool> canVerify() override { co_return available; }
    QCoro::Task<Outcome> verify(QString, QString) override {
        ++prompts;
        co_return outcome;
    }
};

// The real secure store, remembering the keys written through it.
class RecordingSecureStore : public doro::SecureStore {
public:
    explicit RecordingSecureStore(std::unique_ptr<doro::SecureStore> inner) : inner_(std::move(inner)) {}
    // Keys in the order written, noted before the inner write is awaited. A later remove() does
    // not take a key out, so a test can still name a key that was deleted again.
    QStringList written;
    QCoro::Task<Result> read(const QString& key) override { co_return co_await inner_->read(key); }
    QCoro::Task<Result> write(const QString& key, const QString& value) override {
        written << key;
        co_return co_await inner_->write(key, value);
    }
    QCoro::Task<Result> remove(const QString& key) override { co_return co_await inner_->remove(key); }

private:
    std::unique_ptr<doro::SecureStore> inner_;
};

// The registration against the demo manager, which checks what it is sent, with the real
// credential file and the real secure store (this binary runs in its own session bus with an
// unlocked keyring).
class PasskeyRegisterTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        demo = manager->installDemoAccount();
        app.accessToken = QString::fromLatin1(FakeManager::kDemoAccessToken);
        doroManager = std::make_unique<doro::DoroManager>(store.store());
        ASSERT_TRUE(QCoro::waitFor(doroManager->joinManager(QString::fromStdString(manager->address()))));
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                  .filePath(QStringLiteral("passkey-e2e/%1").arg(QString::fromLatin1(info->name())));
        // Nothing deletes this directory after a test, so rows of an earlier run must go before
        // the database opens, or checks such as one row after one registration would count them.
        QDir(dir).removeRecursively();
        databases = doro::makeFileDatabaseFactory(dir);
        credentials = std::make_unique<doro::CredentialStore>(
            databases->database(QString::fromLatin1(doro::CredentialStore::kFileName)));
        auto recording =
            std::make_unique<RecordingSecureStore>(doro::makeKeychainSecureStore(QStringLiteral("doro-passkey-test")));
        // Taken before the move empties `recording`. The object lives as long as `secure`, and
        // this pointer gives access to `written`, which the base type does not offer.
        recorded = recording.get();
        secure = std::move(recording);
        authenticator = std::make_unique<doro::SoftwareAuthenticator>(*credentials, secure.get(), &verifier);
        webAuthn = std::make_unique<doro::WebAuthnUtil>(*model, *authenticator, doroManager.get(), &fake);
        ASSERT_TRUE(QCoro::waitFor(userService->getUserInfo()));
        // Forgets the calls made by the setup, so a later count covers only what the test did.
        manager->clearCalls();
    }
    // Users go before what they use: webAuthn was given the authenticator and doroManager, and the
    // authenticator was given *credentials. The base fixture goes last because its manager and
    // model serve them all. The resets also work on null pointers, as after a SetUp() that stopped
    // at a failed ASSERT.
    void TearDown() override {
        webAuthn.reset();
        authenticator.reset();
        credentials.reset();
        databases.reset();
        doroManager.reset();
        ServicesFixture::TearDown();
    }

    // Drops toasts that other layers put in app.toasts, so a test can compare the whole list
    // exactly.
    QStringList passkeyToasts() const {
        static const QStringList own{QStringLiteral("passkeyAlreadyBindHint"),
                                     QStringLiteral("verificationNotAvailableHint"),
                                     QStringLiteral("passkeyOperationFailed")};
        QStringList out;
        for (const QString& t : app.toasts)
            if (own.contains(t)) out << t;
        return out;
    }
    // Asks by relying party only, so rows of other accounts for the same domain come back too.
    QList<doro::LocalCredential> local() { return QCoro::waitFor(webAuthn->getLocalCredentials(webAuthn->domain())); }
    bool register_() { return QCoro::waitFor(webAuthn->startRegister(*userService)); }
    doro::SecureStore::Status keyStatus(const QString& alias) { return QCoro::waitFor(secure->read(alias)).status; }

    std::shared_ptr<fake::DemoAccount> demo;
    std::unique_ptr<doro::DoroManager> doroManager;
    QString dir;
    std::shared_ptr<doro::DatabaseFactory> databases;
    std::unique_ptr<doro::CredentialStore> credentials;
    std::unique_ptr<doro::SecureStore> secure;
    RecordingSecureStore* recorded = nullptr;
    // The authenticator keeps the address of this member, so a test changes its fields or assigns
    // a fresh value to it.
    ScriptedVerifier verifier;
    std::unique_ptr<doro::SoftwareAuthenticator> authenticator;
    std::unique_ptr<doro::WebAuthnUtil> webAuthn;
};

}  // namespace passkeytest
