#pragma once

#include "host/platform/win32/power_event_window.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

namespace host::win32 {

// The app side of the "power_events" stream: events are "sleep" and "resume"; errors carry a
// code and a message.
class PowerEventSink {
public:
    virtual ~PowerEventSink() = default;
    virtual void Success(const std::string& event) = 0;
    virtual void Error(const std::string& code, const std::string& message) = 0;
};

// The stream handler of "power_events": a listen makes the message-only power window and
// registers it for suspend and resume notices, whose broadcasts go to the listener's sink until a
// cancel or the handler's end. Made, listened to and cancelled on the window thread.
class PowerEventStreamHandler : public PowerEventReceiver {
public:
    PowerEventStreamHandler();
    ~PowerEventStreamHandler() override;
    PowerEventStreamHandler(const PowerEventStreamHandler&) = delete;
    PowerEventStreamHandler& operator=(const PowerEventStreamHandler&) = delete;

    // Replaces the sink and makes the window; a window or registration that fails is reported on
    // the new sink as "CREATE_WINDOW_FAILED" or "REGISTER_FAILED". The listen itself always succeeds.
    void OnListen(std::unique_ptr<PowerEventSink> sink);
    void OnCancel();
    HWND window() const { return window_.window(); }

private:
    void OnSleep() override { Send("sleep"); }
    void OnResume() override { Send("resume"); }
    void Send(const char* event);
    void Cleanup();

    const DWORD creatorThread_;
    std::mutex lock_;
    std::unique_ptr<PowerEventSink> sink_;
    PowerEventWindow window_;
};

}  // namespace host::win32
