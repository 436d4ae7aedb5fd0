#include "shared/modules/home_nav/navigation_rail_controller.h"

#include "shared/models/user_model.h"

namespace doro {

NavigationRailController::NavigationRailController() : userModel_(kit::Deps::instance().find<UserModel>()) {}

}  // namespace doro
