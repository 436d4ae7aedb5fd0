#pragma once

#include <QString>

namespace doro {

// Whether a challenge may name `rpId` for a manager reached as `domain`: the same name, or a
// registrable suffix of it (the domain ends in "." + rpId and rpId is no public suffix). An IP
// address is accepted only as itself. Names compare without regard to case.
bool isAcceptableRpId(const QString& rpId, const QString& domain);

}  // namespace doro
