#include "host/platform/win32/power_event_stream.h"

#include <exception>

namespace host::win32 {

PowerEventStreamHandler::PowerEventStreamHandler() : creatorThread_(::GetCurrentThreadId()), window_(*this) {
    PowerLog("PowerEventStreamHandler 构造函数");
}

PowerEventStreamHandler::~PowerEventStreamHandler() {
    PowerLog("PowerEventStreamHandler 析构函数");
    Cleanup();
}

void PowerEventStreamHandler::OnListen(std::unique_ptr<PowerEventSink> sink) {
    PowerLog("OnListenInternal: 开始监听");
    {
        const std::lock_guard<std::mutex> guard(lock_);
        sink_ = std::move(sink);
    }
    DWORD registerError = 0;
    if (!window_.Create(registerError)) {
        const std::lock_guard<std::mutex> guard(lock_);
        if (sink_) sink_->Error("CREATE_WINDOW_FAILED", "无法创建消息窗口");
        PowerLog("创建消息窗口失败");
        return;
    }
    if (registerError != 0) {
        const std::string text = "注册电源通知失败，错误代码: " + std::to_string(registerError);
        const std::lock_guard<std::mutex> guard(lock_);
        if (sink_) sink_->Error("REGISTER_FAILED", text);
        PowerLog(text);
    }
}

void PowerEventStreamHandler::OnCancel() {
    PowerLog("OnCancelInternal: 取消监听");
    Cleanup();
}

void PowerEventStreamHandler::Send(const char* event) {
    const std::lock_guard<std::mutex> guard(lock_);
    if (!sink_) {
        PowerLog("事件接收器为空，忽略事件");
        return;
    }
    sink_->Success(event);
}

void PowerEventStreamHandler::Cleanup() {
    try {
        PowerLog("开始清理资源");
        {
            const std::lock_guard<std::mutex> guard(lock_);
            sink_.reset();
        }
        PowerLog("事件接收器已重置");
        // The window belongs to the thread that made it: from any other thread its own thread
        // closes it, and only the registration is undone here.
        if (::GetCurrentThreadId() != creatorThread_) {
            PowerLog("不在主线程，切换到主线程清理");
            if (HWND window = window_.window()) ::SendMessageW(window, WM_CLOSE, 0, 0);
        }
        // Outside the lock: a broadcast handled while the window goes takes the window's lock and
        // then this one.
        window_.Destroy();
        ::Sleep(50);
        PowerLog("资源清理完成");
    } catch (const std::exception& e) {
        PowerLog(std::string("清理过程中发生异常: ") + e.what());
    } catch (...) {
        PowerLog("清理过程中发生未知异常");
    }
}

}  // namespace host::win32
