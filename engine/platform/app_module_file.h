#pragma once

#include <QString>

namespace engine {

// The file name of the app module on this system, as it sits in the project's "data" folder.
QString appModuleFileName();

}  // namespace engine
