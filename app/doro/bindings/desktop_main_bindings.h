#pragma once

namespace doro {

// Fills the dependency registry before the first screen is built: which models, repositories,
// services and controllers live for the process, which are made on first lookup, under which type
// each is found and in which order they are made (constructors look up what came before them).
// Run once, synchronously, by the start-up sequence.
class DesktopMainBindings {
public:
    void dependencies();

private:
    void putService();
    void putModel();
    void putRepository();
    void putApiService();
    void putUtils();
    void putController();
    void registerVpnService();
};

}  // namespace doro
