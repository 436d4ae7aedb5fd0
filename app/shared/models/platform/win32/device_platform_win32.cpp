/*
 * Reads this computer's name, machine identifier and product name through the Windows API. Only a
 * failure to get the computer name fails the whole read; a registry value that cannot be read just
 * leaves its field empty.
 */
#include "shared/models/platform/device_platform.h"

#include <windows.h>

#include <string>

namespace {

// A REG_SZ value under HKEY_LOCAL_MACHINE (64-bit view), or empty.
std::wstring readMachineString(const wchar_t* subKey, const wchar_t* name) {
    wchar_t buffer[512];
    // RegGetValueW takes the size in bytes, not characters. A value too long for the buffer
    // returns an error and so reads as empty.
    DWORD size = sizeof(buffer);
    const LSTATUS status =
        RegGetValueW(HKEY_LOCAL_MACHINE, subKey, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer, &size);
    if (status != ERROR_SUCCESS) return {};
    return std::wstring(buffer);
}

QString fromWide(const std::wstring& text) {
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.size()));
}

}  // namespace

namespace DevicePlatform {

DeviceOs currentOs() { return DeviceOs::windows; }

DevicePlatformResult readDetails() {
    DevicePlatformResult result;
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    // Goes in as the buffer's capacity and comes back as the name's length without the terminator,
    // which is why it can be passed on below.
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &length)) {
        result.error = QStringLiteral("GetComputerNameW failed: %1").arg(GetLastError());
        return result;
    }
    result.ok = true;
    result.details.computerName = QString::fromWCharArray(name, static_cast<qsizetype>(length));
    result.details.deviceId = fromWide(readMachineString(L"SOFTWARE\\Microsoft\\SQMClient", L"MachineId"));
    result.details.productName =
        fromWide(readMachineString(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName"));
    return result;
}

}  // namespace DevicePlatform
