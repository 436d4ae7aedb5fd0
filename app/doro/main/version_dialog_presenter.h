#pragma once

#include <memory>

class VersionDialogActions;

namespace doro {

// The version dialog: a CommonDialog whose footer runs the actions' two buttons; back navigation
// and a tap outside close it only when it is dismissible.
class VersionDialogPresenterImpl {
public:
    void present(std::shared_ptr<VersionDialogActions> actions);
};

// Installs VersionDialogPresenterImpl as the version check's dialog presenter.
void installVersionDialogPresenter();

}  // namespace doro
