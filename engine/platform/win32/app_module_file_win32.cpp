/*
 * Gives the app module's file name on Windows.
 */
#include "engine/platform/app_module_file.h"

namespace engine {

QString appModuleFileName() { return QStringLiteral("app.dll"); }

}  // namespace engine
