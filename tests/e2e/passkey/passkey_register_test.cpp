/*
 * Tests registration from the challenge to the stored key against the demo manager. A success is
 * checked in the local row, the secure store, the manager's account and the model, and then a
 * table of refusals shows that an earlier passkey survives each failed attempt. The last two tests
 * cover the removal of a refused attempt's key and the local lookups, renames and deletes. The
 * fixture's prompt count and recorded keys show how far an attempt got.
 */
#include "passkey_fixture.h"

using namespace passkeytest;

namespace {

TEST_F(PasskeyRegisterTest, APasskeyIsMadeVerifiedByTheManagerAndListed) {
    ASSERT_TRUE(register_()) << app.toasts.join(", ").toStdString();
    EXPECT_EQ(verifier.prompts, 1);
    const auto rows = local();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].rpId, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(doro::WebAuthnUtil::accountIdFromCredential(rows[0]), QStringLiteral("demo-account"));
    EXPECT_TRUE(rows[0].keyPairAlias.startsWith(QLatin1String("webauthn-prefix-")));
    // The manager kept the credential it checked, and the refreshed user lists it.
    ASSERT_EQ(demo->user().passkeys_size(), 1);
    // The manager's id and the local row are compared in text form, which is also the form the
    // model lists.
    EXPECT_EQ(QString::fromStdString(demo->user().passkeys(0).credential_id()), rows[0].credentialIdText());
    ASSERT_EQ(model->passkeys.value().size(), 1);
    EXPECT_EQ(model->passkeys.value()[0].credentialId, rows[0].credentialIdText());

    // The private key is in the secure store only: never in a log line, never in the file.
    const auto key = QCoro::waitFor(secure->read(rows[0].keyPairAlias));
    ASSERT_EQ(key.status, doro::SecureStore::Status::ok);
    // The searches below use the first 40 characters of this text and the last 32 bytes of its
    // decoded form, so the value has to be long enough for both.
    ASSERT_GT(key.value.size(), 100);
    for (const QString& line : allLog) EXPECT_FALSE(line.contains(key.value.left(40))) << line.toStdString();
    QFile file(QDir(dir).filePath(QStringLiteral("webauthn.db")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    // The secure store holds the key as Base64 text, so it is decoded first and the file is
    // searched for raw bytes.
    EXPECT_FALSE(contents.contains(QByteArray::fromBase64(key.value.toLatin1()).right(32)));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file.fileName()).constData(), &st), 0);
    // The mask keeps the permission bits: the owner may read and write, while group and others get
    // nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second binding of this computer is refused before anything is made.
    app.toasts.clear();
    EXPECT_FALSE(register_());
    EXPECT_EQ(app.toasts, QStringList{QStringLiteral("passkeyAlreadyBindHint")});
    // Still 1 from the first registration: the refusal comes before the user is asked.
    EXPECT_EQ(verifier.prompts, 1);
    EXPECT_EQ(local().size(), 1);
}

TEST_F(PasskeyRegisterTest, ARefusalLeavesNothingButWhatExistedBefore) {
    ASSERT_TRUE(register_());
    const doro::LocalCredential earlier = local().at(0);
    // This computer's passkey is gone from the account, so a new binding may start.
    model->passkeys.assign({});

    struct Case {
        const char* name;
        // Runs inside the loop after the resets, not while the table is built, so each change
        // belongs to its own attempt.
        std::function<void()> arrange;
        // Compared with passkeyToasts(), so an empty list means that none of its three messages
        // was shown.
        QStringList toasts;
        int prompts;  // prompts this attempt adds
    };
    const Case cases[] = {
        {"manager refuses",
         [&] { manager->queueReply("AuthBindPasskey", Reply::envelope("shared.auth.passkey.verification_failed")); },
         {},
         1},
        {"verification denied", [&] { verifier.outcome = doro::UserVerifier::Outcome::cancelled; }, {}, 1},
        {"verification unavailable at the prompt",
         [&] { verifier.outcome = doro::UserVerifier::Outcome::unavailable; },
         {QStringLiteral("verificationNotAvailableHint")},
         1},
        {"no user verification",
         [&] { verifier.available = false; },
         {QStringLiteral("verificationNotAvailableHint")},
         0},
        {"challenge names another site",
         [&] {
             auto challenge = std::make_shared<pb::Auth::PasskeyChallenge>();
             challenge->set_session_id("s");
             challenge->set_data(R"({"publicKey":{"rp":{"id":"evil.example"},"challenge":"Y2hhbGxlbmdl"}})");
             manager->queueReply("AuthGetPasskeyBindChallenge", Reply::ok(challenge));
         },
         {QStringLiteral("passkeyOperationFailed")},
         0},
        {"options without a challenge",
         [&] {
             auto challenge = std::make_shared<pb::Auth::PasskeyChallenge>();
             challenge->set_session_id("s");
             // Here the rp id fits and only the challenge is absent. The attempt is refused, again
             // with 0 prompts but without a toast of its own.
             challenge->set_data(R"({"publicKey":{"rp":{"id":"127.0.0.1"}}})");
             manager->queueReply("AuthGetPasskeyBindChallenge", Reply::ok(challenge));
         },
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the outcome or availability set by the previous case. Assigning in place matters,
        // since the authenticator points to this very object.
        verifier = ScriptedVerifier{};
        app.toasts.clear();
        c.arrange();
        const int before = verifier.prompts;
        EXPECT_FALSE(register_());
        // The manager's own refusal is shown by the API layer; these are the registration's own.
        EXPECT_EQ(passkeyToasts(), c.toasts);
        EXPECT_EQ(verifier.prompts - before, c.prompts);
        const auto rows = local();
        ASSERT_EQ(rows.size(), 1);
        // The same rowId shows that the earlier row was kept, not deleted and written again.
        EXPECT_EQ(rows[0].rowId, earlier.rowId);
        EXPECT_EQ(keyStatus(earlier.keyPairAlias), doro::SecureStore::Status::ok);
    }
    // One passkey is left from the first registration; none of the cases added or removed one.
    EXPECT_EQ(demo->user().passkeys_size(), 1);
}

TEST_F(PasskeyRegisterTest, TheManagersRefusalRemovesTheAttemptsKeyToo) {
    manager->queueReply("AuthBindPasskey", Reply::envelope("shared.auth.passkey.verification_failed"));
    EXPECT_FALSE(register_());
    // One call shows that the attempt reached the manager, so the key had already been made when
    // the refusal came.
    EXPECT_EQ(manager->callCount("AuthBindPasskey"), 1);
    EXPECT_TRUE(local().isEmpty());
    // No earlier passkey exists here, so the single recorded key belongs to this attempt. Its row
    // is gone, which leaves the recorder as the only source of the alias.
    ASSERT_EQ(recorded->written.size(), 1);
    EXPECT_EQ(keyStatus(recorded->written[0]), doro::SecureStore::Status::notFound);
}

TEST_F(PasskeyRegisterTest, LocalQueriesAnswerWithoutThrowing) {
    ASSERT_TRUE(register_());
    const QString id = local().at(0).credentialIdText();
    // Of a known, an empty and an unknown id only the known one comes back.
    EXPECT_EQ(QCoro::waitFor(webAuthn->getMatchingLocalCredentialIds({id, QString(), QStringLiteral("other")},
                                                                     webAuthn->domain())),
              QSet<QString>{id});
    // An empty domain matches nothing, even with an id that exists locally.
    EXPECT_EQ(QCoro::waitFor(webAuthn->getMatchingLocalCredentialIds({id}, QString())), QSet<QString>());
    // A display name with a blank keeps it locally.
    model->displayName.set(QStringLiteral("Alice Smith"));
    QCoro::waitFor(webAuthn->updateMyUsername(QStringLiteral("Alice Smith")));
    EXPECT_EQ(local().at(0).username, QStringLiteral("Alice Smith"));
    // Text that is not Base64 must neither throw nor delete a row.
    QCoro::waitFor(webAuthn->deleteCredentialById(QStringLiteral("not base64 !")));
    EXPECT_EQ(local().size(), 1);
    // Read before the delete, because the row that holds the alias is gone afterwards.
    const QString alias = local().at(0).keyPairAlias;
    QCoro::waitFor(webAuthn->deleteCredentialById(id));
    EXPECT_TRUE(local().isEmpty());
    EXPECT_EQ(keyStatus(alias), doro::SecureStore::Status::notFound);
    // No local credential is left at this point, and the sign-in answers false instead of
    // throwing.
    EXPECT_FALSE(QCoro::waitFor(webAuthn->loginIn(true)));
}

}  // namespace
