/*
 * Builds the passkey objects and owns them: the authenticator works over the credential store,
 * secure store and user verifier, and WebAuthnUtil over the authenticator.
 */
#include "shared/modules/passkey/passkey_services.h"

#include "shared/common/database/database.h"
#include "shared/common/storage/secure_store.h"
#include "shared/modules/passkey/channel_user_verifier.h"
#include "shared/modules/passkey/credential_store.h"
#include "shared/modules/passkey/software_authenticator.h"
#include "shared/modules/passkey/web_authn_util.h"

namespace doro {

// Members are initialised in the order the class declares them, not the order of this list, so
// each must be declared after those it borrows.
PasskeyServices::PasskeyServices(DatabaseFactory& databases, UserModel& model, DoroManager* manager,
                                 net::ErrorToast* toast, engine::BinaryMessenger* messenger,
                                 std::unique_ptr<SecureStore> secure)
    : store_(std::make_unique<CredentialStore>(databases.database(QString::fromLatin1(CredentialStore::kFileName)))),
      secure_(std::move(secure)),
      verifier_(std::make_unique<ChannelUserVerifier>(messenger)),
      authenticator_(std::make_unique<SoftwareAuthenticator>(*store_, secure_.get(), verifier_.get())),
      webAuthn_(std::make_unique<WebAuthnUtil>(model, *authenticator_, manager, toast)) {}

PasskeyServices::~PasskeyServices() = default;

}  // namespace doro
