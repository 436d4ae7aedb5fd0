#include "doro/main/startup_steps.h"

namespace doro {

void installLogSink() {}

void startNetworkWatch() {}

QCoro::Task<> initWindowManager() { co_return; }

void selectDatabaseFactory() {}

QCoro::Task<> openKeyValueStore(const QString& directory) {
    (void)directory;
    co_return;
}

QCoro::Task<> initRegistrationAttribution() { co_return; }

QCoro::Task<> initFileLogging() { co_return; }

QCoro::Task<> initWindowSize(int height, int width) {
    (void)height;
    (void)width;
    co_return;
}

QCoro::Task<> initWindowManagerUtil() { co_return; }

QCoro::Task<> initGoogleAuth() { co_return; }

void registerTranslationTables() {}

void installErrorHandler() {}

MyAppHooks rootViewHooks() { return {}; }

}  // namespace doro
