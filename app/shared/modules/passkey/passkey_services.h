#pragma once

#include <memory>

class UserModel;

namespace engine {
class BinaryMessenger;
}
namespace net {
class ErrorToast;
}

namespace doro {

class CredentialStore;
class DatabaseFactory;
class DoroManager;
class SecureStore;
class SoftwareAuthenticator;
class UserVerifier;
class WebAuthnUtil;

// The passkey stack of the app, made once: the credential store in "webauthn.db" of `databases`,
// the secure store, user verification over the local-auth channel, the authenticator and
// WebAuthnUtil over them.
class PasskeyServices {
public:
    PasskeyServices(DatabaseFactory& databases, UserModel& model, DoroManager* manager, net::ErrorToast* toast,
                    engine::BinaryMessenger* messenger, std::unique_ptr<SecureStore> secure);
    ~PasskeyServices();

    WebAuthnUtil& webAuthn() { return *webAuthn_; }

private:
    std::unique_ptr<CredentialStore> store_;
    std::unique_ptr<SecureStore> secure_;
    std::unique_ptr<UserVerifier> verifier_;
    std::unique_ptr<SoftwareAuthenticator> authenticator_;
    std::unique_ptr<WebAuthnUtil> webAuthn_;
};

}  // namespace doro
