#pragma once

#include <QString>

// Pattern pieces shared by the text rules. White space is the Unicode set (not only ASCII), so
// that an input separated by, say, a no-break space or an ideographic space is read the same way.
namespace TextPatterns {

inline QString spaceClass() {
    return QStringLiteral(
        R"([\t\n\x{0B}\f\r \x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF}])");
}
inline QString nonSpaceClass() {
    return QStringLiteral(
        R"([^\t\n\x{0B}\f\r \x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF}])");
}
inline QString spaceRun() { return spaceClass() + QLatin1Char('+'); }
inline QString nonSpaceRun() { return nonSpaceClass() + QLatin1Char('+'); }

}  // namespace TextPatterns
