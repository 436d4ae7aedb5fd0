#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vexa {

// The built-in icons: name to SVG document. Names match exactly.
class MIconTable {
public:
    static const QStringList& names();
    static bool contains(const QString& name);
    static QByteArray document(const QString& name);
};

}  // namespace vexa
