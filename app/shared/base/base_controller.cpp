/*
 * Makes closing one-shot: the flag is set before close() runs, so a repeated or nested onClose()
 * returns at once.
 */
#include "shared/base/base_controller.h"

namespace doro {

void BaseController::onInit() { init(); }

void BaseController::onClose() {
    if (closed_) return;
    closed_ = true;
    close();
    uiActionBus.close();
}

}  // namespace doro
