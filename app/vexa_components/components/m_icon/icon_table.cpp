/*
 * Holds the fixed list of built-in icon names and loads their SVG documents from the application's
 * Qt resources. A document is read on first request and then served from a cache shared by all
 * callers; names outside the list give an empty array.
 */
#include "vexa_components/components/m_icon/icon_table.h"

#include <QFile>
#include <QHash>

namespace vexa {

const QStringList& MIconTable::names() {
    // The pieces are joined before the split, so each one but the last must end with a space;
    // otherwise cancel and chartBar would become one name.
    static const QStringList table =
        QStringLiteral(
            "QR account add addCircle admin alarm alarmEvent apple appleFill arrow arrowFill audit bind cancel "
            "chartBar close cn code confirm delete deleteCircle doubleUp down edit email emailFill empty error event "
            "exit exitCircle export eyes eyesClose fileConfig fileDisabled fileRestore fileTransfer folderWarning "
            "funnel google home loading lock log mfa mobile mobile2 mobileFill network node oauth off ok on overview "
            "pad passkey password passwordShut pc permission phone playCircle power question refresh reset "
            "resetDevice resetPassword revoke right right_circle risk_critical risk_high risk_info risk_low "
            "risk_medium risk_warn save search setting signIn subscribe superAdmin sync tip unbind us user userAuth "
            "userGroup version viewFile weChat2 wechat")
            .split(QLatin1Char(' '));
    return table;
}

bool MIconTable::contains(const QString& name) { return names().contains(name); }

QByteArray MIconTable::document(const QString& name) {
    static QHash<QString, QByteArray> cache;
    if (!contains(name)) return {};
    auto it = cache.find(name);
    if (it == cache.end()) {
        QFile file(QStringLiteral(":/vexa/icons/%1.svg").arg(name));
        // A failed open is stored as an empty array too, so that name is not tried again.
        it = cache.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return *it;
}

}  // namespace vexa
