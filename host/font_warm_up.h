#pragma once

#include <QThread>

#include <memory>

namespace host {

// Reads the system's font configuration on a thread of its own while the main thread loads the
// app module: both are start-up work the first frame waits for, and neither needs the other.
// QFontDatabase is thread-safe; a first use on the main thread meanwhile waits for this one.
// Needs the QGuiApplication; the destructor waits for the thread.
class FontWarmUp {
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

private:
    std::unique_ptr<QThread> thread_;
};

}  // namespace host
