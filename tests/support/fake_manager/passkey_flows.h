#pragma once

#include <string>

namespace fake {

// The passkey binding as a manager checks it: creation options for a challenge, and the full
// check of the registration the client sends back.

// A random challenge in base64url without padding.
std::string newPasskeyChallenge();

// The creation options {"publicKey": {rp, user, challenge, pubKeyCredParams, ...}} as JSON.
std::string passkeyCreationOptions(const std::string& rpId, const std::string& accountId, const std::string& userName,
                                   const std::string& challenge);

// Checks a registration JSON against the relying party and the challenge: type, client data
// (type, challenge, origin), the attestation's format, rp id hash, flags, credential id and the
// ES256 self-attestation signature. Empty on success (`credentialId` then holds the id in
// standard base64), else the reason.
std::string verifyPasskeyRegistration(const std::string& json, const std::string& rpId, const std::string& challenge,
                                      std::string* credentialId);

}  // namespace fake
