/*
 * Translates the device enums into the strings and numeric codes used for them, and OS strings
 * back into the enum. One table serves both directions for the OS, while the category and type
 * codes are computed from enumerator positions, so reordering or inserting members changes the
 * codes.
 */
#include "shared/models/device_enums.h"

#include <array>
#include <utility>

namespace {

struct OsRow {
    DeviceOs os;
    const char* value;
    const char* display;
};

// The unknown row must stay first because rowOf falls back to it. A new DeviceOs member without a
// row here would read as unknown.
constexpr std::array<OsRow, 9> kOsRows{{
    {DeviceOs::unknown, "unknown", "Unknown"},
    {DeviceOs::ios, "ios", "iOS"},
    {DeviceOs::android, "android", "Android"},
    {DeviceOs::watchOS, "watchos", "WatchOS"},
    {DeviceOs::androidWear, "android_wear", "Android Wear"},
    {DeviceOs::weChat, "wechat", "WeChat"},
    {DeviceOs::windows, "windows", "Windows"},
    {DeviceOs::macOS, "macos", "macOS"},
    {DeviceOs::linux, "linux", "Linux"},
}};

const OsRow& rowOf(DeviceOs os) {
    for (const OsRow& row : kOsRows) {
        if (row.os == os) return row;
    }
    return kOsRows[0];
}

}  // namespace

namespace DeviceOsExtension {

QString value(DeviceOs os) { return QString::fromLatin1(rowOf(os).value); }
QString displayName(DeviceOs os) { return QString::fromLatin1(rowOf(os).display); }

DeviceOs fromValue(const QString& text) {
    for (const OsRow& row : kOsRows) {
        if (text == QLatin1String(row.value)) return row.os;
    }
    return DeviceOs::unknown;
}

// Text that matches no row comes out as "Unknown"; the original text is not kept.
QString getDisplayName(const QString& text) { return displayName(fromValue(text)); }

}  // namespace DeviceOsExtension

int deviceCategoryCode(DeviceCategory category) { return static_cast<int>(category) + 1; }

int deviceTypeCode(DeviceType type) {
    // First position of each category's group, in category order.
    static constexpr std::array<int, 7> kGroupStarts{0, 1, 4, 7, 10, 14, 17};
    const int position = static_cast<int>(type);
    int start = 0;
    // The last start not beyond the position wins. browserSafari is at 12, so its group starts at
    // 10 and its code is 12 - 10 + 1 = 3. The starts must follow any change to DeviceType.
    for (const int s : kGroupStarts) {
        if (position >= s) start = s;
    }
    return position - start + 1;
}

DeviceType deviceTypeForCategory(DeviceCategory category, const QString& browserName) {
    switch (category) {
        case DeviceCategory::unknown:
            return DeviceType::unknownUnknown;
        case DeviceCategory::phone:
            return DeviceType::phoneUnknown;
        case DeviceCategory::tablet:
            return DeviceType::tabletUnknown;
        case DeviceCategory::wearable:
            return DeviceType::wearableUnknown;
        case DeviceCategory::webBrowser: {
            // Case is ignored but the whole name must match, so "Chrome" is recognised and "Chrome
            // Mobile" is browserUnknown.
            const QString name = browserName.toLower();
            if (name == QLatin1String("chrome")) return DeviceType::browserChrome;
            if (name == QLatin1String("safari")) return DeviceType::browserSafari;
            if (name == QLatin1String("firefox")) return DeviceType::browserFirefox;
            return DeviceType::browserUnknown;
        }
        case DeviceCategory::miniProgram:
            return DeviceType::miniProgramComputer;
        case DeviceCategory::pc:
            return DeviceType::pcWindows;
    }
    // Reached only by a value outside the listed categories.
    return DeviceType::unknownUnknown;
}

int deviceLanguageCode(DeviceLanguage language) { return language == DeviceLanguage::zh ? 2 : 1; }
