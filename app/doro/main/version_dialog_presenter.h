#pragma once

#include "shared/services/app_version/version_checker.h"

#include <memory>

namespace kit {
class Deps;
}

namespace doro {

// The version dialog: a CommonDialog whose footer runs the actions' two buttons; back navigation
// and a tap outside close it only when it is dismissible.
class VersionDialogPresenterImpl final : public VersionDialogPresenter {
public:
    void present(std::shared_ptr<VersionDialogActions> actions) override;
};

// Registers VersionDialogPresenterImpl, which the bindings hand to the version check's dialog.
void installVersionDialogPresenter(kit::Deps& deps);

}  // namespace doro
