#pragma once

#include <QString>

namespace vexa {

inline constexpr const char* kOpenSansFamily = "OpenSans";
inline constexpr const char* kSourceHanSansFamily = "SourceHanSansCN";

// Makes the app's font families available: maps the app's family names onto the installed faces
// of the same designs (Open Sans and Noto Sans CJK SC), and loads the font files in `fontDir`
// (when given) only for a design that no installed family carries. Safe to call more than once.
void registerVexaFonts(const QString& fontDir = QString());

}  // namespace vexa
