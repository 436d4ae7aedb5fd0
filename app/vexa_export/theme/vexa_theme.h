#pragma once

#include <QVariantMap>

namespace vexa {

// The design-token map: built on first use, never changed, shared for the process.
const QVariantMap& vexaTheme();

}  // namespace vexa
