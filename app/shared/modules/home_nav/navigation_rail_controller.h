#pragma once

#include "kit/deps.h"
#include "kit/reactive.h"

#include <optional>

class UserModel;

namespace doro {

// The process-wide rail controller. Its selected index stays empty: the desktop rail takes its
// selection from the home page.
class NavigationRailController : public kit::Lifecycle {
public:
    explicit NavigationRailController(UserModel& userModel);

    kit::Rx<std::optional<int>> selectedIndex{std::nullopt};
    UserModel* userModel() const { return userModel_; }

private:
    UserModel* userModel_;
};

}  // namespace doro
