/*
 * Converts the mode to and from its stored text. Reading back compares against storageValue() for
 * each mode, so the spellings live in one place and "Setup" matches nothing.
 */
#include "shared/modules/mfa_forced/forced_mfa_mode.h"

namespace doro {

QString storageValue(ForcedMfaMode mode) {
    return mode == ForcedMfaMode::setup ? QStringLiteral("setup") : QStringLiteral("verify");
}

std::optional<ForcedMfaMode> forcedMfaModeFromStorage(const QString& text) {
    for (ForcedMfaMode mode : {ForcedMfaMode::setup, ForcedMfaMode::verify})
        if (storageValue(mode) == text) return mode;
    return std::nullopt;
}

QString toString(ForcedMfaMode mode) { return QStringLiteral("ForcedMfaMode.") + storageValue(mode); }

}  // namespace doro
