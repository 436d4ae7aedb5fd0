#pragma once

#include "vexa_components/components/m_icon/m_icon.h"

#include <QVariantMap>

namespace vexa {

// Icon options from plain props; malformed values take the defaults.
MIconOptions parseIconOptions(const QVariantMap& props);

}  // namespace vexa
