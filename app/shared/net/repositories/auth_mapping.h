#pragma once

#include "shared/models/auth_flow.h"
#include "shared/models/login_methods.h"

#include "manager/v25/client.pb.h"

// The sign-in, second-factor, password-flow and passkey messages as the app's values and back.
namespace net {

// The number of a method; `unknown` has none and goes as unspecified. Reading numbers is in the
// configuration's mapping (`toCredentialMethod`).
manager::v25::client::Auth_CredentialMethod toMessage(CredentialMethod method);
LoginFlowState toLoginFlowState(manager::v25::client::Auth_LoginFlowState state);
MfaMethod toMfaMethod(manager::v25::client::Auth_MfaMethod method);
manager::v25::client::Auth_MfaMethod toMessage(MfaMethod method);

// Both fields are set, also when empty.
manager::v25::client::Auth_Phone toMessage(const AuthPhone& phone);

AuthFlowResult toAuthFlowResult(const manager::v25::client::Auth_FlowResult& message);
// Empty texts, an unspecified state and empty tokens stay absent.
manager::v25::client::Auth_FlowResult toMessage(const AuthFlowResult& result);
AuthFlowInit toAuthFlowInit(const manager::v25::client::Auth_FlowInitResult& message);
AuthCodeSent toAuthCodeSent(const manager::v25::client::Auth_Code& message);
AuthFlowChallenge toAuthFlowChallenge(const manager::v25::client::Auth_FlowChallengeResult& message);
MfaSetupInit toMfaSetupInit(const manager::v25::client::Auth_FlowMfaSetupInitResult& message);
PasswordFlowStart toPasswordFlowStart(const manager::v25::client::Auth_PasswordFlowInitResult& message);
PasskeyChallenge toPasskeyChallenge(const manager::v25::client::Auth_PasskeyChallenge& message);

}  // namespace net
