/*
 * Maps the icon names used by buttons to glyph names, and glyph names to the locations of their
 * SVG resources, as two separate steps that a caller chains when it starts from an icon name.
 */
#include "vexa_components/components/m_button/glyphs.h"

#include <QHash>

namespace vexa {

// Only builds the path, so "add" gives ":/vexa/glyphs/add.svg"; whether such a resource exists
// isn't checked here.
QString glyphLocation(const QString& glyph) { return QStringLiteral(":/vexa/glyphs/%1.svg").arg(glyph); }

std::optional<QString> iconDataFromName(const QString& name) {
    // Built once, on the first call. Several names may share a glyph, as "add" and "plus" do, but
    // each name can appear only once as a key.
    static const QHash<QString, QString> table{
        {QStringLiteral("account"), QStringLiteral("account_circle_outlined")},
        {QStringLiteral("addCircle"), QStringLiteral("add_circle_outline")},
        {QStringLiteral("admin"), QStringLiteral("admin_panel_settings_outlined")},
        {QStringLiteral("alarm"), QStringLiteral("access_alarm")},
        {QStringLiteral("arrowFill"), QStringLiteral("arrow_drop_down")},
        {QStringLiteral("chartBar"), QStringLiteral("bar_chart")},
        {QStringLiteral("confirm"), QStringLiteral("check_circle_outline")},
        {QStringLiteral("deleteCircle"), QStringLiteral("delete_forever_outlined")},
        {QStringLiteral("eyesClose"), QStringLiteral("visibility_off_outlined")},
        {QStringLiteral("add"), QStringLiteral("add")},
        {QStringLiteral("plus"), QStringLiteral("add")},
        {QStringLiteral("close"), QStringLiteral("close")},
        {QStringLiteral("cancel"), QStringLiteral("close")},
        {QStringLiteral("search"), QStringLiteral("search")},
        {QStringLiteral("delete"), QStringLiteral("delete_outline")},
        {QStringLiteral("remove"), QStringLiteral("delete_outline")},
        {QStringLiteral("edit"), QStringLiteral("edit_outlined")},
        {QStringLiteral("save"), QStringLiteral("save_outlined")},
        {QStringLiteral("download"), QStringLiteral("file_download_outlined")},
        {QStringLiteral("export"), QStringLiteral("file_download_outlined")},
        {QStringLiteral("upload"), QStringLiteral("file_upload_outlined")},
        {QStringLiteral("import"), QStringLiteral("file_upload_outlined")},
    };
    const auto it = table.constFind(name.trimmed());
    // An unknown name gives no value rather than a substitute glyph, which leaves the fallback to
    // the caller.
    if (it == table.constEnd()) return std::nullopt;
    return *it;
}

}  // namespace vexa
