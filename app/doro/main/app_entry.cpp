#include "doro/main/main.h"

#include "engine/app_entry.h"

extern "C" __attribute__((visibility("default"))) int doro_app_main(const engine::AppEntryContext* context) {
    if (!context || !context->rootView || !context->messenger) return 2;
    return doro::appMain(context->arguments, context->messenger, context->rootView);
}
