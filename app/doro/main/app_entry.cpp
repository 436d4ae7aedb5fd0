/*
 * Exports the C entry point that passes the host's context on to appMain().
 */
#include "doro/main/main.h"

#include "engine/app_entry.h"
#include "engine/engine.h"

extern "C" __attribute__((visibility("default"))) int doro_app_main(const engine::AppEntryContext* context) {
    // The engine is not checked here: without one, dataDir is simply empty.
    if (!context || !context->rootView || !context->messenger) return 2;
    const QString dataDir = context->engine ? context->engine->project().dataDir : QString();
    return doro::appMain(context->arguments, context->messenger, context->rootView, dataDir, context->engine);
}
