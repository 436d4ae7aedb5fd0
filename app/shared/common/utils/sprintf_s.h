#pragma once

#include <QString>
#include <QVariantList>

// printf-style formatting of `format` with `args` in order. Supports the flags "-+ 0#", a width,
// a precision and the conversions d i u x X o f F e E g G s c and "%%". A placeholder without an
// argument left for it, or with an unknown conversion, stays as written.
QString sprintfS(const QString& format, const QVariantList& args);
