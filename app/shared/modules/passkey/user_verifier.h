#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace doro {

// The operating system's check that the person at the computer is its user.
class UserVerifier {
public:
    enum class Outcome {
        verified,
        cancelled,    // the prompt was dismissed or the check denied
        unavailable,  // nothing can verify the user here
    };

    virtual ~UserVerifier() = default;
    // False when no check can run (also when asking fails).
    virtual QCoro::Task<bool> canVerify() = 0;
    virtual QCoro::Task<Outcome> verify(QString reason, QString title) = 0;
};

}  // namespace doro
