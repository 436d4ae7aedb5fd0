#pragma once

#include <QString>

#include <optional>

namespace vexa {

// Resource location of a standard glyph by its glyph name ("add", "chevron_right", ...).
QString glyphLocation(const QString& glyph);
// The glyph a button icon name stands for, if any (names match exactly after trimming).
std::optional<QString> iconDataFromName(const QString& name);

}  // namespace vexa
