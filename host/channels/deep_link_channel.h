#pragma once

#include "engine/method_channel.h"

#include <string>

namespace host {

// Where the deep-link channel takes the launch link from; it is handed out once.
class LaunchLinkSource {
public:
    virtual ~LaunchLinkSource() = default;
    virtual std::string takeLaunchLink() = 0;
};

// "doro/deep_link": answers "startListening" with the launch link or the latest pending link, and
// pushes later links to the app with "onUri". Only links that pass sanitizeDeepLink reach the app.
class DeepLinkChannel {
public:
    static constexpr const char* kName = "doro/deep_link";

    DeepLinkChannel(engine::BinaryMessenger* messenger, LaunchLinkSource& launchLinks);
    ~DeepLinkChannel();
    DeepLinkChannel(const DeepLinkChannel&) = delete;
    DeepLinkChannel& operator=(const DeepLinkChannel&) = delete;

    // A link that came from a later start: pushed when the app listens, else kept (the last wins).
    void handleDeepLink(const std::string& text);

    bool listening() const { return listening_; }
    const std::string& pendingLink() const { return pending_; }

private:
    void onMethodCall(const engine::MethodCall& call, const engine::MethodResult& result);

    engine::MethodChannel channel_;
    LaunchLinkSource& launchLinks_;
    bool listening_ = false;
    std::string pending_;
};

}  // namespace host
