/*
 * Turns the loosely typed property map of a device card into a typed struct, and resolves the
 * card's icon name, colours and border width. Parsing starts from the struct's own defaults and
 * overwrites only what the map supplies, so the result is usable even for an empty map. The colour
 * and border helpers ask a ThemeResolver built from the caller's theme map and fall back to fixed
 * values when it has no answer. The functions keep no changing state between calls and can be
 * called in any order.
 */
#include "vexa_components/components/m_info_card/variant.h"

#include "vexa_components/vexa/core/component_registry.h"
#include "vexa_components/vexa/core/theme_resolver.h"
#include "vexa_components/vexa/core/values.h"

#include <QHash>

#include <cmath>

namespace vexa {

MInfoCardProps parseInfoCardProps(const QVariantMap& p) {
    MInfoCardProps o;
    // A missing or none value leaves the struct's default in place, while a present empty string
    // replaces it.
    auto text = [&](const char* k, QString& field) {
        const QVariant v = p.value(QString::fromLatin1(k));
        if (!isNone(v)) field = textOf(v);
    };
    auto flag = [&](const char* k, bool& field) {
        const QVariant v = p.value(QString::fromLatin1(k));
        if (!isNone(v)) field = flagOf(v);
    };
    // Unlike text and flag, this assigns unconditionally, so the field ends up as whatever the
    // parser returns for an absent key.
    auto id = [&](const char* k, std::optional<QString>& field) {
        field = parseSemanticIdentifier(p.value(QString::fromLatin1(k)));
    };
    text("deviceName", o.deviceName);
    text("deviceId", o.deviceId);
    text("serialNumber", o.serialNumber);
    text("osVersion", o.osVersion);
    text("clientVersion", o.clientVersion);
    text("icon", o.icon);
    text("actionIcon", o.actionIcon);
    text("serialNumberLabel", o.serialNumberLabel);
    text("osVersionLabel", o.osVersionLabel);
    text("clientVersionLabel", o.clientVersionLabel);
    text("currentDeviceLabel", o.currentDeviceLabel);
    text("renameLabel", o.renameLabel);
    text("unbindLabel", o.unbindLabel);
    text("labelSuffix", o.labelSuffix);
    flag("isCurrentDevice", o.isCurrentDevice);
    flag("isApp", o.isApp);
    flag("isOnline", o.isOnline);
    flag("showUnbindButton", o.showUnbindButton);
    flag("showRenameButton", o.showRenameButton);
    flag("showOnlineIndicator", o.showOnlineIndicator);
    flag("showClientVersion", o.showClientVersion);
    flag("isLoading", o.isLoading);
    const QVariant type = p.value(QStringLiteral("deviceType"));
    // Fractions are cut toward zero, so 3.9 becomes 3 and later picks the "pad" icon. NaN,
    // infinity and non-numbers take the integerOf path, which ends at 0 when no integer can be
    // read.
    if (isNumber(type) && std::isfinite(type.toDouble())) o.deviceType = static_cast<int>(std::trunc(type.toDouble()));
    else o.deviceType = integerOf(type).value_or(0);
    id("deviceNameSemanticIdentifier", o.deviceNameSemanticIdentifier);
    id("serialNumberSemanticIdentifier", o.serialNumberSemanticIdentifier);
    id("osVersionSemanticIdentifier", o.osVersionSemanticIdentifier);
    id("clientVersionSemanticIdentifier", o.clientVersionSemanticIdentifier);
    id("deviceTypeSemanticIdentifier", o.deviceTypeSemanticIdentifier);
    o.deviceTypeSemanticValue = textOf(p.value(QStringLiteral("deviceTypeSemanticValue"))).trimmed();
    id("onlineIndicatorSemanticIdentifier", o.onlineIndicatorSemanticIdentifier);
    id("currentDeviceSemanticIdentifier", o.currentDeviceSemanticIdentifier);
    id("actionButtonSemanticIdentifier", o.actionButtonSemanticIdentifier);
    id("renameMenuItemSemanticIdentifier", o.renameMenuItemSemanticIdentifier);
    id("unbindMenuItemSemanticIdentifier", o.unbindMenuItemSemanticIdentifier);
    id("renameInputSemanticIdentifier", o.renameInputSemanticIdentifier);
    id("renameBlurTargetSemanticIdentifier", o.renameBlurTargetSemanticIdentifier);
    return o;
}

// The flag matters only for codes outside the listed cases: type 0 gives "mobile" when isApp is
// true and "pc" when it is false, whereas type 5 stays "pc" either way.
QString infoCardDeviceIconName(int type, bool isApp) {
    switch (type) {
        case 2:
            return QStringLiteral("mobile");
        case 3:
            return QStringLiteral("pad");
        case 5:
        case 7:
            return QStringLiteral("pc");
        default:
            return isApp ? QStringLiteral("mobile") : QStringLiteral("pc");
    }
}

QColor infoCardColor(const QVariantMap& theme, const QVariant& value, const QColor& fallback) {
    // Built once, on the first call, and shared afterwards. Values are 0xAARRGGBB, with alpha in
    // the top byte.
    static const QHash<QString, QRgb> table{
        {QStringLiteral("color.semantic.type_fg.default"), 0xFF303133},
        {QStringLiteral("color.semantic.type_fg.secondary"), 0xFF8C8C8C},
        {QStringLiteral("color.semantic.type_fg.brand"), 0xFF1677FF},
        {QStringLiteral("color.semantic.type_fg.inverse"), 0xFFFFFFFF},
        {QStringLiteral("color.semantic.type_fg.disabled"), 0xFF909399},
        {QStringLiteral("color.semantic.type_fg.danger"), 0xFFF56C6C},
        {QStringLiteral("color.semantic.type_bg.default"), 0xFFFFFFFF},
        {QStringLiteral("color.semantic.type_bg.secondary"), 0xFFF5F7FA},
        {QStringLiteral("color.semantic.type_border_color.transparent"), 0x00000000},
        {QStringLiteral("color.semantic.type_border_color.default"), 0xFFC0C4CC},
        {QStringLiteral("color.semantic.type_border_color.brand"), 0xFF1677FF},
    };
    // The theme is asked first, so a theme that defines a token overrides the table entry of the
    // same path.
    if (const auto c = ThemeResolver(theme).resolveColor(value)) return *c;
    if (isText(value)) {
        // The lookup needs the exact path: nothing is trimmed or case-folded here, so a near miss
        // ends at the caller's fallback.
        const auto it = table.constFind(value.toString());
        // fromRgba keeps the alpha byte. Constructing QColor straight from the QRgb would ignore
        // it and turn the transparent entry 0x00000000 into opaque black.
        if (it != table.constEnd()) return QColor::fromRgba(*it);
    }
    return fallback;
}

double infoCardBorderWidth(const QVariantMap& theme, const QVariant& value) {
    if (isNone(value) || textOf(value).trimmed().isEmpty()) return 1;
    // Tested before the resolver is asked, because a keyword it could not resolve would come out
    // as 1 and draw a border. The text is trimmed first, so " none " also gives 0.
    if (textOf(value).trimmed() == QLatin1String("none")) return 0;
    return ThemeResolver(theme).resolveDimension(value).value_or(1);
}

}  // namespace vexa
