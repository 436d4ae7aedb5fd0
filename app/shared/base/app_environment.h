#pragma once

class QWidget;

namespace engine {
class BinaryMessenger;
}

namespace doro {

// What the engine handed the app at its entry: the app side of the channel layer and the view the
// app draws into. Set once by the start-up sequence; null before (and in tests that do not set it).
class AppEnvironment {
public:
    static engine::BinaryMessenger* messenger();
    static QWidget* rootView();
    static void set(engine::BinaryMessenger* messenger, QWidget* rootView);
};

}  // namespace doro
