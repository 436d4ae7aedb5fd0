#pragma once

#include "kit/navigator.h"

#include <QList>
#include <QString>

namespace doro {

// The named pages of the app. The first route is "/splash".
struct AppPages {
    static const QString initial;
    static const QList<kit::RoutePage>& routes();
};

}  // namespace doro
