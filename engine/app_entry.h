#pragma once

// The contract between the engine and the app module. The module exports
//   extern "C" int doro_app_main(const engine::AppEntryContext* context);
// which the engine calls once, on the UI thread, after the host has registered its plug-ins and
// channels. A non-zero result means the app could not start.

#include <QStringList>

namespace engine {

class BinaryMessenger;
class Engine;
class RootView;

struct AppEntryContext {
    int version = 1;
    QStringList arguments;       // entry-point arguments, UTF-8 decoded, in order
    BinaryMessenger* messenger;  // the app side of the channel layer
    RootView* rootView;          // where the app draws
    Engine* engine;
};

using AppEntryFunction = int (*)(const AppEntryContext* context);
inline constexpr const char* kAppEntrySymbol = "doro_app_main";

}  // namespace engine
