#pragma once

#include <QString>

namespace vexa {

inline constexpr const char* kOpenSansFamily = "OpenSans";
inline constexpr const char* kSourceHanSansFamily = "SourceHanSansCN";

// Makes the app's font families available: loads the font files found in `fontDir` (when given)
// and maps the app's family names onto the installed faces of the same designs (Open Sans and
// Noto Sans CJK SC). Safe to call more than once.
void registerVexaFonts(const QString& fontDir = QString());

}  // namespace vexa
