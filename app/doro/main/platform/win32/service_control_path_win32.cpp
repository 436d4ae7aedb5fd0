#include "doro/main/service_query.h"

#include <windows.h>

namespace doro {

// sc.exe from the system directory, by absolute path: never looked up through PATH.
QString serviceControlProgramPath() {
    wchar_t dir[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return QString::fromWCharArray(dir, static_cast<int>(n)) + QStringLiteral("\\sc.exe");
}

}  // namespace doro
