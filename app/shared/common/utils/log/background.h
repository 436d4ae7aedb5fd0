#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace doro {

// The pool that runs disk work away from the UI thread.
QThreadPool* ioThreadPool();

// Runs `fn` on the I/O pool. A coroutine that awaits the returned future (qcorofuture.h) resumes
// on its own thread, so disk work never runs on the UI thread and results come back to it.
template <typename F>
auto runInBackground(F&& fn) {
    return QtConcurrent::run(ioThreadPool(), std::forward<F>(fn));
}

}  // namespace doro
