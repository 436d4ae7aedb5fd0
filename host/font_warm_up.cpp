/*
 * Runs one font-database query on a low-priority thread that lives no longer than its owner.
 */
#include "font_warm_up.h"

#include <QFontDatabase>

namespace host {

FontWarmUp::FontWarmUp() : thread_(QThread::create([] { QFontDatabase::families(); })) {
    thread_->setObjectName(QStringLiteral("font-warm-up"));
    thread_->start(QThread::LowPriority);
}

// Destroying a QThread that is still running is fatal, so the join comes first.
FontWarmUp::~FontWarmUp() { thread_->wait(); }

}  // namespace host
