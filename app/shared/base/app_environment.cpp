/*
 * Keeps two process-wide values in file-local globals, written together by one setter and read
 * back through static getters, with no ownership of either.
 */
#include "shared/base/app_environment.h"

#include <QPointer>
#include <QWidget>

namespace doro {
namespace {
engine::BinaryMessenger* g_messenger = nullptr;
// Turns null by itself when the widget is destroyed; the raw messenger pointer does not.
QPointer<QWidget> g_rootView;
}  // namespace

engine::BinaryMessenger* AppEnvironment::messenger() { return g_messenger; }
QWidget* AppEnvironment::rootView() { return g_rootView; }
void AppEnvironment::set(engine::BinaryMessenger* messenger, QWidget* rootView) {
    g_messenger = messenger;
    g_rootView = rootView;
}

}  // namespace doro
