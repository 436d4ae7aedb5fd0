#pragma once

#include <QMap>
#include <QString>

namespace net {

// Chinese and English texts of the manager's dotted error codes.
class ErrorCodeMessages {
public:
    // The text for `code` in `language` ("en..." gives English, anything else Chinese), with
    // every "{key}" of `meta` replaced and any other brace group removed. Never empty.
    static QString localize(const QString& code, const QString& language, const QMap<QString, QString>& meta = {});

    // Replaces each "{key}" of `meta` in `text`, then removes any brace group left.
    static QString interpolate(QString text, const QMap<QString, QString>& meta);

    // Table sizes, for the table's own checks.
    static int codeCount();
    static int verbCount();
    static bool hasCode(const QString& code);
};

}  // namespace net
