#pragma once

#include <QString>

#include <optional>

enum class DeviceOs { unknown, ios, android, watchOS, androidWear, weChat, windows, macOS, linux };

namespace DeviceOsExtension {
// "windows", "android_wear", ...
QString value(DeviceOs os);
// "Windows", "Android Wear", ...
QString displayName(DeviceOs os);
// The member whose value equals `text` exactly; `unknown` otherwise.
DeviceOs fromValue(const QString& text);
QString getDisplayName(const QString& text);
}  // namespace DeviceOsExtension

enum class DeviceCategory { unknown, phone, tablet, wearable, webBrowser, miniProgram, pc };

// The code sent as the device's category (unknown 1 ... pc 7).
int deviceCategoryCode(DeviceCategory category);

// Grouped by category in the order of DeviceCategory.
enum class DeviceType {
    unknownUnknown,
    phoneUnknown,
    phoneIos,
    phoneAndroid,
    tabletUnknown,
    tabletIpad,
    tabletAndroid,
    wearableUnknown,
    wearableAppleWatch,
    wearableAndroidWear,
    browserUnknown,
    browserChrome,
    browserSafari,
    browserFirefox,
    miniProgramUnknown,
    miniProgramPhone,
    miniProgramComputer,
    pcUnknown,
    pcWindows,
    pcMac,
    pcLinux,
};

// The code sent as the device's type: its place within its category's group, from 1.
int deviceTypeCode(DeviceType type);
// The type reported for a category; `browserName` picks the browser type.
DeviceType deviceTypeForCategory(DeviceCategory category, const QString& browserName = QStringLiteral("unknown"));

enum class DeviceLanguage { en, zh };

int deviceLanguageCode(DeviceLanguage language);
