#pragma once

#include "shared/models/global_config.h"

#include "manager/v25/client.pb.h"

// The global-configuration messages as the app's values and back.
namespace net {

GlobalConfig toGlobalConfig(const manager::v25::client::GlobalConfig& message);
LoginMethods toLoginMethods(const manager::v25::client::GlobalConfig_LoginMethods& message);
// Unknown methods have no number to send and are left out.
manager::v25::client::GlobalConfig_LoginMethods toMessage(const LoginMethods& methods);
// Unknown for a number the client does not know.
CredentialMethod toCredentialMethod(int number);

}  // namespace net
