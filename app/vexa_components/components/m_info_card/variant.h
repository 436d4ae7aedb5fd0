/*
 * Holds the data a device card works from, split by origin. MInfoCardProps carries plain values
 * that parseInfoCardProps reads from a property map, with defaults for whatever the map leaves
 * out. MInfoCardLive carries callbacks, a validator and a controller pointer, which the parser
 * does not fill. The remaining functions turn a type code, theme and style values into an icon
 * name, a colour and a border width.
 */
#pragma once

#include "vexa_components/vexa/core/form_field_state.h"

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vexa {

class TextEditingController;

// The initialisers double as parsing defaults: a text or flag key that is absent from the map
// keeps the value written here. Changing one therefore changes what a card with incomplete
// properties gets.
struct MInfoCardProps {
    QString deviceName = QStringLiteral("MacBook Pro");
    QString deviceId = QStringLiteral("device-001");
    // Code 0 has no icon of its own, so the default pair of 0 and isApp false resolves to "pc".
    int deviceType = 0;
    QString serialNumber = QStringLiteral("SN000001");
    QString osVersion = QStringLiteral("macOS");
    bool isCurrentDevice = true;
    bool isApp = false;
    bool isOnline = true;
    QString clientVersion;
    QString icon;
    QString actionIcon = QStringLiteral("setting");
    QString serialNumberLabel = QStringLiteral("机器码");
    QString osVersionLabel = QStringLiteral("系统版本");
    QString clientVersionLabel = QStringLiteral("客户端版本");
    QString currentDeviceLabel = QStringLiteral("本机");
    QString renameLabel = QStringLiteral("重命名");
    QString unbindLabel = QStringLiteral("解绑");
    QString labelSuffix = QStringLiteral("：");
    bool showUnbindButton = true;
    bool showRenameButton = true;
    bool showOnlineIndicator = true;
    bool showClientVersion = false;
    bool isLoading = false;
    // An empty optional means no identifier was given, which stays distinct from an empty string.
    std::optional<QString> deviceNameSemanticIdentifier;
    std::optional<QString> serialNumberSemanticIdentifier;
    std::optional<QString> osVersionSemanticIdentifier;
    std::optional<QString> clientVersionSemanticIdentifier;
    std::optional<QString> deviceTypeSemanticIdentifier;
    QString deviceTypeSemanticValue;
    std::optional<QString> onlineIndicatorSemanticIdentifier;
    std::optional<QString> currentDeviceSemanticIdentifier;
    std::optional<QString> actionButtonSemanticIdentifier;
    std::optional<QString> renameMenuItemSemanticIdentifier;
    std::optional<QString> unbindMenuItemSemanticIdentifier;
    std::optional<QString> renameInputSemanticIdentifier;
    std::optional<QString> renameBlurTargetSemanticIdentifier;
};

// The callbacks start out empty, and calling an empty std::function throws std::bad_function_call,
// so test one before calling it.
struct MInfoCardLive {
    std::function<void()> onUnbind;
    // A plain pointer that this struct does not delete; the object must outlive its use here.
    TextEditingController* renameController = nullptr;
    FieldValidator nameValidator;
    std::function<void(const QString& deviceId, const QString& name)> onRenameDevice;
};

MInfoCardProps parseInfoCardProps(const QVariantMap& props);

// The device icon of a type code: 2 "mobile", 3 "pad", 5 and 7 "pc", else by isApp.
QString infoCardDeviceIconName(int deviceType, bool isApp);

// A colour of the card: the theme's, else for a token path the card's fallback table, else the
// default.
QColor infoCardColor(const QVariantMap& theme, const QVariant& value, const QColor& fallback);
// Border width: absent or blank 1, "none" 0, else the dimension, else 1.
double infoCardBorderWidth(const QVariantMap& theme, const QVariant& value);

}  // namespace vexa
