#pragma once

#include "kit/navigator.h"

#include <QList>
#include <QString>

namespace doro {

// The app shell's one route observer (route-aware subscriptions; nobody subscribes today).
class RouteObservers : public kit::RouteObserver {};

// The named pages of the app. The first route is "/splash".
struct AppPages {
    static const QString initial;
    static const QList<kit::RoutePage>& routes();
    static RouteObservers* observer();
};

}  // namespace doro
