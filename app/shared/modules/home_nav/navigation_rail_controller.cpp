/*
 * Keeps a pointer to the caller's user model, which must outlive this controller.
 */
#include "shared/modules/home_nav/navigation_rail_controller.h"

#include "shared/models/user_model.h"

namespace doro {

NavigationRailController::NavigationRailController(UserModel& userModel) : userModel_(&userModel) {}

}  // namespace doro
