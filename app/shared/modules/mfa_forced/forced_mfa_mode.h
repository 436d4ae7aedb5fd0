#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace doro {

// What the forced-MFA gate asks of the user: bind a method, or verify with one.
enum class ForcedMfaMode { setup, verify };

// "setup" / "verify".
QString storageValue(ForcedMfaMode mode);
// The mode whose storage value is exactly `text`; none otherwise.
std::optional<ForcedMfaMode> forcedMfaModeFromStorage(const QString& text);
// "ForcedMfaMode.setup" / "ForcedMfaMode.verify".
QString toString(ForcedMfaMode mode);

}  // namespace doro

Q_DECLARE_METATYPE(doro::ForcedMfaMode)
