#pragma once

#include "kit/deps.h"

namespace doro {

// Fills the dependency registry before the first screen is built: which models, repositories and
// services live for the process, under which type each is found and in which order they are made
// (constructors look up what came before them). Run once, synchronously, by the start-up sequence.
class DesktopMainBindings : public kit::Bindings {
public:
    void dependencies() override;

private:
    void putService();
    void putModel();
    void putRepository();
    // The global logout handler.
    void putUtils();
    // The navigation-rail and title-bar controllers.
    void putShellControllers();
    // The connection controller, and the root view's and the home page's view of it.
    void putConnectionController();
};

}  // namespace doro
