#pragma once

#include "shared/modules/passkey/user_verifier.h"

namespace engine {
class BinaryMessenger;
}

namespace doro {

inline constexpr const char* kLocalAuthChannel = "doro/local_auth";

// User verification by the host's local-auth plug-in: "canVerify" answers a bool; "verify"
// ({"reason", "title"}) answers true when verified, or the error "UserCancelled" when the prompt
// was dismissed or the check denied. Any other answer (no plug-in, an error) counts as "cannot
// verify".
class ChannelUserVerifier : public UserVerifier {
public:
    explicit ChannelUserVerifier(engine::BinaryMessenger* messenger);

    QCoro::Task<bool> canVerify() override;
    QCoro::Task<Outcome> verify(QString reason, QString title) override;

private:
    engine::BinaryMessenger* messenger_;
};

}  // namespace doro
